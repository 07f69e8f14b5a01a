#include "format/testing/loop_format_run.h"

#include "common/user_locale.h"
#include "discovery/chooser.h"
#include "discovery/enumeration.h"
#include "format/format_preparation.h"

namespace bramlex::platform::linuxbackend::testing {

LoopFormatRun::LoopFormatRun(int chosen) {
  SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
  view.clock = &clock;
  discovery::EnumerateDevices(session);
  if (chosen >= session.DeviceCount) return;
  session.SelectedDevice = chosen + 1;
  session.DeviceChosen = true;
  try {
    discovery::OpenSelectedDevice(session);
  } catch (const bramlex::testing::ProgramEnded& ended) {
    openError = ended.text;
  }
}

LoopFormatRun::~LoopFormatRun() {
  if (session.DeviceHandle != kInvalidHandle) platform.CloseHandle(session.DeviceHandle);
}

format::RunResult LoopFormatRun::Format(bool quick, bool verify) {
  view.quick = quick;
  view.verify = verify;
  return format::StartLowLevelFormat(session, view, clock, QStringLiteral("loop"), format::ReportTarget::Nowhere());
}

QStringList LoopFormatRun::Log() const {
  QStringList out;
  const QString stamp = bramlex::testing::LogHarness::Stamped(QString());
  for (const QString& line : log.view.format) out << (line.startsWith(stamp) ? line.mid(stamp.size()) : line);
  return out;
}

}  // namespace bramlex::platform::linuxbackend::testing
