#include "common/log_sinks.h"

#include <QRegularExpression>

namespace bramlex {
namespace {

// The locale's long time format without its time-zone part: hours, minutes, seconds.
QString LongTimeFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
  return format.trimmed();
}

}  // namespace

Logs::Logs(LogView& view, const WallClock& clock, const QLocale& locale)
    : view_(view), clock_(clock), locale_(locale) {}

QString Logs::TimeStamp() const {
  const QDateTime now = clock_.Now();
  QString date = locale_.toString(now.date(), QLocale::ShortFormat);
  const QTime time = now.time();
  if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) return date;
  return date + QLatin1Char(' ') + locale_.toString(time, LongTimeFormat(locale_));
}

QString Logs::DateTimeText() const {
  const QDateTime now = clock_.Now();
  return locale_.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale_.toString(now.time(), LongTimeFormat(locale_));
}

void Logs::AddFormatLog(const QString& text) { view_.AppendFormatLine(TimeStamp() + QStringLiteral("   ") + text); }

void Logs::AddDebugLog(const QString& text) {
  if (DebugMode) view_.AppendDebugLine(TimeStamp() + QStringLiteral("   ") + text);
}

void Logs::AddDetailsLine(const QString& text) { view_.AppendDetailsLine(text); }
void Logs::AddSmartLine(const QString& text) { view_.AppendSmartLine(text); }
void Logs::AddBareFormatLine(const QString& text) { view_.AppendFormatLine(text); }

Logs Logs::HeldIn(HeldLogLines& held) const {
  Logs logs(held, clock_, locale_);
  logs.DebugMode = DebugMode;
  return logs;
}

void Logs::HandOver(HeldLogLines& held) {
  for (const HeldLogLines::Line& line : held.lines_) {
    switch (line.output) {
      case HeldLogLines::Output::Format: view_.AppendFormatLine(line.text); break;
      case HeldLogLines::Output::Debug: view_.AppendDebugLine(line.text); break;
      case HeldLogLines::Output::Details: view_.AppendDetailsLine(line.text); break;
      case HeldLogLines::Output::Smart: view_.AppendSmartLine(line.text); break;
    }
  }
  held.lines_.clear();
}

}  // namespace bramlex
