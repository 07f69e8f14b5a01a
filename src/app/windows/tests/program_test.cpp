// The whole windowed program on the simulated machine of fixtures/window-machine.json:
// drive 0 "SIM WINDOW DISK" (78,125 sectors, ATA, volume C:), drive 1 "TINY STICK"
// (65,534 sectors), drive 2 "SIM BUSY DISK" (volume E:, which cannot be locked).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <memory>

#include "app/program.h"
#include "app/windows/link_actions.h"
#include "app/windows/chooser_window.h"
#include "app/windows/debug_window.h"
#include "app/windows/main_window.h"
#include "app/windows/terms_window.h"
#include "common/user_locale.h"
#include "platform/sim/sim_fixture.h"
#include "platform/win_errors.h"
#include "ui_script.h"

namespace bramlex::app {
namespace {

using platform::sim::SimMachine;
using testing::Click;
using testing::Key;
using testing::Press;
using testing::ShownWindows;
using testing::UiScript;
using testing::VisibleWindow;

const QStringList kBanner = {" * * * * *  ВНИМАНИЕ!!! * * * * * ", "ВО ВРЕМЯ НИЗКОУРОВНЕВОГО ФОРМАТИРОВАНИЯ ",
                             "ВСЕ ДАННЫЕ БУДУТ ПОЛНОСТЬЮ и БЕЗВОЗВРАТНО СТЕРТЫ! "};

TFmMain* Main() { return dynamic_cast<TFmMain*>(VisibleWindow("FmMain")); }
TFmChoose* Chooser() { return dynamic_cast<TFmChoose*>(VisibleWindow("FmChoose")); }

QPoint RowCentre(QTreeWidget* list, int row) {
  return list->visualItemRect(list->topLevelItem(row)).center();
}

// Posts a click to a button; it is delivered when the event loop next runs.
void PostClick(QWidget* button) {
  const QPointF at = QRectF(button->rect()).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(button, new QMouseEvent(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                                        type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                         : Qt::NoButton,
                                                        Qt::NoModifier));
  }
}

class ProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    savedXdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
    savedLocale_ = UserLocale();
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    LoadMachine();
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", savedXdg_);
    SetUserLocale(savedLocale_);
  }

  void LoadMachine() {
    machine_ = platform::sim::LoadSimMachineFromFile(QStringLiteral(BRAMLEX_WINDOW_FIXTURES "/window-machine.json"));
  }
  QString Marker() const { return data_.path() + QStringLiteral("/bramlex.4.40.agreement"); }
  void AcceptedBefore() {
    QFile f(Marker());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1");
  }

  int Run(UiScript& script, const QStringList& arguments = {}) {
    ProgramOptions options;
    options.platform = machine_.get();
    options.endProcess = [](int code) {
      std::fprintf(stderr, "the program ended with a fatal error (%d)\n", code);
      std::abort();
    };
    const int code = RunProgram(QStringList{QStringLiteral("bramlex")} + arguments, options);
    EXPECT_TRUE(script.Done()) << "never reached: " << script.Pending().toStdString();
    return code;
  }

  // Chooses the row `row` of the chooser with the keyboard: Up from the preselected last row, then Enter.
  static void ChooseWithKeyboard(UiScript& script, int row) {
    script.OnWindow("FmChoose", [row](QWidget*) {
      TFmChoose* c = Chooser();
      for (int r = c->DriveList->topLevelItemCount() - 1; r > row; --r) Key(c->DriveList, Qt::Key_Up);
      Key(c->DriveList, Qt::Key_Return);
    });
  }

  // Waits until the start-up has written the details report.
  static void AfterStartup(UiScript& script, std::function<void(TFmMain*)> act) {
    script.Step(
        "details report", [] { return Main() != nullptr && !Main()->Log_Details->Lines().isEmpty(); },
        [act] { act(Main()); });
  }

 protected:
  QTemporaryDir data_;
  QByteArray savedXdg_;
  QLocale savedLocale_;
  std::unique_ptr<SimMachine> machine_;
};

