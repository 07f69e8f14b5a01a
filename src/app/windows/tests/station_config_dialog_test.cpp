// The station's configuration written from the window: what the form saves
// is what the station reads, a form the station would refuse is never
// written, and the dialog is reached from the chooser.
#include "app/windows/station_config_dialog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/station/station_config.h"
#include "program_fixture.h"

namespace bramlex::app {
namespace {

using station::LoadStationConfig;
using testing::Click;
using testing::Key;
using testing::Press;
using testing::UiScript;
using testing::VisibleWindow;

// Each test runs on a fixture of its own, so it gets a new temporary folder, deleted with its
// contents afterwards. Fixed file names therefore cannot clash between tests.
class StationConfigDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  // Saves through the dialog's own button, to `path`.
  bool SaveWithButton(TFmStationConfig& dialog, const QString& path) {
    // The callback supplies the save path, so no file chooser has to be answered. It captures the
    // path by value because the dialog keeps it after this method returns.
    dialog.askSavePath = [path] { return path; };
    Click(dialog.btSave);
    // Success is judged by the file's existence alone, so `path` must not exist before the call. A
    // file left from an earlier save would make a refused one look written.
    return QFile::exists(path);
  }
  QTemporaryDir dir_;
};

TEST_F(StationConfigDialogTest, TheFormIsTypedWithTheKeyboardAndTheStationReadsBackWhatItSays) {
  TFmStationConfig dialog;
  dialog.show();
  // A new configuration never starts wiping without a question.
  EXPECT_FALSE(dialog.chAuto->isChecked());
  EXPECT_EQ(dialog.cbMethod->currentData().toString(), QStringLiteral("best"));
  // The names can be typed only once "named" is chosen: a disabled widget ignores key events, so
  // the order of the steps below matters.
  EXPECT_FALSE(dialog.edNames->isEnabled());

  dialog.cbStart->setFocus();
  Key(dialog.cbStart, Qt::Key_Down);  // station
  dialog.cbDisks->setFocus();
  Key(dialog.cbDisks, Qt::Key_Down);
  Key(dialog.cbDisks, Qt::Key_Down);  // named
  EXPECT_TRUE(dialog.edNames->isEnabled());
  // One line holds the whole list: it must come back as two names, split at the comma and without
  // the space after it.
  QTest::keyClicks(dialog.edNames, QStringLiteral("serial=AH-0003, /dev/sdb"));
  QTest::keyClicks(dialog.edBuses, QStringLiteral("SATA, NVMe"));
  QTest::keyClicks(dialog.edMinSize, QStringLiteral("1G"));
  // Selected by its data, so the test does not depend on the method's place in the list. A missing
  // entry would give index -1, and the method check below would fail.
  dialog.cbMethod->setCurrentIndex(dialog.cbMethod->findData(QStringLiteral("nvme-sanitize-block")));
  Key(dialog.cbVerify, Qt::Key_Down);  // full
  dialog.chAuto->setFocus();
  QTest::keyClick(dialog.chAuto, Qt::Key_Space);
  // Space toggles, so this box must start ticked for `resume` to be read back as false.
  QTest::keyClick(dialog.chResume, Qt::Key_Space);
  Key(dialog.cbEnd, Qt::Key_Down);  // poweroff
  // Typed keys are added to the text already there, so the default folder has to go first.
  dialog.edReports->clear();
  QTest::keyClicks(dialog.edReports, QStringLiteral("out"));
  QTest::keyClicks(dialog.edServer, QStringLiteral("tftp://10.0.2.2/reports"));
  dialog.seRetries->setValue(7);
  dialog.edFields.at(QStringLiteral("organization"))->setText(QStringLiteral("ООО «Склад»"));  // beyond the test's keys
  QTest::keyClicks(dialog.edFields.at(QStringLiteral("asset_tag")), QStringLiteral("INV-77"));

  const QString path = Path("station.conf");
  ASSERT_TRUE(SaveWithButton(dialog, path));
  const station::LoadedStationConfig loaded = LoadStationConfig(path);
  ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join('\n').toStdString();
  const station::StationConfig& c = loaded.config;
  EXPECT_TRUE(c.startStation);
  EXPECT_EQ(c.scope, station::DiskScope::Named);
  EXPECT_EQ(c.names, (QStringList{QStringLiteral("serial=AH-0003"), QStringLiteral("/dev/sdb")}));
  EXPECT_EQ(c.buses, (QStringList{QStringLiteral("SATA"), QStringLiteral("NVMe")}));
  // The suffix is decimal: 1G is 1,000,000,000 bytes, not 1,073,741,824.
  EXPECT_EQ(c.minBytes, 1'000'000'000);
  EXPECT_FALSE(c.maxBytes);
  EXPECT_EQ(c.method, QStringLiteral("nvme-sanitize-block"));
  EXPECT_EQ(c.verify, station::VerifyChoice::Full);
  EXPECT_TRUE(c.autoStart);
  EXPECT_FALSE(c.resume);
  EXPECT_EQ(c.end, station::StationEnd::PowerOff);
  // The relative "out" is resolved against the folder that holds station.conf.
  EXPECT_EQ(c.reportsFolder, dir_.filePath(QStringLiteral("out")));
  EXPECT_EQ(c.server, QStringLiteral("tftp://10.0.2.2/reports"));
  EXPECT_EQ(c.serverRetries, 7);
  EXPECT_EQ(c.fields.organization, QStringLiteral("ООО «Склад»"));
  EXPECT_EQ(c.fields.assetTag, QStringLiteral("INV-77"));

  // Opened again, in a fresh dialog, and saved elsewhere: the same configuration.
  TFmStationConfig again;
  ASSERT_TRUE(again.OpenFile(path));
  EXPECT_EQ(again.edNames->text(), QStringLiteral("serial=AH-0003, /dev/sdb"));
  const QString copy = Path("copy.conf");
  ASSERT_TRUE(SaveWithButton(again, copy));
  // The copy lies in the same folder, so a relative reports path would still resolve alike.
  // Comparing whole configurations also covers members not checked one by one above.
  EXPECT_TRUE(LoadStationConfig(copy).config == c);
}

TEST_F(StationConfigDialogTest, AFormTheStationWouldRefuseIsNotWrittenAndTheBoxSaysWhy) {
  const struct {
    const char* name;
    // Makes one change to an otherwise default form, so the refusal can be put down to that
    // change.
    std::function<void(TFmStationConfig&)> spoil;
    const char* said;
  } cases[] = {
      {"a size that is none", [](TFmStationConfig& d) { d.edMaxSize->setText(QStringLiteral("2 TB")); },
       "max_size: ожидается размер"},
      {"a server of another kind", [](TFmStationConfig& d) { d.edServer->setText(QStringLiteral("ftp://x/")); },
       "server: ожидается адрес"},
      {"no reports folder", [](TFmStationConfig& d) { d.edReports->clear(); }, "reports: папка не указана"},
      {"named disks without a name",
       [](TFmStationConfig& d) { d.cbDisks->setCurrentIndex(d.cbDisks->findData(QStringLiteral("named"))); },
       "Не названо ни одного диска."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFmStationConfig dialog;
    dialog.show();
    c.spoil(dialog);
    QString said;
    UiScript script;
    // Registered before the click, because the box is modal: the script has to answer it from the
    // event loop while the click is still waiting.
    script.OnWindow("StationConfigErrorBox", [&](QWidget* box) {
      said = qobject_cast<QMessageBox*>(box)->text();
      Press(box, QMessageBox::Ok);
    });
    const QString path = Path("refused.conf");
    EXPECT_FALSE(SaveWithButton(dialog, path));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
  }
  // A file the station refuses is not shown as if it were taken.
  const QString bad = Path("bad.conf");
  QFile file(bad);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("auto = maybe\n");
  // Closing flushes the buffered text, so the dialog reads the complete file.
  file.close();
  TFmStationConfig dialog;
  UiScript script;
  script.OnWindow("StationConfigOpenBox", [](QWidget* box) { Press(box, QMessageBox::Ok); });
  EXPECT_FALSE(dialog.OpenFile(bad));
  EXPECT_TRUE(script.Done());
  EXPECT_FALSE(dialog.chAuto->isChecked());
}

class StationConfigFromChooserTest : public testing::ProgramTest {};

TEST_F(StationConfigFromChooserTest, TheChooserOpensTheDialogAndComesBackToTheChoice) {
  AcceptedBefore();
  UiScript script;
  script.OnWindow("FmChoose", [](QWidget*) {
    TFmChoose* c = testing::Chooser();
    EXPECT_EQ(c->btStationConfig->text(), QStringLiteral("Станция стирания…"));
    c->btStationConfig->setFocus();
    // The dialog opens inside this key press, which returns only after it closes. The next step
    // runs meanwhile, in the nested event loop.
    Key(c->btStationConfig, Qt::Key_Space);
  });
  script.OnWindow("FmStationConfig", [](QWidget* w) {
    auto* d = dynamic_cast<TFmStationConfig*>(w);
    EXPECT_TRUE(d->isModal());
    Key(d->edReports, Qt::Key_Escape);
  });
  // The chooser can be visible behind the dialog, so the step also waits for the dialog to be gone
  // before it sends Escape.
  script.Step(
      "back in the chooser",
      [] { return VisibleWindow("FmStationConfig") == nullptr && testing::Chooser() != nullptr; },
      [] { Key(testing::Chooser()->DriveList, Qt::Key_Escape); });
  EXPECT_EQ(Run(script), 0);
}

}  // namespace
}  // namespace bramlex::app
