// The chosen disk in the main window: its path in the status bar, another
// disk chosen without a restart, the S.M.A.R.T. tab read from each report's
// top, and the model as the chooser shows it (program_fixture.h; the
// endings machine of window-endings-machine.json for the NVMe drive and the
// model with blanks of other kinds).
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTreeWidget>
#include <utility>

#include "common/testing/qt_printers.h"
#include "program_fixture.h"

namespace bramlex::app {
namespace {

using testing::Chooser;
using testing::Click;
using testing::Key;
using testing::Main;
using testing::Press;
using testing::ProgramTest;
using testing::UiScript;
using testing::VisibleWindow;

class DiskChoiceTest : public ProgramTest {
 protected:
  void LoadEndingsMachine() {
    machine_ =
        platform::sim::LoadSimMachineFromFile(QStringLiteral(BRAMLEX_WINDOW_FIXTURES "/window-endings-machine.json"));
  }
};

// True when the label shows all of its text inside its window.
bool ShownWhole(QLabel* label) {
  const QRect inWindow(label->mapTo(label->window(), QPoint(0, 0)), label->size());
  return label->isVisible() && label->window()->rect().contains(inWindow) &&
         label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text());
}

TEST_F(DiskChoiceTest, TheChosenDisksPathStandsInTheThirdStatusPanel) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  AfterStartup(script, [](TFmMain* m) {
    QLabel* path = m->StatusBar->Panel(2);
    EXPECT_EQ(path->text(), QStringLiteral("/dev/sdb"));
    EXPECT_TRUE(ShownWhole(path));
    // The name's panel ends where the path's begins.
    EXPECT_LE(m->StatusBar->Panel(1)->geometry().right(), path->geometry().left());
    // Also in the smallest window.
    m->resize(m->minimumSize());
    QApplication::processEvents();
    EXPECT_TRUE(ShownWhole(path));
    m->close();
  });
  EXPECT_EQ(Run(script), 0);
}