TEST_F(ProgramTest, FirstStartAsksForTheTermsThenStartsUpAndTheSecondStartDoesNot) {
  UiScript first;
  first.OnWindow("fmLicenseAgreement", [](QWidget* w) {
    EXPECT_EQ(VisibleWindow("FmMain"), nullptr);
    EXPECT_EQ(VisibleWindow("FmChoose"), nullptr);
    auto* terms = dynamic_cast<TfmLicenseAgreement*>(w);
    EXPECT_EQ(terms->windowTitle(), QStringLiteral("Лицензионное соглашение"));
    EXPECT_EQ(terms->size(), QSize(612, 383));
    EXPECT_EQ(terms->Button1->text(), QStringLiteral("Согласен"));
    EXPECT_EQ(terms->Button2->text(), QStringLiteral("Не согласен"));
    EXPECT_TRUE(terms->Memo1->isReadOnly());
    Click(terms->Button1);
  });
  first.OnWindow("FmChoose", [](QWidget*) {
    TFmChoose* c = Chooser();
    EXPECT_EQ(c->windowTitle(), QStringLiteral("Выбор устройства - Bramlex 4.40    "));
    EXPECT_EQ(c->lbProgramName->text(), QStringLiteral("BRAMLEX 4.40    "));
    EXPECT_EQ(c->StatusText->text(), QStringLiteral("Найдено дисков: 3"));
    EXPECT_EQ(c->size(), QSize(881, 368));
    ASSERT_EQ(c->DriveList->topLevelItemCount(), 3);
    const QTreeWidgetItem* firstRow = c->DriveList->topLevelItem(0);
    EXPECT_EQ(firstRow->text(0), QStringLiteral("SATA"));
    EXPECT_EQ(firstRow->text(1), QStringLiteral("SIM WINDOW DISK (C:)"));
    EXPECT_EQ(firstRow->text(4), QStringLiteral("78125"));
    EXPECT_EQ(firstRow->text(5), QStringLiteral("40 Mб"));
    EXPECT_EQ(c->DriveList->topLevelItem(1)->text(0), QStringLiteral("USB"));
    // The last row is selected and current, and Enter would choose it.
    EXPECT_EQ(c->DriveList->currentItem(), c->DriveList->topLevelItem(2));
    EXPECT_TRUE(c->DriveList->topLevelItem(2)->isSelected());
    EXPECT_TRUE(c->btContinue->isEnabled());
    EXPECT_TRUE(c->btContinue->isDefault());
    Key(c->DriveList, Qt::Key_Up);
    Key(c->DriveList, Qt::Key_Up);
    Key(c->DriveList, Qt::Key_Return);
  });
  AfterStartup(first, [](TFmMain* m) {
    EXPECT_EQ(VisibleWindow("FmChoose"), nullptr);
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Bramlex 4.40    "));
    EXPECT_EQ(m->pages->currentWidget(), m->TabSheet3);
    EXPECT_TRUE(m->DiskName.startsWith(QStringLiteral("[0]  SIM WINDOW DISK"))) << m->DiskName.toStdString();
    EXPECT_EQ(m->lbDiskName->text(), m->DiskName);
    EXPECT_TRUE(m->lbDiskName->font().bold());
    EXPECT_EQ(m->StatusBar->Panel(0)->text(), QStringLiteral("Bramlex 4.40    "));
    EXPECT_EQ(m->StatusBar->Panel(1)->text(), m->DiskName);
    EXPECT_EQ(m->StatusBar->Panel(2)->text(), QString());
    EXPECT_TRUE(m->lbCopyright->text().endsWith(QStringLiteral(";   HTTPS://BRAMLEX.EXAMPLE.ORG/")))
        << m->lbCopyright->text().toStdString();
    const QStringList log = m->Log_BenchMark->Lines();
    ASSERT_EQ(log.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(log[i].endsWith(QStringLiteral("   ") + kBanner[i])) << i;
    EXPECT_TRUE(m->Log_Details->Lines().join('\n').contains(QStringLiteral("SIM WINDOW DISK")));
    EXPECT_FALSE(m->btStop->isEnabled());
    EXPECT_TRUE(m->btRunBenchmarks->isEnabled());
    m->close();
  });
  EXPECT_EQ(Run(first), 0);
  QFile marker(Marker());
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  EXPECT_EQ(marker.readAll(), QByteArray("1"));
  EXPECT_EQ(machine_->OpenHandleCount(), 0);
  EXPECT_TRUE(machine_->events.contains(QStringLiteral("close \\\\.\\PhysicalDrive0")));

  // The second start goes straight to the chooser; Escape there ends the program.
  LoadMachine();
  ShownWindows shown;
  UiScript second;
  second.OnWindow("FmChoose", [](QWidget*) {
    EXPECT_EQ(Main()->lbDiskName->text(), QString());
    Key(Chooser()->DriveList, Qt::Key_Escape);
  });
  EXPECT_EQ(Run(second), 0);
  EXPECT_FALSE(shown.names.contains(QStringLiteral("fmLicenseAgreement")));
  EXPECT_TRUE(shown.names.contains(QStringLiteral("FmMain")));
  EXPECT_EQ(machine_->OpenHandleCount(), 0);
  EXPECT_TRUE(machine_->writes.empty());
}

TEST_F(ProgramTest, DecliningOrClosingTheTermsEndsTheProgramBeforeAnyDeviceIsTouched) {
  const std::function<void(TfmLicenseAgreement*)> ways[] = {
      [](TfmLicenseAgreement* t) { Click(t->Button2); },
      [](TfmLicenseAgreement* t) { t->close(); },
      [](TfmLicenseAgreement* t) { Key(t->Memo1, Qt::Key_Escape); },
  };
  for (const auto& leave : ways) {
    LoadMachine();
    ShownWindows shown;
    UiScript script;
    script.OnWindow("fmLicenseAgreement", [&](QWidget* w) { leave(dynamic_cast<TfmLicenseAgreement*>(w)); });
    EXPECT_EQ(Run(script), 0);
    EXPECT_FALSE(QFile::exists(Marker()));
    EXPECT_EQ(shown.names, QStringList{QStringLiteral("fmLicenseAgreement")});
    EXPECT_TRUE(machine_->events.isEmpty()) << machine_->events.join('\n').toStdString();
  }
}

TEST_F(ProgramTest, ChooserMouseRulesAndTheSizeRefusal) {
  AcceptedBefore();
  UiScript script;
  script.OnWindow("FmChoose", [](QWidget*) {
    TFmChoose* c = Chooser();
    QWidget* viewport = c->DriveList->viewport();
    const QPoint empty(20, viewport->height() - 5);
    ASSERT_EQ(c->DriveList->itemAt(empty), nullptr);
    // A click beside the rows leaves none selected and disables the button; Enter then does nothing.
    Click(viewport, empty);
    EXPECT_TRUE(c->DriveList->selectedItems().isEmpty());
    EXPECT_FALSE(c->btContinue->isEnabled());
    testing::DoubleClick(viewport, empty);
    EXPECT_TRUE(c->isVisible());
    Key(c->DriveList, Qt::Key_Return);
    EXPECT_TRUE(c->isVisible());
    // A click on a row enables it again.
    Click(viewport, RowCentre(c->DriveList, 2));
    EXPECT_TRUE(c->btContinue->isEnabled());
    // A double click on the 65,534-sector stick is refused (the box is answered by the next step).
    testing::DoubleClick(viewport, RowCentre(c->DriveList, 1));
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(Main()->DiskName, QString());
  });
  script.OnWindow("TooSmallBox", [](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Cannot access this device"));
    EXPECT_EQ(box->text(), QStringLiteral("This device cannot be accessed because it is smaller than 65535 sectors.  "));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    Press(box, QMessageBox::Ok);
  });
  script.Step(
      "chooser after the refusal", [] { return testing::IsModal("FmChoose"); },
      [] {
        TFmChoose* c = Chooser();
        testing::DoubleClick(c->DriveList->viewport(), RowCentre(c->DriveList, 0));
      });
  AfterStartup(script, [](TFmMain* m) {
    EXPECT_TRUE(m->DiskName.startsWith(QStringLiteral("[0]  SIM WINDOW DISK")));
    m->close();
  });
  EXPECT_EQ(Run(script), 0);
}

TEST_F(ProgramTest, DebugModeShowsTheDebugLogModallyBeforeTheChooser) {
  AcceptedBefore();
  UiScript script;
  script.Step(
      "modal debug window", [] { return testing::IsModal("FmDebug"); },
      [] {
        auto* debug = dynamic_cast<TFmDebug*>(VisibleWindow("FmDebug"));
        EXPECT_EQ(debug->windowTitle(), QStringLiteral("Отладка"));
        EXPECT_EQ(VisibleWindow("FmChoose"), nullptr);
        const QStringList lines = debug->Memo1->Lines();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("Debug window"));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("   Режим отладки активирован")));
        EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("Перебор устройств...")));
        debug->close();
      });
  script.OnWindow("FmChoose", [](QWidget*) { Chooser()->close(); });
  EXPECT_EQ(Run(script, {QStringLiteral("--DeBuG")}), 0);
  EXPECT_EQ(machine_->OpenHandleCount(), 0);
}

