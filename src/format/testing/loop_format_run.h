#pragma once
// The program's own format run on loop devices: the start-up's walk over the
// drives of BRAMLEX_DRIVES (set it with a DrivesSetting first), a drive chosen
// and opened as the chooser opens it, and the run started as the format page
// starts it, with the real engine, a recording view and a hand-driven clock.
// A loop device takes no ATA or NVMe commands: the run's drive findings are
// none unless a test gives them.

#include <QString>
#include <QStringList>

#include "discovery/testing/chosen_drive.h"
#include "format/run_result.h"
#include "format/testing/fake_drive_findings.h"
#include "format/testing/recording_format_view.h"
#include "platform/linux/linux_platform.h"

namespace bramlex::format::testing {

class LoopFormatRun : public discovery::testing::DriveSession<platform::linuxbackend::LinuxPlatform> {
 public:
  // Drive `chosen` (0-based) of the list; when the chooser cannot open it,
  // ready() is false and openError holds the text of its error box.
  explicit LoopFormatRun(int chosen = 0);

  bool ready() const { return session.DeviceHandle != platform::kInvalidHandle; }
  // The user ticks the boxes, starts the run and confirms it.
  RunResult Format(bool quick, bool verify = false);
  // The format log without its time stamps.
  QStringList Log() const;
  // The log as one text, for failure messages.
  std::string LogText() const { return Log().join('\n').toStdString(); }

  FakeClock clock;
  RecordingFormatView view;
  FakeDriveFindings findings;
  QString openError;
};

// Texts of the format log that the loop tests look for.
inline const QString kRunCompleted = QStringLiteral("Низкоуровневое форматирование завершено.");
inline const QString kLockRefused = QStringLiteral(
    "Невозможно заблокировать устройство. Убедитесь, что у Вас нет открытых файлов на этом устройстве и повторите "
    "попытку.");

}  // namespace bramlex::format::testing