TEST_F(DiskChoiceTest, AnotherDiskIsChosenWithoutARestartLeavingTheChooserKeepsTheDisk) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  // How often drive 0 was closed: the start-up's probe opens and closes it too.
  const auto closesOfDrive0 = [this] { return machine_->events.count(QStringLiteral("close \\\\.\\PhysicalDrive0")); };
  qsizetype closesAtStart = 0;
  AfterStartup(script, [&](TFmMain* m) {
    closesAtStart = closesOfDrive0();
    EXPECT_EQ(m->btChooseAnother->text(), QStringLiteral("Выбрать другой диск…"));
    m->pages->setCurrentWidget(m->TabSheet2);
    Click(m->btGetSmart);
    Click(m->btChooseAnother);  // the chooser is answered by the steps below
  });
  // Escape now goes back to the disk chosen before; the program goes on.
  script.OnWindow("FmChoose", [this](QWidget*) {
    EXPECT_EQ(Chooser()->DriveList->topLevelItemCount(), 3);
    EXPECT_EQ(machine_->OpenHandleCount(), 1);
    Key(Chooser()->DriveList, Qt::Key_Escape);
  });
  script.Step(
      "back in the main window", [] { return VisibleWindow("FmChoose") == nullptr && Main() != nullptr; },
      [&] {
        TFmMain* m = Main();
        EXPECT_FALSE(m->ApplicationEnded());
        EXPECT_TRUE(m->DiskName.startsWith(QStringLiteral("[0]  SIM WINDOW DISK")));
        EXPECT_EQ(closesOfDrive0(), closesAtStart);
        EXPECT_EQ(machine_->OpenHandleCount(), 1);
        EXPECT_FALSE(m->Log_Smart->Lines().isEmpty());
        Click(m->btChooseAnother);
      });
  QStringList banner;
  script.OnWindow("FmChoose", [&](QWidget*) {
    TFmChoose* c = Chooser();
    EXPECT_EQ(c->DriveList->topLevelItemCount(), 3);
    // Asked again, the chooser starts at the disk chosen now, and names it to the system.
    EXPECT_EQ(c->SelectedRow(), 0);
    EXPECT_EQ(c->SelectedPath->text(), QStringLiteral("/dev/sdb   /dev/disk/by-id/ata-SIM_WINDOW_DISK_WIN00001"));
    Key(c->DriveList, Qt::Key_Down);
    EXPECT_EQ(c->SelectedPath->text(), QStringLiteral("/dev/sim1"));
    Key(c->DriveList, Qt::Key_Down);
    banner = Main()->Log_BenchMark->Lines().mid(0, 3);
    Main()->AppendFormatLine(QStringLiteral("a line about drive 0"));
    Key(c->DriveList, Qt::Key_Return);  // drive 2
  });
  script.Step(
      "the other disk", [] { return Main() != nullptr && Main()->DiskName.startsWith(QStringLiteral("[2]")); },
      [&] {
        TFmMain* m = Main();
        EXPECT_TRUE(m->DiskName.startsWith(QStringLiteral("[2]  SIM BUSY DISK")));
        EXPECT_EQ(m->lbDiskName->text(), m->DiskName);
        EXPECT_EQ(m->StatusBar->Panel(1)->text(), m->DiskName);
        EXPECT_EQ(m->StatusBar->Panel(2)->text(), QStringLiteral("/dev/sim2"));
        EXPECT_EQ(m->pages->currentWidget(), m->TabSheet3);
        const QString details = m->Log_Details->Lines().join('\n');
        EXPECT_TRUE(details.contains(QStringLiteral("SIM BUSY DISK")));
        EXPECT_FALSE(details.contains(QStringLiteral("SIM WINDOW DISK")));
        EXPECT_TRUE(m->Log_Smart->Lines().isEmpty());
        // The new disk's format log starts with the banner, nothing of the other disk's.
        ASSERT_EQ(banner.size(), 3);
        EXPECT_TRUE(banner[0].endsWith(QStringLiteral("ВНИМАНИЕ!!! * * * * * "))) << banner[0].toStdString();
        const QStringList log = m->Log_BenchMark->Lines();
        EXPECT_EQ(log.size(), 3) << log.join('\n').toStdString();
        for (qsizetype i = 0; i < std::min<qsizetype>(log.size(), 3); ++i) {
          EXPECT_EQ(log[i].right(30), banner[i].right(30));
        }
        // The first disk is given up, the second one open.
        EXPECT_EQ(closesOfDrive0(), closesAtStart + 1);
        EXPECT_EQ(machine_->OpenHandleCount(), 1);
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
  EXPECT_EQ(machine_->OpenHandleCount(), 0);
  EXPECT_TRUE(machine_->events.contains(QStringLiteral("close \\\\.\\PhysicalDrive2")));
}

// The model column of every row.
QStringList Models(QTreeWidget* list) {
  QStringList models;
  for (int r = 0; r < list->topLevelItemCount(); ++r) models << list->topLevelItem(r)->text(1);
  return models;
}

TEST_F(DiskChoiceTest, DisksComeAndGoWhileTheChooserIsOpenAndTheSelectionStaysOnItsDisk) {
  AcceptedBefore();
  UiScript script;
  script.OnWindow("FmChoose", [this](QWidget*) {
    TFmChoose* c = Chooser();
    ASSERT_EQ(c->DriveList->topLevelItemCount(), 3);
    Key(c->DriveList, Qt::Key_Up);
    Key(c->DriveList, Qt::Key_Up);
    ASSERT_EQ(c->SelectedRow(), 0);
    machine_->PlugIn(9, 100'000 * 512);  // a dock filled: the chooser's own look finds it
  });
  script.Step(
      "the disk plugged in", [] { return Chooser() != nullptr && Chooser()->DriveList->topLevelItemCount() == 4; },
      [this] {
        TFmChoose* c = Chooser();
        EXPECT_EQ(Models(c->DriveList).last(), QStringLiteral("SIM DISK 9"));
        EXPECT_EQ(c->StatusText->text(), QStringLiteral("Найдено дисков: 4"));
        EXPECT_EQ(c->SelectedRow(), 0);
        // The disk above the selected one's row is pulled out: the selection moves with its disk.
        Key(c->DriveList, Qt::Key_Down);
        machine_->Unplug(0);
        c->RefreshList();
        EXPECT_EQ(Models(c->DriveList), (QStringList{QStringLiteral("TINY STICK"), QStringLiteral("SIM BUSY DISK (E:)"),
                                                     QStringLiteral("SIM DISK 9")}));
        EXPECT_EQ(c->SelectedRow(), 0);
        EXPECT_EQ(c->SelectedPath->text(), QStringLiteral("/dev/sim1"));
        // The selected disk itself is pulled out: nothing is selected, nothing can be continued with.
        machine_->Unplug(1);
        c->RefreshList();
        EXPECT_EQ(c->DriveList->topLevelItemCount(), 2);
        EXPECT_EQ(c->SelectedRow(), -1);
        EXPECT_FALSE(c->btContinue->isEnabled());
        EXPECT_EQ(c->SelectedPath->text(), QString());
        c->DriveList->setCurrentItem(c->DriveList->topLevelItem(1));
        EXPECT_TRUE(c->btContinue->isEnabled());
        Key(c->DriveList, Qt::Key_Return);
      });
  script.Step(
      "the disk plugged in, chosen",
      [] { return Main() != nullptr && Main()->DiskName.startsWith(QStringLiteral("[9]")); },
      [] {
        TFmMain* m = Main();
        EXPECT_EQ(m->StatusBar->Panel(2)->text(), QStringLiteral("/dev/sim9"));
        EXPECT_TRUE(m->Log_Details->Lines().join('\n').contains(QStringLiteral("SIM DISK 9")));
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
  EXPECT_EQ(machine_->OpenHandleCount(), 0);
}

TEST_F(DiskChoiceTest, ADiskPulledOutMidRunEndsItsRunAndLeavesTheListWhileANewOneJoinsIt) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  AfterStartup(script, [this](TFmMain* m) {
    machine_->PlugIn(9, 100'000 * 512);
    bool pulled = false;
    machine_->Drive(0)->onWrite = [this, pulled](int64_t) mutable {
      if (!std::exchange(pulled, true)) machine_->Unplug(0);
    };
    m->pages->setCurrentWidget(m->TabSheet1);
    m->cbQuickWipe->setChecked(true);
    m->cbVerify->setChecked(false);
    Click(m->btRunBenchmarks);  // returns when the run has ended
    EXPECT_TRUE(m->lbRunResult->text().startsWith(QStringLiteral("Прервано: ")))
        << m->lbRunResult->text().toStdString();
    Click(m->btChooseAnother);
  });
  script.OnWindow("TaskDialog", [](QWidget* w) { Press(w, QMessageBox::Yes); });
  script.OnWindow("FmChoose", [](QWidget*) {
    TFmChoose* c = Chooser();
    EXPECT_EQ(Models(c->DriveList), (QStringList{QStringLiteral("TINY STICK"), QStringLiteral("SIM BUSY DISK (E:)"),
                                                 QStringLiteral("SIM DISK 9")}));
    // The disk chosen before has gone: the last row is offered.
    EXPECT_EQ(c->SelectedRow(), 2);
    Key(c->DriveList, Qt::Key_Escape);
  });
  script.Step(
      "back at the pulled disk", [] { return VisibleWindow("FmChoose") == nullptr && Main() != nullptr; },
      [] {
        TFmMain* m = Main();
        EXPECT_FALSE(m->ApplicationEnded());
        EXPECT_TRUE(m->DiskName.startsWith(QStringLiteral("[0]  SIM WINDOW DISK")));
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

// The first and the last line the memo shows.
std::pair<int, int> ShownLines(Memo* memo) {
  const int first = memo->cursorForPosition(QPoint(0, 0)).blockNumber();
  const int last = memo->cursorForPosition(QPoint(0, memo->viewport()->height() - 1)).blockNumber();
  return {first, last};
}

TEST_F(DiskChoiceTest, EachSmartReportIsShownFromItsTopForAtaAndNvme) {
  AcceptedBefore();
  for (const int row : {0, 1}) {  // the ATA disk, the NVMe drive
    SCOPED_TRACE(row);
    LoadEndingsMachine();
    UiScript script;
    ChooseWithKeyboard(script, row);
    AfterStartup(script, [row](TFmMain* m) {
      m->pages->setCurrentWidget(m->TabSheet2);
      QApplication::processEvents();
      for (int press = 0; press < 2; ++press) {
        const auto start = static_cast<int>(m->Log_Smart->Lines().size());
        Click(m->btGetSmart);
        const QStringList lines = m->Log_Smart->Lines();
        ASSERT_GT(lines.size(), start + 3);
        // The report's first lines are in view: its header and summary.
        const auto [first, last] = ShownLines(m->Log_Smart);
        EXPECT_LE(first, start) << press;
        EXPECT_GE(last, start + 3) << press;
        // The NVMe report is longer than the memo: its top is out of view unless it is scrolled there.
        if (row == 1) {
          EXPECT_GT(lines.size() - start, last - first + 1);
        }
      }
      m->close();
    });
    EXPECT_EQ(Run(script), 0);
  }
}

TEST_F(DiskChoiceTest, TheChooserTrimsTheModelOfCodes0To32Only) {
  AcceptedBefore();
  LoadEndingsMachine();
  UiScript script;
  script.OnWindow("FmChoose", [](QWidget*) {
    EXPECT_EQ(Chooser()->DriveList->topLevelItem(2)->text(1), QStringLiteral("\u00a0SIM NBSP DISK\u0085"));
    Key(Chooser()->DriveList, Qt::Key_Escape);
  });
  EXPECT_EQ(Run(script), 0);
}

}  // namespace
}  // namespace bramlex::app
