#include "format/testing/loop_format_run.h"

#include "discovery/enumeration.h"
#include "format/format_preparation.h"

namespace bramlex::format::testing {

LoopFormatRun::LoopFormatRun(int chosen) {
  view.clock = &clock;
  discovery::EnumerateDevices(session);
  if (chosen < session.DeviceCount) openError = discovery::testing::ChooseAndOpen(session, chosen + 1);
}

RunResult LoopFormatRun::Format(bool quick, bool verify) {
  view.quick = quick;
  view.verify = verify;
  return StartLowLevelFormat(session, findings, view, clock, QStringLiteral("loop"), ReportTarget::Nowhere());
}

QStringList LoopFormatRun::Log() const {
  QStringList out;
  const QString stamp = bramlex::testing::LogHarness::Stamped(QString());
  for (const QString& line : log.view.format) out << (line.startsWith(stamp) ? line.mid(stamp.size()) : line);
  return out;
}

}  // namespace bramlex::format::testing
