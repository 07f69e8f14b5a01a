#pragma once
// The start-up sequence the main window runs when it is first shown: the
// "--debug" switch, the environment lines of the debug log, the platform
// check, the window titles, the setup-library requirement, the device
// enumeration, the device count in the chooser and the format-log banner.

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "discovery/session.h"
#include "platform/startup_system.h"

namespace bramlex::app {

// What the start-up sets on the windows. The windows implement it; the
// console front end and the tests provide their own.
class StartupView {
 public:
  virtual ~StartupView() = default;
  virtual void SetChooserCaption(const QString& text) = 0;
  virtual void SetChooserProgramName(const QString& text) = 0;  // chooser label lbProgramName
  virtual void SetMainCaption(const QString& text) = 0;
  virtual void SetApplicationTitle(const QString& text) = 0;  // task bar
  virtual void SetMainStatusText(const QString& text) = 0;    // main status bar, first panel
  virtual void SetChooserCopyright(const QString& text) = 0;  // chooser label lbCopyright
  virtual void SetMainCopyright(const QString& text) = 0;     // main window label lbCopyright
  // The chooser's status bar as one simple panel with this text.
  virtual void SetChooserStatusText(const QString& text) = 0;
  // Shows the debug window beside the others, not modally, so that the
  // following debug lines appear in it as they are written.
  virtual void ShowDebugWindow() = 0;
};

// The 64-bit platform query failed. The only error the start-up raises.
class PlatformQueryError : public std::runtime_error {
 public:
  explicit PlatformQueryError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// True when this program runs on a 64-bit system. Throws PlatformQueryError
// ("Неправильный дескриптор процесса") when the query exists and fails.
bool Is64BitWindows(const platform::StartupSystem& system);

// The folder of a program path including its final separator
// ("C:\Tools\app.exe" gives "C:\Tools\"; "/opt/app/bin" gives "/opt/app/").
// Empty when the path holds no separator.
QString ProgramFolderOf(const QString& moduleFileName);

// Runs the start-up. `system` answers the start-up's own questions of the
// backend whose device layer is the session's. `arguments` is the command line as
// QCoreApplication::arguments() gives it: the program first, then its
// arguments; only the one after the program is looked at. The platform check
// and the setup-library requirement end the program through the session's
// error boxes; a failed 64-bit query throws PlatformQueryError.
void RunStartup(discovery::Session& session, platform::StartupSystem& system, StartupView& view,
                const QStringList& arguments);

// The chooser's status text: "Найдено дисков: 3".
QString FoundDisksText(int64_t count);

// The format log's warning banner, its first lines for every disk.
void AddWarningBanner(Logs& logs);

}  // namespace bramlex::app
