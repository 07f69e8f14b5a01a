#include "format/watchdog.h"

#include <algorithm>
#include <cmath>

namespace bramlex::format {
namespace {

QString Number(double value) { return QString::number(value, 'f', std::floor(value) == value ? 0 : 1); }

}  // namespace

void Watchdog::Breached(const QString& reason) {
  if (breach_.isEmpty()) breach_ = reason;
}

void Watchdog::Progress(int64_t nowMs, int64_t bytes) {
  if (bytes != lastBytes_) {
    lastBytes_ = bytes;
    lastAdvanceMs_ = nowMs;
  }
  if (limits_.stallSeconds && static_cast<double>(nowMs - lastAdvanceMs_) >= *limits_.stallSeconds * 1000.0) {
    Breached(QStringLiteral("диск не принял ни одного блока за %1 с (предел --stall-seconds %2)")
                 .arg((nowMs - lastAdvanceMs_) / 1000)
                 .arg(Number(*limits_.stallSeconds)));
  }
  samples_.emplace_back(nowMs, bytes);
  while (samples_.size() > 1 && nowMs - samples_[1].first >= limits_.speedWindowMs) samples_.pop_front();
  if (!limits_.minMbPerSecond || nowMs < limits_.speedGraceMs) return;
  const auto& [sinceMs, sinceBytes] = samples_.front();
  if (nowMs <= sinceMs) return;
  const double mbPerSecond = static_cast<double>(bytes - sinceBytes) / static_cast<double>(nowMs - sinceMs) / 1000.0;
  if (mbPerSecond < *limits_.minMbPerSecond) {
    Breached(QStringLiteral("скорость %1 МБ/с за последние %2 с ниже предела --min-speed %3 МБ/с")
                 .arg(QString::number(mbPerSecond, 'f', 1))
                 .arg((nowMs - sinceMs) / 1000)
                 .arg(Number(*limits_.minMbPerSecond)));
  }
}

void Watchdog::Temperature(int celsius) {
  lastTemperature_ = celsius;
  minTemperature_ = std::min(minTemperature_.value_or(celsius), celsius);
  maxTemperature_ = std::max(maxTemperature_.value_or(celsius), celsius);
  if (limits_.maxTemperatureC && celsius > *limits_.maxTemperatureC) {
    Breached(QStringLiteral("температура диска %1 °C выше предела --max-temperature %2 °C")
                 .arg(celsius)
                 .arg(Number(*limits_.maxTemperatureC)));
  }
}

}  // namespace bramlex::format
