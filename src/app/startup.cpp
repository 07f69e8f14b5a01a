#include "app/startup.h"

#include "common/settings.h"
#include "discovery/enumeration.h"

namespace bramlex::app {

bool Is64BitWindows(const platform::StartupSystem& system) {
  switch (system.IsWow64Process()) {
    case platform::Wow64Answer::EntryPointAbsent: return false;
    case platform::Wow64Answer::CallFailed:
      throw PlatformQueryError(QStringLiteral("Неправильный дескриптор процесса"));
    case platform::Wow64Answer::No: return false;
    case platform::Wow64Answer::Yes: return true;
  }
  return false;
}

QString ProgramFolderOf(const QString& moduleFileName) {
  QString folder = moduleFileName;
  while (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')) && !folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

void RunStartup(discovery::Session& session, platform::StartupSystem& system, StartupView& view,
                const QStringList& arguments) {
  platform::Platform& platform = session.platform;
  Logs& logs = session.logs;

  // 1. The debug switch: only the first argument counts, in any letter case.
  if (arguments.size() > 1 && arguments[1].toLower() == QStringLiteral("--debug")) {
    logs.DebugMode = true;
    logs.AddDebugLog(QStringLiteral("Режим отладки активирован"));
    view.ShowDebugWindow();
  }

  // 2.
  session.DeviceCount = 0;

  // 3. The program folder.
  logs.AddDebugLog(QStringLiteral("Путь программы: ") + ProgramFolderOf(system.ModuleFileName()));

  // 4. The platform line.
  const platform::OsVersion version = system.GetVersionEx();
  const QString bits = Is64BitWindows(system) ? QStringLiteral("  (64 бит)") : QStringLiteral("  (32 бит)");
  logs.AddDebugLog(QStringLiteral("Платформа: ") + QString::number(version.majorVersion) + QLatin1Char('.') +
                   QString::number(version.minorVersion) + QLatin1Char('.') + QString::number(version.buildNumber) +
                   QStringLiteral("   ") + version.servicePack + bits);

  // 5. The platform check: every version of the NT family passes.
  constexpr uint32_t kPlatformNt = 2;
  if (version.platformId != kPlatformNt) {
    FatalError(session.errors,
               QStringLiteral("Only the following versions of Windows are supported: 2003, 2008, XP, Vista, 7"),
               QStringLiteral("Error"));
  }

  // 6.
  platform.Sleep(50);

  // 7. Titles and labels.
  const QString title = kProductTitle + QStringLiteral("    ");
  view.SetChooserCaption(QStringLiteral("Выбор устройства - ") + title);
  view.SetChooserProgramName(kProductTitle.toUpper() + QStringLiteral("    "));
  logs.AddDebugLog(QStringLiteral("Версия программы: ") + title);
  view.SetMainCaption(title);
  view.SetApplicationTitle(title);
  view.SetMainStatusText(title);
  view.SetChooserCopyright(CopyrightLine());
  view.SetMainCopyright(CopyrightLine() + QStringLiteral(";   ") + ProductWebAddress().toUpper());

  // 8. The setup-library requirement.
  if (!system.LoadSetupLibrary()) {
    FatalError(session.errors, QStringLiteral("Error #01704"), QStringLiteral("Error"));
  }

  // 9-11. The devices.
  logs.AddDebugLog(QStringLiteral("Перебор устройств..."));
  discovery::EnumerateDevices(session);
  view.SetChooserStatusText(FoundDisksText(session.DeviceCount));

  // 12. The warning banner.
  AddWarningBanner(logs);
}

QString FoundDisksText(int64_t count) { return QStringLiteral("Найдено дисков: ") + QString::number(count); }

void AddWarningBanner(Logs& logs) {
  logs.AddFormatLog(QStringLiteral(" * * * * *  ВНИМАНИЕ!!! * * * * * "));
  logs.AddFormatLog(QStringLiteral("ВО ВРЕМЯ НИЗКОУРОВНЕВОГО ФОРМАТИРОВАНИЯ "));
  logs.AddFormatLog(QStringLiteral("ВСЕ ДАННЫЕ БУДУТ ПОЛНОСТЬЮ и БЕЗВОЗВРАТНО СТЕРТЫ! "));
}

}  // namespace bramlex::app
