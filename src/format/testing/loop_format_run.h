#pragma once
// The program's own format run on loop devices: the start-up's walk over the
// drives of BRAMLEX_DRIVES (set it with a DrivesSetting first), a drive chosen
// and opened as the chooser opens it, and the run started as the format page
// starts it, with the real engine, a recording view and a hand-driven clock.

#include <QString>
#include <QStringList>

#include "common/testing/recording_views.h"
#include "discovery/session.h"
#include "format/run_result.h"
#include "format/testing/recording_format_view.h"
#include "platform/linux/linux_platform.h"

namespace bramlex::platform::linuxbackend::testing {

class LoopFormatRun {
 public:
  // Drive `chosen` (0-based) of the list; when the chooser cannot open it,
  // ready() is false and openError holds the text of its error box.
  explicit LoopFormatRun(int chosen = 0);
  ~LoopFormatRun();
  LoopFormatRun(const LoopFormatRun&) = delete;
  LoopFormatRun& operator=(const LoopFormatRun&) = delete;

  bool ready() const { return session.DeviceHandle != kInvalidHandle; }
  // The user ticks the boxes, starts the run and confirms it.
  format::RunResult Format(bool quick, bool verify = false);
  // The format log without its time stamps.
  QStringList Log() const;
  // The log as one text, for failure messages.
  std::string LogText() const { return Log().join('\n').toStdString(); }

  LinuxPlatform platform;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  discovery::Session session{platform, log.logs, errors};
  format::testing::FakeClock clock;
  format::testing::RecordingFormatView view;
  QString openError;
};

// Texts of the format log that the loop tests look for.
inline const QString kRunCompleted = QStringLiteral("Низкоуровневое форматирование завершено.");
inline const QString kLockRefused = QStringLiteral(
    "Невозможно заблокировать устройство. Убедитесь, что у Вас нет открытых файлов на этом устройстве и повторите "
    "попытку.");

}  // namespace bramlex::platform::linuxbackend::testing
