#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/tests/recording_startup_view.h"
#include "common/settings.h"
#include "common/testing/recording_views.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::app {
namespace {

using bramlex::testing::LogHarness;
using bramlex::testing::ProgramEnded;

const QStringList kBanner = {" * * * * *  ВНИМАНИЕ!!! * * * * * ", "ВО ВРЕМЯ НИЗКОУРОВНЕВОГО ФОРМАТИРОВАНИЯ ",
                             "ВСЕ ДАННЫЕ БУДУТ ПОЛНОСТЬЮ и БЕЗВОЗВРАТНО СТЕРТЫ! "};

struct StartupTest : ::testing::Test {
  QStringList StampedBanner() const {
    QStringList out;
    for (const QString& line : kBanner) out << LogHarness::Stamped(line);
    return out;
  }
  platform::sim::SimMachine machine;
  LogHarness h;
  bramlex::testing::ThrowingErrorBoxes boxes;
  discovery::Session session{machine, h.logs, boxes};
  testing::RecordingStartupView view;
};

TEST_F(StartupTest, DebugSwitchIsTheFirstArgumentInAnyLetterCase) {
  struct Case {
    QStringList arguments;
    bool debug;
  } cases[] = {
      {{"bramlex", "--debug"}, true},
      {{"bramlex", "--DeBuG", "x"}, true},
      {{"bramlex", "-debug"}, false},
      {{"bramlex", "x", "--debug"}, false},
      {{"bramlex", "--debug "}, false},
      {{"bramlex"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    platform::sim::SimMachine m;
    LogHarness logs;
    discovery::Session s{m, logs.logs, boxes};
    testing::RecordingStartupView v;
    RunStartup(s, m, v, c.arguments);
    EXPECT_EQ(logs.logs.DebugMode, c.debug) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(v.debugWindowShown, c.debug ? 1 : 0);
    EXPECT_EQ(logs.view.debug.isEmpty(), !c.debug);
  }
}

TEST_F(StartupTest, WithoutDebugModeTheFormatLogHoldsOnlyTheBanner) {
  machine.AddDrive(0, 500107862016);
  machine.AddDrive(3, 500107862016);
  machine.AddVolume("C:", 0, 1);
  RunStartup(session, machine, view, {"bramlex"});
  EXPECT_EQ(h.view.format, StampedBanner());
  EXPECT_TRUE(h.view.debug.isEmpty());
  EXPECT_EQ(view.debugWindowShown, 0);
  EXPECT_EQ(session.DeviceCount, 2);
  EXPECT_EQ(view.texts["chooser status"], "Найдено дисков: 2");
  EXPECT_EQ(machine.sleeps, std::vector<uint32_t>{50});
}

TEST_F(StartupTest, NoDriveGivesZeroAndStillTheBanner) {
  session.DeviceCount = 7;  // whatever was there before
  RunStartup(session, machine, view, {"bramlex"});
  EXPECT_EQ(session.DeviceCount, 0);
  EXPECT_EQ(view.texts["chooser status"], "Найдено дисков: 0");
  EXPECT_EQ(h.view.format, StampedBanner());
}

TEST_F(StartupTest, SetsTheWindowTextsInOrder) {
  RunStartup(session, machine, view, {"bramlex"});
  const QString copyright = CopyrightLine();
  EXPECT_EQ(view.order, QStringList({"chooser caption", "chooser lbProgramName", "main caption", "application title",
                                     "main status", "chooser lbCopyright", "main lbCopyright", "chooser status"}));
  EXPECT_EQ(view.texts["chooser caption"], "Выбор устройства - Bramlex 4.40    ");
  EXPECT_EQ(view.texts["chooser lbProgramName"], "BRAMLEX 4.40    ");
  EXPECT_EQ(view.texts["main caption"], "Bramlex 4.40    ");
  EXPECT_EQ(view.texts["application title"], "Bramlex 4.40    ");
  EXPECT_EQ(view.texts["main status"], "Bramlex 4.40    ");
  EXPECT_EQ(view.texts["chooser lbCopyright"], copyright);
  EXPECT_EQ(view.texts["main lbCopyright"], copyright + ";   " + ProductWebAddress().toUpper());
}

TEST_F(StartupTest, PlatformLineAndProgramFolder) {
  struct Case {
    platform::Wow64Answer wow64;
    QString servicePack, moduleFileName, folderLine, platformLine;
  } cases[] = {
      {platform::Wow64Answer::Yes, "Service Pack 1", "C:\\Program Files\\Bramlex\\bramlex.exe",
       "Путь программы: C:\\Program Files\\Bramlex\\", "Платформа: 6.1.7601   Service Pack 1  (64 бит)"},
      {platform::Wow64Answer::No, "", "/opt/bramlex/bin/bramlex", "Путь программы: /opt/bramlex/bin/",
       "Платформа: 6.1.7601     (32 бит)"},
      {platform::Wow64Answer::EntryPointAbsent, "", "bramlex", "Путь программы: ", "Платформа: 6.1.7601     (32 бит)"},
  };
  for (const auto& c : cases) {
    platform::sim::SimMachine m;
    m.wow64 = c.wow64;
    m.version.servicePack = c.servicePack;
    m.moduleFileName = c.moduleFileName;
    LogHarness logs;
    discovery::Session s{m, logs.logs, boxes};
    testing::RecordingStartupView v;
    RunStartup(s, m, v, {"bramlex", "--debug"});
    ASSERT_GE(logs.view.debug.size(), 3);
    EXPECT_EQ(logs.view.debug[1], LogHarness::Stamped(c.folderLine));
    EXPECT_EQ(logs.view.debug[2], LogHarness::Stamped(c.platformLine));
  }
}

TEST(ProgramFolderOf, KeepsEverythingUpToTheLastSeparator) {
  const std::pair<QString, QString> cases[] = {
      {"C:\\Tools\\app.exe", "C:\\Tools\\"}, {"C:\\", "C:\\"}, {"/usr/bin/bramlex", "/usr/bin/"},
      {"C:\\a/b\\c", "C:\\a/b\\"},           {"bramlex", ""},  {"", ""},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(ProgramFolderOf(path), folder) << path.toStdString();
}

TEST(Is64BitWindows, AnswersOrThrowsOnAFailedQuery) {
  platform::sim::SimMachine m;
  m.wow64 = platform::Wow64Answer::Yes;
  EXPECT_TRUE(Is64BitWindows(m));
  m.wow64 = platform::Wow64Answer::No;
  EXPECT_FALSE(Is64BitWindows(m));
  m.wow64 = platform::Wow64Answer::EntryPointAbsent;
  EXPECT_FALSE(Is64BitWindows(m));
  m.wow64 = platform::Wow64Answer::CallFailed;
  try {
    Is64BitWindows(m);
    FAIL() << "no error raised";
  } catch (const PlatformQueryError& e) {
    EXPECT_EQ(e.message(), "Неправильный дескриптор процесса");
  }
}

TEST_F(StartupTest, FailedPlatformQueryStopsBeforeTitlesAndDevices) {
  machine.AddDrive(0, 500107862016);
  machine.wow64 = platform::Wow64Answer::CallFailed;
  EXPECT_THROW(RunStartup(session, machine, view, {"bramlex", "--debug"}), PlatformQueryError);
  EXPECT_TRUE(view.order.isEmpty());
  EXPECT_TRUE(machine.events.isEmpty());
  EXPECT_TRUE(h.view.format.isEmpty());
  EXPECT_EQ(h.view.debug.size(), 2);  // the debug switch and the program folder
}

TEST_F(StartupTest, StartupRequirementsEndTheProgramBeforeAnyDeviceIsOpened) {
  struct Case {
    uint32_t platformId;
    bool setupLibrary;
    QString text;
    int textsSet;
  } cases[] = {
      {1, true, "Only the following versions of Windows are supported: 2003, 2008, XP, Vista, 7", 0},
      {0, true, "Only the following versions of Windows are supported: 2003, 2008, XP, Vista, 7", 0},
      {2, false, "Error #01704", 7},
  };
  for (const auto& c : cases) {
    platform::sim::SimMachine m;
    m.AddDrive(0, 500107862016);
    m.version.platformId = c.platformId;
    m.setupLibraryPresent = c.setupLibrary;
    LogHarness logs;
    discovery::Session s{m, logs.logs, boxes};
    testing::RecordingStartupView v;
    try {
      RunStartup(s, m, v, {"bramlex"});
      ADD_FAILURE() << "the start-up went on";
    } catch (const ProgramEnded& e) {
      EXPECT_EQ(e.text, c.text);
      EXPECT_EQ(e.caption, "Error");
    }
    EXPECT_EQ(v.order.size(), c.textsSet);
    EXPECT_TRUE(m.events.isEmpty());
    EXPECT_TRUE(logs.view.format.isEmpty());
  }
}

TEST_F(StartupTest, DebugModePutsTheVolumeScanAheadOfTheBanner) {
  machine.AddDrive(0, 500107862016);
  machine.AddDrive(1, 500107862016);
  machine.AddVolume("C:", 0, 1);
  RunStartup(session, machine, view, {"bramlex", "--debug"});
  const QString scan = LogHarness::Stamped("Поиск разделов...");
  const QString done = LogHarness::Stamped("Готово.");
  const QString ask = LogHarness::Stamped("Получение данных устройства...");
  QStringList expected;
  for (int drive = 0; drive < 2; ++drive) expected << scan << done << ask << done;
  expected << StampedBanner();
  EXPECT_EQ(h.view.format, expected);
}

}  // namespace
}  // namespace bramlex::app
