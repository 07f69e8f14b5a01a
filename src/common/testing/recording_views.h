#pragma once
// Test doubles shared by the tests of every subsystem.

#include <QStringList>
#include <stdexcept>

#include "common/fatal_error.h"
#include "common/log_sinks.h"

namespace bramlex::testing {

struct RecordingLogView final : LogView {
  QStringList format, debug, details, smart;
  void AppendFormatLine(const QString& line) override { format << line; }
  void AppendDebugLine(const QString& line) override { debug << line; }
  void AppendDetailsLine(const QString& line) override { details << line; }
  void AppendSmartLine(const QString& line) override { smart << line; }
};

struct FixedWallClock final : WallClock {
  QDateTime now{QDate(2013, 12, 14), QTime(13, 52, 7)};
  QDateTime Now() const override { return now; }
};

// What ended the program in a test.
struct ProgramEnded : std::runtime_error {
  QString text, caption;
  ProgramEnded(QString t, QString c) : std::runtime_error("program ended"), text(std::move(t)), caption(std::move(c)) {}
};

struct ThrowingErrorBoxes final : ErrorBoxes {
  void FatalError(const QString& text, const QString& caption) override { throw ProgramEnded(text, caption); }
};

// Logs with a recording view, a fixed clock and Russian settings: stamps read "14.12.2013 13:52:07".
struct LogHarness {
  RecordingLogView view;
  FixedWallClock clock;
  Logs logs{view, clock, QLocale(QLocale::Russian, QLocale::Russia)};
  static QString Stamped(const QString& text) { return QStringLiteral("14.12.2013 13:52:07   ") + text; }
};

}  // namespace bramlex::testing