TEST_F(ProgramTest, TheLinksOpenTheirAddressesThroughTheLaunchRulesAndChangeColour) {
  AcceptedBefore();
  QList<LaunchPlan> plans;
  const PlanRunner saved = LinkPlanRunner();
  LinkPlanRunner() = [&plans](QWidget*, const LaunchPlan& plan) { plans << plan; };
  const LaunchContext context = CurrentLaunchContext();
  UiScript script;
  script.OnWindow("FmChoose", [&](QWidget*) {
    LinkLabel* maker = Chooser()->Label1;
    EXPECT_EQ(maker->TextColor(), QColor(0, 0, 255));
    QTest::mousePress(maker, Qt::LeftButton);
    EXPECT_EQ(maker->TextColor(), QColor(255, 0, 0));
    QTest::mouseRelease(maker, Qt::LeftButton);
    EXPECT_EQ(maker->TextColor(), QColor(0, 0, 255));
    EXPECT_EQ(plans, QList<LaunchPlan>{PlanOpenAddress(QStringLiteral("bramlex.example.org"), context)});
    Key(Chooser()->DriveList, Qt::Key_Return);
  });
  AfterStartup(script, [&](TFmMain* m) {
    LinkLabel* link = m->lbCopyright;
    const QColor grey(128, 128, 128);
    EXPECT_EQ(link->TextColor(), grey);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->TextColor(), QColor(0, 0, 255));
    QTest::mousePress(link, Qt::LeftButton);
    EXPECT_EQ(link->TextColor(), QColor(255, 0, 0));
    QTest::mouseRelease(link, Qt::LeftButton);
    EXPECT_EQ(link->TextColor(), grey);
    QTest::mousePress(link, Qt::RightButton);  // other buttons change nothing
    EXPECT_EQ(link->TextColor(), grey);
    EXPECT_EQ(plans.size(), 2);
    const LaunchPlan page = PlanOpenAddress(QStringLiteral("https://bramlex.example.org/"), context);
    EXPECT_EQ(plans.value(1), page);
    if (page.kind == LaunchPlan::Kind::ShowText) {
      // Here the address can only be shown: a box beside the window, not a modal one.
      LinkPlanRunner() = saved;
      Click(link);
      QWidget* box = VisibleWindow("LinkTextBox");
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(qobject_cast<QMessageBox*>(box)->text(), QStringLiteral("https://bramlex.example.org/"));
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Bramlex 4.40    "));
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      box->close();
    }
    m->close();
  });
  EXPECT_EQ(Run(script), 0);
  LinkPlanRunner() = saved;
}

