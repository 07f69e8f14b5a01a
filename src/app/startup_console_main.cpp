// bramlex-startup: runs the start-up sequence on the chosen backend (the
// simulated machine named in BRAMLEX_SIM, else the real disks) and prints what
// the windows would show: their texts, the four logs and the device table.
//
//   bramlex-startup [--debug] | --help

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/startup.h"
#include "common/fatal_error.h"
#include "common/log_sinks.h"
#include "common/printable.h"
#include "common/user_locale.h"
#include "discovery/device_display_name.h"
#include "discovery/session.h"
#include "platform/platform_factory.h"

namespace bramlex::app {
namespace {

// Terminal form of a log text: line breaks of the debug entries as the
// terminal's, other control characters made visible.
QString PrintableLines(const QString& text) {
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList out;
  for (const QString& line : lines.split(QLatin1Char('\n'))) out << Printable(line);
  return out.join(QLatin1Char('\n'));
}

const char kUsage[] =
    "Использование: bramlex-startup [--debug]\n"
    "\n"
    "Выполняет запуск программы (проверки системы, поиск дисков) без окон и печатает,\n"
    "что показали бы окна: их заголовки, четыре журнала и таблицу устройств.\n"
    "Диски только читаются; ничего не записывается.\n"
    "\n"
    "  --debug      режим отладки: журнал отладки и окно отладки, как у программы.\n"
    "  --help, -h   эта справка (диски не открываются).\n"
    "\n"
    "BRAMLEX_SIM=файл.json — имитируемая машина вместо настоящих дисков;\n"
    "BRAMLEX_DRIVES — только перечисленные блочные устройства.\n";

bool AsksForHelp(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

void Print(const QString& text) { std::fputs((PrintableLines(text) + QLatin1Char('\n')).toUtf8().constData(), stdout); }

class ConsoleFrontEnd final : public LogView, public StartupView, public ErrorBoxes {
 public:
  // LogView
  void AppendFormatLine(const QString& line) override { format_ << line; }
  void AppendDebugLine(const QString& line) override { debug_ << line; }
  void AppendDetailsLine(const QString& line) override { details_ << line; }
  void AppendSmartLine(const QString& line) override { smart_ << line; }

  // StartupView
  void SetChooserCaption(const QString& text) override { Window(QStringLiteral("Заголовок окна выбора"), text); }
  void SetChooserProgramName(const QString& text) override {
    Window(QStringLiteral("Окно выбора, lbProgramName"), text);
  }
  void SetMainCaption(const QString& text) override { Window(QStringLiteral("Заголовок главного окна"), text); }
  void SetApplicationTitle(const QString& text) override { Window(QStringLiteral("Заголовок приложения"), text); }
  void SetMainStatusText(const QString& text) override {
    Window(QStringLiteral("Строка состояния главного окна"), text);
  }
  void SetChooserCopyright(const QString& text) override { Window(QStringLiteral("Окно выбора, lbCopyright"), text); }
  void SetMainCopyright(const QString& text) override { Window(QStringLiteral("Главное окно, lbCopyright"), text); }
  void SetChooserStatusText(const QString& text) override {
    Window(QStringLiteral("Строка состояния окна выбора"), text);
  }
  void ShowDebugWindow() override { debugShown_ = true; }

  // ErrorBoxes: the box is printed after everything written so far.
  void FatalError(const QString& text, const QString& caption) override {
    PrintAll(nullptr);
    Print(QStringLiteral("=== Окно сообщения [%1] ===").arg(caption));
    Print(text);
    std::fflush(stdout);
    std::exit(1);
  }

  void PrintAll(const discovery::Session* session) const {
    Print(QStringLiteral("=== Окна ==="));
    for (const QString& line : windows_) Print(line);
    if (debugShown_) {
      Print(QStringLiteral("=== Окно отладки (Отладка) ==="));
      Print(QStringLiteral("Debug window"));
      for (const QString& line : debug_) Print(line);
    }
    Print(QStringLiteral("=== Журнал форматирования ==="));
    for (const QString& line : format_) Print(line);
    Print(QStringLiteral("=== Сведения ==="));
    for (const QString& line : details_) Print(line);
    Print(QStringLiteral("=== S.M.A.R.T. ==="));
    for (const QString& line : smart_) Print(line);
    if (session == nullptr) return;
    Print(QStringLiteral("=== Таблица устройств (%1) ===").arg(session->DeviceCount));
    for (int64_t index = 1; index <= session->DeviceCount; ++index) {
      const discovery::TDeviceTable& entry = session->DeviceTable[index];
      Print(QStringLiteral("%1. %2").arg(index).arg(discovery::DeviceDisplayName(session->DeviceTable, index)));
      Print(QStringLiteral("   %1  шина %2  SN %3  разделы: %4")
                .arg(entry.DevicePath)
                .arg(entry.IdentifyData.BusType)
                .arg(entry.IdentifyData.SN, entry.AssociatedPartitions));
    }
  }

 private:
  void Window(const QString& target, const QString& text) { windows_ << target + QStringLiteral(": \"") + text + '"'; }

  QStringList windows_, format_, debug_, details_, smart_;
  bool debugShown_ = false;
};

int Run(const QStringList& arguments) {
  if (AsksForHelp(arguments.mid(1))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::unique_ptr<platform::PlatformBackend> platform;
  try {
    platform = platform::CreatePlatformFromEnvironment();
  } catch (const platform::BackendError& e) {
    std::fprintf(stderr, "bramlex-startup: %s\n", e.what());
    return 2;
  }
  ConsoleFrontEnd console;
  SystemWallClock clock;
  Logs logs(console, clock, UserLocale());
  discovery::Session session(*platform, logs, console);
  try {
    RunStartup(session, *platform, console, arguments);
  } catch (const PlatformQueryError& e) {
    console.PrintAll(&session);
    Print(QStringLiteral("=== Окно сообщения [Bramlex] ==="));
    Print(e.message());
    return 1;
  }
  console.PrintAll(&session);
  return 0;
}

}  // namespace
}  // namespace bramlex::app

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  return bramlex::app::Run(QCoreApplication::arguments());
}
