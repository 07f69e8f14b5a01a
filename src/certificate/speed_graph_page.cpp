#include "certificate/speed_graph_page.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace bramlex::certificate {
namespace {

using json = nlohmann::json;

int64_t IntegerOf(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object.at(key).is_number()) return 0;
  return object.at(key).get<int64_t>();
}

QString TextOf(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object.at(key).is_string()) return {};
  return QString::fromStdString(object.at(key).get<std::string>()).trimmed();
}

void AddRanges(const json& ranges, int64_t sectorSize, std::vector<SpeedGraphRange>& out) {
  if (!ranges.is_array()) return;
  for (const json& range : ranges) {
    const int64_t first = IntegerOf(range, "first_lba") * sectorSize;
    out.push_back({first, first + IntegerOf(range, "sectors") * sectorSize});
  }
}

json ParsedReport(const QByteArray& reportJson) {
  return json::parse(reportJson.constData(), reportJson.constData() + reportJson.size(), nullptr, false);
}

// The model and the serial number, as page one names them.
QString DiskOf(const json& report) {
  const json device = report.contains("device") ? report.at("device") : json();
  const QString serial = TextOf(device, "serial");
  return TextOf(device, "model") + (serial.isEmpty() ? QString() : QStringLiteral(", S/N ") + serial);
}

}  // namespace

std::optional<SpeedGraph> SpeedGraphOf(const QByteArray& reportJson) {
  const json report = ParsedReport(reportJson);
  if (!report.is_object() || !report.contains("speed_profile") || !report.at("speed_profile").is_array()) {
    return std::nullopt;
  }
  SpeedGraph graph;
  for (const json& point : report.at("speed_profile")) {
    if (!point.is_object() || !point.contains("mb_per_s") || !point.at("mb_per_s").is_number()) continue;
    const SpeedGraphPoint p{IntegerOf(point, "position"), point.at("mb_per_s").get<double>()};
    (TextOf(point, "phase") == QStringLiteral("read_back") ? graph.readBack : graph.writes).push_back(p);
  }
  if (graph.writes.empty() && graph.readBack.empty()) return std::nullopt;
  const auto byPosition = [](const SpeedGraphPoint& a, const SpeedGraphPoint& b) { return a.position < b.position; };
  std::sort(graph.writes.begin(), graph.writes.end(), byPosition);
  std::sort(graph.readBack.begin(), graph.readBack.end(), byPosition);

  const json device = report.contains("device") ? report.at("device") : json();
  const int64_t sectorSize = std::max<int64_t>(IntegerOf(device, "sector_size"), 1);
  graph.title = kSpeedGraphTitle;
  graph.disk = DiskOf(report);
  graph.diskBytes = IntegerOf(device, "bytes");
  AddRanges(report.contains("failed") ? report.at("failed") : json(), sectorSize, graph.failed);
  const json verify = report.contains("verify") ? report.at("verify") : json();
  if (verify.is_object() && verify.contains("unreadable")) AddRanges(verify.at("unreadable"), sectorSize, graph.failed);
  for (const auto* points : {&graph.writes, &graph.readBack}) {
    if (!points->empty()) graph.diskBytes = std::max(graph.diskBytes, points->back().position);
  }
  for (const SpeedGraphRange& range : graph.failed) graph.diskBytes = std::max(graph.diskBytes, range.endByte);
  return graph;
}

std::optional<ProgressGraph> ProgressGraphOf(const QByteArray& reportJson) {
  const json report = ParsedReport(reportJson);
  if (!report.is_object() || !report.contains("progress_profile") || !report.at("progress_profile").is_array()) {
    return std::nullopt;
  }
  ProgressGraph graph{kProgressGraphTitle, DiskOf(report), {}};
  for (const json& point : report.at("progress_profile")) {
    if (!point.is_object() || !point.contains("seconds") || !point.at("seconds").is_number() ||
        !point.contains("percent") || !point.at("percent").is_number()) {
      continue;
    }
    graph.points.push_back({point.at("seconds").get<double>(), point.at("percent").get<double>()});
  }
  if (graph.points.empty()) return std::nullopt;
  std::stable_sort(graph.points.begin(), graph.points.end(),
                   [](const ProgressGraphPoint& a, const ProgressGraphPoint& b) { return a.seconds < b.seconds; });
  return graph;
}

std::vector<double> TimeTicks(double seconds) {
  if (!(seconds > 0)) return {0, 1};
  double step = 12 * 3600;
  for (const double candidate : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600}) {
    if (candidate * 5 >= seconds) {
      step = candidate;
      break;
    }
  }
  std::vector<double> ticks;
  for (int i = 0; ticks.empty() || ticks.back() < seconds; ++i) ticks.push_back(step * i);
  return ticks;
}

std::vector<double> AxisTicks(double top) {
  if (!(top > 0)) return {0, 1};
  const double raw = top / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude * 10;
  for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (magnitude * factor >= raw) {
      step = magnitude * factor;
      break;
    }
  }
  std::vector<double> ticks;
  for (int i = 0; ticks.empty() || ticks.back() < top; ++i) ticks.push_back(step * i);
  return ticks;
}

}  // namespace bramlex::certificate
