#include "format/scan_report.h"

#include <QFileInfo>
#include <QStringList>
#include <vector>

#include "common/formatters.h"
#include "common/json_document.h"
#include "format/failed_sectors.h"
#include "format/progress_times.h"
#include "format/read_sense.h"
#include "format/write_errors.h"
#include "format/zero_fill.h"

namespace bramlex::format {
namespace {

// One line of the text's head and its member of the JSON object.
struct ScanField {
  QString label;
  QString text;
  const char* key;
  Json value;
};

QString SectorsWord(int64_t count) { return FormatThousands(count) + QStringLiteral(" сектор."); }

std::vector<ScanField> HeadFields(const ReportedDevice& device, const ScanResult& result) {
  const std::optional<int64_t> firstUnreadable = result.FirstUnreadableLba();
  return {
      {QStringLiteral("Устройство"), device.path + QStringLiteral(" (") + device.model + QStringLiteral(")"), "device",
       Json{{"path", device.path},
            {"model", device.model},
            {"serial", TextOrNull(device.serial)},
            {"sector_size", device.sectorSize},
            {"sectors", device.sectors}}},
      {QStringLiteral("Первый LBA"), FormatThousands(result.firstLba), "first_lba", result.firstLba},
      {QStringLiteral("Последний LBA"), FormatThousands(result.lastLba), "last_lba", result.lastLba},
      {QStringLiteral("Блок"), SectorsWord(result.blockSectors), "block_sectors", result.blockSectors},
      {QStringLiteral("Итог"), ScanEndText(result), "outcome", ScanEndKey(result.end)},
      {QStringLiteral("Прошло"), ClockDuration(result.elapsedMs), "seconds",
       static_cast<double>(result.elapsedMs) / 1000.0},
      {QStringLiteral("Окончание"), IsoWithOffset(result.finished), "finished", IsoWithOffset(result.finished)},
      {QStringLiteral("Прочитано блоков"),
       FormatThousands(result.blocksScanned) + QStringLiteral(" из ") + FormatThousands(result.blocksTotal),
       "blocks_scanned", result.blocksScanned},
      {QStringLiteral("Всего блоков"), FormatThousands(result.blocksTotal), "blocks_total", result.blocksTotal},
      {QStringLiteral("Нечитаемые секторы"), FormatThousands(result.unreadableSectors), "unreadable_sectors",
       result.unreadableSectors},
      {QStringLiteral("Первый нечитаемый"),
       firstUnreadable ? QStringLiteral("LBA ") + FormatThousands(*firstUnreadable) : QStringLiteral("нет"),
       "first_unreadable_lba", OrNull(firstUnreadable)},
  };
}

Json ClassesJson(const ScanResult& result) {
  Json classes = Json::array();
  for (int i = 0; i < kReadClassCount; ++i) {
    const auto readClass = static_cast<ReadClass>(i);
    Json entry{{"class", ReadClassKey(readClass)}};
    entry["below_ms"] = i < static_cast<int>(kReadClassLimitsMs.size())
                            ? Json(kReadClassLimitsMs[static_cast<std::size_t>(i)])
                            : Json(nullptr);
    entry["blocks"] = result.classBlocks[static_cast<std::size_t>(i)];
    classes.push_back(entry);
  }
  return classes;
}

}  // namespace

QString ScanEndKey(ScanEnd end) {
  switch (end) {
    case ScanEnd::Completed: return QStringLiteral("completed");
    case ScanEnd::Stopped: return QStringLiteral("stopped");
    case ScanEnd::DeviceGone: return QStringLiteral("device_gone");
  }
  return {};
}

QString ScanEndText(const ScanResult& result) {
  switch (result.end) {
    case ScanEnd::Completed: return QStringLiteral("завершена");
    case ScanEnd::Stopped: return QStringLiteral("остановлена на LBA ") + FormatThousands(result.endLba);
    case ScanEnd::DeviceGone: return QStringLiteral("прервана: ") + kDeviceGoneReason;
  }
  return {};
}

QString UnreadableRangeText(const FailedRange& range) {
  return SectorRangeText(range) + QStringLiteral(": ") + ErrorCodeText(range.error) + SenseSuffix(range);
}

QByteArray ScanReportJson(const ReportedDevice& device, const ScanResult& result) {
  Json json;
  for (const ScanField& field : HeadFields(device, result)) json[field.key] = field.value;
  json["classes"] = ClassesJson(result);
  Json slowest = Json::array();
  for (const SlowBlock& block : result.slowest) {
    slowest.push_back(Json{{"lba", block.firstLba}, {"sectors", block.sectors}, {"ms", block.ms}});
  }
  json["slowest"] = slowest;
  Json unreadable = Json::array();
  for (const FailedRange& range : result.unreadable) {
    Json item{{"lba", range.firstLba}, {"sectors", range.sectors}, {"error", range.error}};
    if (range.sense) item["sense"] = SenseJson(range);
    unreadable.push_back(item);
  }
  json["unreadable"] = unreadable;
  json["map"] = Json{{"cells", result.map.Cells()},
                     {"blocks_per_cell", result.map.BlocksPerCell()},
                     {"encoding", "zlib+base64"},
                     {"data", QString::fromLatin1(result.map.Packed())}};
  return JsonDocumentText(json);
}

QString ScanReportText(const ReportedDevice& device, const ScanResult& result) {
  QStringList lines;
  for (const ScanField& field : HeadFields(device, result)) {
    lines << field.label + QStringLiteral(": ") + field.text;
  }
  lines << QStringLiteral("Время чтения блоков:");
  for (int i = 0; i < kReadClassCount; ++i) {
    lines << QStringLiteral("  %1  %2")
                 .arg(ReadClassCaption(static_cast<ReadClass>(i)), -12)
                 .arg(FormatThousands(result.classBlocks[static_cast<std::size_t>(i)]));
  }
  if (!result.slowest.empty()) {
    lines << QStringLiteral("Самые медленные блоки:");
    for (const SlowBlock& block : result.slowest) {
      lines << QStringLiteral("  LBA %1 (%2): %3 мс")
                   .arg(FormatThousands(block.firstLba), SectorsWord(block.sectors), FormatThousands(block.ms));
    }
  }
  if (!result.unreadable.empty()) {
    lines << QStringLiteral("Нечитаемые диапазоны:");
    for (const FailedRange& range : result.unreadable) lines << QStringLiteral("  ") + UnreadableRangeText(range);
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

ReportFiles SaveScanReport(const QString& folder, const ReportedDevice& device, const ScanResult& result,
                           const std::optional<InvokingUser>& user) {
  if (folder.isEmpty()) return {true, {}, {}, {}, QStringLiteral("не найдена домашняя папка пользователя")};
  const QString base = folder + QLatin1Char('/') + ReportBaseName(result.finished, device.serial);
  QString path = base + kScanReportSuffix;
  for (int n = 2; QFileInfo::exists(path); ++n) path = base + QStringLiteral("-%1").arg(n) + kScanReportSuffix;
  return WriteReportFiles({}, {}, path, ScanReportJson(device, result), user, ReportWrite::Create);
}

QString ScanReportSavedLine(const ReportFiles& files) {
  return files.Saved() ? QStringLiteral("Отчёт проверки сохранён: ") + files.jsonPath
                       : QStringLiteral("Отчёт проверки не сохранён") + QuotedProblem(files);
}

}  // namespace bramlex::format