TEST_F(ProgramTest, AFailedPlatformQueryShowsItsMessageAndEndsWithoutAChoice) {
  AcceptedBefore();
  machine_->wow64 = platform::Wow64Answer::CallFailed;
  ShownWindows shown;
  UiScript script;
  script.OnWindow("StartupErrorBox", [](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    EXPECT_EQ(box->text(), QStringLiteral("Неправильный дескриптор процесса"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    Press(box, QMessageBox::Ok);
  });
  EXPECT_EQ(Run(script), 0);
  EXPECT_FALSE(shown.names.contains(QStringLiteral("FmChoose")));
  EXPECT_EQ(machine_->OpenHandleCount(), 0);
}

TEST_F(ProgramTest, EachSmartPressAppendsAReportWithTheButtonsDisabledMeanwhile) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  AfterStartup(script, [](TFmMain* m) {
    m->pages->setCurrentWidget(m->TabSheet2);
    QList<bool> enabledWhileWriting;
    QObject::connect(m->Log_Smart, &QPlainTextEdit::textChanged, m->Log_Smart, [m, &enabledWhileWriting] {
      enabledWhileWriting << (m->btGetSmart->isEnabled() || m->btRunBenchmarks->isEnabled() ||
                              m->cbQuickWipe->isEnabled());
    });
    Click(m->btGetSmart);
    const qsizetype once = m->Log_Smart->Lines().size();
    ASSERT_GT(once, 5);
    EXPECT_TRUE(m->Log_Smart->Lines().join('\n').contains(QStringLiteral("Temperature")) ||
                m->Log_Smart->Lines().join('\n').contains(QStringLiteral("Температура")));
    EXPECT_TRUE(m->btGetSmart->isEnabled());
    Key(m->btGetSmart, Qt::Key_Return);  // Enter presses the tab's default button
    EXPECT_EQ(m->Log_Smart->Lines().size(), 2 * once);
    EXPECT_FALSE(enabledWhileWriting.contains(true));
    EXPECT_TRUE(m->btGetSmart->isEnabled() && m->btRunBenchmarks->isEnabled() && m->cbQuickWipe->isEnabled());
    QObject::disconnect(m->Log_Smart, &QPlainTextEdit::textChanged, nullptr, nullptr);
    m->close();
  });
  EXPECT_EQ(Run(script), 0);
}

// Starts a format run of the chosen disk from the format tab and answers its question with Yes.
void StartFormat(UiScript& script, bool quick, std::function<void(TFmMain*)> beforeClick,
                 std::function<void(TFmMain*)> afterRun) {
  ProgramTest::AfterStartup(script, [=](TFmMain* m) {
    m->pages->setCurrentWidget(m->TabSheet1);
    if (quick) Click(m->cbQuickWipe);
    EXPECT_EQ(m->cbQuickWipe->isChecked(), quick);
    beforeClick(m);
    Click(m->btRunBenchmarks);  // returns when the run has ended
    afterRun(m);
  });
  script.OnWindow("TaskDialog", [](QWidget* w) { Press(w, QMessageBox::Yes); });
}

TEST_F(ProgramTest, AQuickRunStopsAfterTheBlockDuringWhichStopWasClicked) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  size_t writesAtClick = 0;
  bool clicked = false;
  QList<bool> duringRun;  // stop, format, S.M.A.R.T., check box, paused
  StartFormat(
      script, true,
      [&](TFmMain* m) {
        QObject::connect(m->pbCurrentTask, &QProgressBar::valueChanged, m, [&, m](int value) {
          if (value < 2 || clicked) return;
          clicked = true;
          writesAtClick = machine_->writes.size();
          duringRun = {m->btStop->isEnabled(), m->btRunBenchmarks->isEnabled(), m->btGetSmart->isEnabled(),
                       m->cbQuickWipe->isEnabled(), m->pbCurrentTask->property("paused").toBool()};
          PostClick(m->btStop);
        });
      },
      [&](TFmMain* m) {
        ASSERT_TRUE(clicked);
        EXPECT_EQ(duringRun, (QList<bool>{true, false, false, false, false}));
        EXPECT_GE(writesAtClick, 1u);
        ASSERT_EQ(machine_->writes.size(), writesAtClick + 1);
        int64_t offset = 0;
        for (const auto& w : machine_->writes) {
          EXPECT_TRUE(w.ok);
          EXPECT_EQ(w.drive, 0u);
          EXPECT_EQ(w.offset, offset);
          offset += w.size;
        }
        EXPECT_TRUE(m->Log_BenchMark->Lines().join('\n').contains(QStringLiteral("Операция отменена со смещением ")));
        EXPECT_FALSE(m->btStop->isEnabled());
        EXPECT_TRUE(m->btRunBenchmarks->isEnabled() && m->btGetSmart->isEnabled() && m->cbQuickWipe->isEnabled());
        EXPECT_TRUE(m->pbCurrentTask->property("paused").toBool());
        EXPECT_FALSE(m->lbSpeed->text().isEmpty());
        EXPECT_TRUE(m->lbCurrentPosition->text().startsWith(QStringLiteral("Текущий сектор: ")));
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

TEST_F(ProgramTest, AFormatIsRefusedWhileAVolumeOfTheDiskIsBusy) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 2);
  bool engineRan = false;
  StartFormat(
      script, false,
      [&](TFmMain* m) {
        QObject::connect(m->pbCurrentTask, &QProgressBar::valueChanged, m, [&] { engineRan = true; });
      },
      [&](TFmMain* m) {
        EXPECT_TRUE(m->DiskName.startsWith(QStringLiteral("[2]  SIM BUSY DISK")));
        EXPECT_TRUE(machine_->writes.empty());
        EXPECT_FALSE(engineRan);
        EXPECT_FALSE(m->btStop->isEnabled());
        EXPECT_TRUE(m->btRunBenchmarks->isEnabled());
        EXPECT_TRUE(m->Log_BenchMark->Lines().join('\n').contains(QStringLiteral("Невозможно заблокировать устройство.")));
        EXPECT_FALSE(m->Log_BenchMark->Lines().join('\n').contains(QStringLiteral("Форматирование... ")));
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

TEST_F(ProgramTest, ClosingTheWindowDuringARunStopsTheRunFirstThenCloses) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  size_t writesAtClose = 0;
  bool closeAsked = false;
  StartFormat(
      script, false,
      [&](TFmMain* m) {
        QObject::connect(m->pbCurrentTask, &QProgressBar::valueChanged, m, [&, m](int value) {
          if (value < 2 || closeAsked) return;
          closeAsked = true;
          writesAtClose = machine_->writes.size();
          QMetaObject::invokeMethod(m, &QWidget::close, Qt::QueuedConnection);
        });
      },
      [&](TFmMain* m) {
        ASSERT_TRUE(closeAsked);
        // The run has returned and the window is still there: the device is still open.
        EXPECT_TRUE(m->isVisible());
        EXPECT_EQ(machine_->writes.size(), writesAtClose + 1);
        EXPECT_EQ(machine_->OpenHandleCount(), 1);
      });
  EXPECT_EQ(Run(script), 0);
  for (const auto& w : machine_->writes) EXPECT_TRUE(w.ok);
  EXPECT_EQ(machine_->writes.size(), writesAtClose + 1);
  EXPECT_EQ(machine_->events.back(), QStringLiteral("close \\\\.\\PhysicalDrive0"));
  EXPECT_EQ(machine_->OpenHandleCount(), 0);
}

TEST_F(ProgramTest, ADeviceThatCannotBeOpenedEndsTheProgramWithTheErrorBox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AcceptedBefore();
  machine_->Drive(0)->exclusiveOpenError = platform::ERROR_SHARING_VIOLATION;
  EXPECT_EXIT(
      {
        UiScript script;
        ChooseWithKeyboard(script, 0);
        script.OnWindow("FatalErrorBox", [](QWidget* w) {
          auto* box = qobject_cast<QMessageBox*>(w);
          std::fprintf(stderr, "box [%s] [%s] icon %d details %d\n", qPrintable(box->windowTitle()),
                       qPrintable(box->text().trimmed()), static_cast<int>(box->icon()),
                       static_cast<int>(Main()->Log_Details->Lines().size()));
          Press(box, QMessageBox::Ok);
        });
        ProgramOptions options;
        options.platform = machine_.get();
        RunProgram({QStringLiteral("bramlex")}, options);
      },
      ::testing::ExitedWithCode(1),
      "box \\[Ошибка\\] \\[Ошибка открытия устройства: Процесс не может получить доступ к файлу, так как этот файл "
      "занят другим процессом.\\] icon 3 details 0");
}

}  // namespace
}  // namespace bramlex::app
