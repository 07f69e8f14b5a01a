// The drive's own erase on its tab «Стирание накопителем», on the simulated machine of
// fixtures/erase-machine.json: drive 0 "SIM ERASE NVME" offers Sanitize block
// erase and Format NVM with user data erase; drive 1 "SIM PLAIN DISK" offers
// none; drive 2 "SIM ERASE ATA" offers SECURITY ERASE (normal), estimated at
// four minutes.
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "certificate/speed_graph_page.h"
#include "common/json_document.h"
#include "erase/erase_method.h"
#include "erase/testing/recording_erase_view.h"
#include "platform/ata_command48.h"
#include "platform/erase_structs.h"
#include "program_fixture.h"

namespace bramlex::app::testing {
namespace {

using erase::EraseMethod;
using erase::MethodTitle;

// The methods of the list that can be chosen, and those shown as unavailable.
QStringList Items(const DriveEraseTab* tab, bool available = true) {
  QStringList items;
  for (int i = 0; i < tab->twMethods->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = tab->twMethods->topLevelItem(i);
    if (row->flags().testFlag(Qt::ItemIsEnabled) == available) items << row->text(0);
  }
  return items;
}

// Chooses the `n`th method that can be chosen, as a click on its row does.
void ChooseMethod(DriveEraseTab* tab, int n) {
  for (int i = 0; i < tab->twMethods->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = tab->twMethods->topLevelItem(i);
    if (row->flags().testFlag(Qt::ItemIsEnabled) && n-- == 0) {
      tab->twMethods->setCurrentItem(row);
      return;
    }
  }
  ADD_FAILURE() << "no such method";
}

class DriveEraseWindowTest : public ProgramTest {
 public:
  void SetUp() override {
    ProgramTest::SetUp();
    LoadMachineFile();
  }
  void LoadMachineFile() {
    machine_ = platform::sim::LoadSimMachineFromFile(QStringLiteral(BRAMLEX_WINDOW_FIXTURES "/erase-machine.json"));
    UseMachineClock();
  }
  // The runs measure their time by the simulated machine's clock, which only its Sleep and the test move.
  void UseMachineClock() {
    simClock_ = std::make_unique<erase::testing::SimClock>(*machine_);
    clock_ = simClock_.get();
  }

  // The commands that erase: every other request of the drive's own erase only reads.
  int ErasingCommands() const {
    return static_cast<int>(machine_->RequestsWithCode(platform::IOCTL_STORAGE_REINITIALIZE_MEDIA).size() +
                            machine_->RequestsWithCode(platform::IOCTL_STORAGE_PROTOCOL_COMMAND).size());
  }

  // Chooses drive 0, opens the format tab with the sanitize chosen and presses the erase button.
  static void StartErase(UiScript& script) {
    ChooseWithKeyboard(script, 0);
    AfterMethods(script, [](TFmMain* m) {
      m->pages->setCurrentWidget(m->DriveErase);
      ChooseMethod(m->DriveErase, 0);
      Click(m->DriveErase->btEraseDrive);
    });
  }

  // Waits until the chosen disk's methods are listed (the choice then has its tooltip).
  static void AfterMethods(UiScript& script, std::function<void(TFmMain*)> act) {
    script.Step(
        "the erase methods", [] { return Main() != nullptr && !Main()->DriveErase->lbMethodDetails->text().isEmpty(); },
        [act] { act(Main()); });
  }

  static QPushButton* Button(QWidget* box, const char* name) { return box->findChild<QPushButton*>(name); }

  // The machine of the file with drive 2's "security" keys changed.
  void LoadWithAtaSecurity(const Json& changes) {
    QFile file(QStringLiteral(BRAMLEX_WINDOW_FIXTURES "/erase-machine.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Json doc = ParseJson(file.readAll());
    ASSERT_TRUE(doc.is_object());
    doc["drives"][2]["security"].update(changes);
    machine_ = platform::sim::LoadSimMachineFromJson(QByteArray::fromStdString(doc.dump()));
    UseMachineClock();
  }

  std::unique_ptr<erase::testing::SimClock> simClock_;
};

// Holds the SECURITY ERASE UNIT request of a drive on the thread that makes it
// until the test lets it go on.
class EraseUnitHold {
 public:
  explicit EraseUnitHold(platform::sim::SimDrive& drive) {
    auto inner = drive.handler;
    drive.handler = [this, inner](const platform::sim::IoctlRequest& r) {
      if (r.code == platform::IOCTL_ATA_PASS_THROUGH) {
        const auto head = platform::ReadLayout<platform::ATA_PASS_THROUGH_EX>(r.input);
        if (platform::FromTaskFiles(head.PreviousTaskFile, head.CurrentTaskFile).command ==
            platform::kAtaCommandSecurityEraseUnit) {
          std::unique_lock lock(mutex_);
          held_ = true;
          changed_.wait(lock, [this] { return released_; });
        }
      }
      return inner(r);
    };
  }
  bool Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// Ticks the countdown's timer at once instead of waiting for its second.
void TickCountdown(TFmMain* m) {
  auto* timer = m->findChild<QTimer*>(QStringLiteral("EraseCountdown"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
}

// The tab comes after the program's three; it lists every method the drive
// knows of with what it reaches, its category and the drive's estimate, the
// unavailable ones with why, or says why there is none.
TEST_F(DriveEraseWindowTest, TheTabListsTheDrivesMethodsOrSaysWhyThereAreNone) {
  AcceptedBefore();
  for (const int row : {0, 1}) {
    SCOPED_TRACE(row);
    UiScript script;
    ChooseWithKeyboard(script, row);
    AfterMethods(script, [row](TFmMain* m) {
      // After the drive's erase comes the surface scan, whose tab only reads.
      EXPECT_EQ(m->pages->count(), 5);
      EXPECT_EQ(m->pages->tabText(3), QStringLiteral("Стирание накопителем"));
      EXPECT_EQ(m->pages->tabText(4), QStringLiteral("Проверка поверхности"));
      EXPECT_EQ(m->pages->widget(3), m->DriveErase);
      EXPECT_EQ(m->pages->widget(1), m->TabSheet1);
      const DriveEraseTab* p = m->DriveErase;
      if (row == 0) {
        EXPECT_EQ(Items(p), (QStringList{MethodTitle(EraseMethod::NvmeSanitizeBlock),
                                         MethodTitle(EraseMethod::NvmeFormatUserData)}));
        EXPECT_EQ(p->twMethods->currentItem()->text(0), MethodTitle(EraseMethod::NvmeSanitizeBlock));
        EXPECT_TRUE(p->btEraseDrive->isEnabled());
        EXPECT_TRUE(p->lbMethodDetails->text().contains(erase::MethodReach(EraseMethod::NvmeSanitizeBlock)))
            << p->lbMethodDetails->text().toStdString();
        EXPECT_TRUE(p->lbMethodDetails->text().contains(QStringLiteral("Purge")));
        // The unavailable methods are shown with why, and cannot be chosen.
        for (int i = 0; i < p->twMethods->topLevelItemCount(); ++i) {
          const QTreeWidgetItem* r = p->twMethods->topLevelItem(i);
          if (r->flags().testFlag(Qt::ItemIsEnabled)) continue;
          EXPECT_TRUE(r->text(3).startsWith(QStringLiteral("недоступен: "))) << r->text(3).toStdString();
          EXPECT_GT(r->text(3).size(), 12);
        }
      } else {
        EXPECT_TRUE(Items(p).isEmpty());
        EXPECT_FALSE(p->btEraseDrive->isEnabled());
        EXPECT_FALSE(p->lbMethodDetails->text().isEmpty());
        EXPECT_EQ(p->btEraseDrive->toolTip(), p->lbMethodDetails->text());
      }
      // The format tab keeps its controls and texts, and nothing of the drive's erase.
      EXPECT_EQ(m->btRunBenchmarks->text(), QStringLiteral("Форматировать это устройство"));
      EXPECT_EQ(m->cbVerify->text(), QStringLiteral("Проверить после очистки"));
      EXPECT_FALSE(m->TabSheet1->isAncestorOf(p->btEraseDrive));
      m->close();
    });
    EXPECT_EQ(Run(script), 0);
  }
}

TEST_F(DriveEraseWindowTest, AConfirmedEraseRunsToCompletedWithItsProgressShown) {
  AcceptedBefore();
  UiScript script;
  StartErase(script);
  QList<int> bar;
  QStringList percents;
  QList<double> graphedWhenTheBarMoved;  // the latest point of the graph as the bar moves
  bool controlsOffWhileRunning = true;
  script.OnWindow("EraseConfirmBox", [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    const QString text = box->text();
    EXPECT_TRUE(text.contains(MethodTitle(EraseMethod::NvmeSanitizeBlock))) << text.toStdString();
    EXPECT_TRUE(text.contains(erase::MethodReach(EraseMethod::NvmeSanitizeBlock))) << text.toStdString();
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(ErasingCommands(), 0);
    TFmMain* m = Main();
    QObject::connect(m->DriveErase->pbErase, &QProgressBar::valueChanged, m, [&, m](int value) {
      bar << value;
      percents << m->DriveErase->lbErasePercent->text();
      const auto& points = m->DriveErase->EraseGraph->Points();
      graphedWhenTheBarMoved << (points.empty() ? -1.0 : points.back().percent);
      controlsOffWhileRunning =
          controlsOffWhileRunning && !m->btRunBenchmarks->isEnabled() && !m->DriveErase->btEraseDrive->isEnabled() &&
          !m->DriveErase->twMethods->isEnabled() && !m->cbQuickWipe->isEnabled() && !m->btGetSmart->isEnabled() &&
          !m->btChooseAnother->isEnabled() && m->DriveErase->btEraseStop->isEnabled() && !m->btStop->isEnabled();
    });
    Click(Button(w, "btConfirmErase"));
  });
  script.Step(
      "the erase's end", [] { return !Main()->LastEraseOutcome.isEmpty(); },
      [&] {
        TFmMain* m = Main();
        EXPECT_EQ(m->LastEraseOutcome, QStringLiteral("completed"));
        EXPECT_EQ(ErasingCommands(), 1);
        EXPECT_TRUE(bar.contains(25) && bar.contains(50)) << bar.size();
        EXPECT_TRUE(percents.contains(QStringLiteral("25% завершено"))) << percents.join(' ').toStdString();
        // Each report reached the graph while the erase ran, before the bar showed it.
        for (qsizetype i = 0; i < bar.size(); ++i) EXPECT_EQ(std::floor(graphedWhenTheBarMoved[i]), bar[i]) << i;
        // 25 % a second, asked once a second, by the run's clock.
        const std::vector<erase::ProgressPoint> expected{{0, 0}, {1, 25}, {2, 50}, {3, 75}, {4, 100}};
        const auto& graphed = m->DriveErase->EraseGraph->Points();
        ASSERT_EQ(graphed.size(), expected.size());
        for (std::size_t i = 0; i < graphed.size(); ++i) {
          EXPECT_NEAR(graphed[i].seconds, expected[i].seconds, 0.01) << i;
          EXPECT_NEAR(graphed[i].percent, expected[i].percent, 0.01) << i;
        }
        EXPECT_TRUE(m->DriveErase->EraseGraph->Note().isEmpty());
        EXPECT_TRUE(controlsOffWhileRunning);
        EXPECT_EQ(m->DriveErase->pbErase->value(), 100);
        EXPECT_TRUE(m->DriveErase->lbEraseTime->text().startsWith(QStringLiteral("Прошло: ")))
            << m->DriveErase->lbEraseTime->text().toStdString();
        EXPECT_TRUE(
            m->DriveErase->lbEraseResult->text().startsWith(QStringLiteral("Стирание средствами накопителя завершено")))
            << m->DriveErase->lbEraseResult->text().toStdString();
        EXPECT_TRUE(m->btRunBenchmarks->isEnabled());
        EXPECT_TRUE(m->DriveErase->btEraseDrive->isEnabled());
        EXPECT_FALSE(m->btStop->isEnabled());
        // The focus is back on the button the erase was started with, not on the format tab.
        EXPECT_EQ(m->focusWidget(), m->DriveErase->btEraseDrive);
        // The method chosen stays chosen.
        EXPECT_EQ(m->DriveErase->ChosenMethod(), EraseMethod::NvmeSanitizeBlock);
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

// After the drive's own erase «Сохранить сертификат…» offers that erase's
// certificate, whatever its kind, and its reports are signed as the console's are.
TEST_F(DriveEraseWindowTest, TheCertificateAfterAnEraseIsThatErasesAndItsReportIsSigned) {
  AcceptedBefore();
  struct Case {
    int row;
    EraseMethod method;
  };
  const QDir reports(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/bramlex/reports"));
  int n = 0;
  for (const Case c : {Case{0, EraseMethod::NvmeSanitizeBlock}, Case{2, EraseMethod::AtaSecurityErase}}) {
    SCOPED_TRACE(c.row);
    LoadMachineFile();
    const QString pdf = reports.filePath(QStringLiteral("erase-%1.pdf").arg(++n));
    UiScript script;
    ChooseWithKeyboard(script, c.row);
    AfterMethods(script, [](TFmMain* m) {
      m->pages->setCurrentWidget(m->DriveErase);
      EXPECT_FALSE(m->DriveErase->btSaveEraseCertificate->isEnabled());
      Click(m->DriveErase->btEraseDrive);
    });
    script.OnWindow("EraseConfirmBox", [](QWidget* w) { Click(Button(w, "btConfirmErase")); });
    script.Step(
        "the erase's end", [] { return !Main()->LastEraseOutcome.isEmpty(); },
        [&] {
          TFmMain* m = Main();
          EXPECT_EQ(m->LastEraseOutcome, QStringLiteral("completed"));
          EXPECT_TRUE(m->DriveErase->btSaveEraseCertificate->isEnabled());
          // The format tab's button is the format runs' own.
          EXPECT_FALSE(m->btSaveCertificate->isEnabled());
          EXPECT_TRUE(m->SaveEraseCertificateTo(pdf));
          m->close();
        });
    EXPECT_EQ(Run(script), 0);
    const QStringList saved = reports.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time);
    ASSERT_EQ(saved.size(), n);
    EXPECT_TRUE(QFile::exists(reports.filePath(saved.first()) + QStringLiteral(".sig"))) << saved.first().toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!text.waitForFinished(60000) || text.exitCode() != 0) continue;  // without poppler-utils, the PDF itself
    const QString page = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    EXPECT_TRUE(page.contains(erase::MethodKey(c.method))) << page.toStdString();
    EXPECT_TRUE(page.contains(saved.first())) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("zero-fill"))) << page.toStdString();
    // The sanitize's progress as a second page; SECURITY ERASE reports none.
    EXPECT_EQ(page.contains(certificate::kProgressGraphTitle), c.method == EraseMethod::NvmeSanitizeBlock)
        << page.toStdString();
  }
}

// «Отмена» clicked, and Enter, which presses the default button.
TEST_F(DriveEraseWindowTest, DecliningSendsNothing) {
  AcceptedBefore();
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter);
    LoadMachineFile();
    UiScript script;
    StartErase(script);
    QStringList logBefore;
    script.OnWindow("EraseConfirmBox", [enter, &logBefore](QWidget* w) {
      logBefore = Main()->Log_BenchMark->Lines();
      if (enter) {
        Key(w, Qt::Key_Return);
      } else {
        Click(Button(w, "btCancelErase"));
      }
    });
    script.Step(
        "the erase declined", [] { return !Main()->LastEraseOutcome.isEmpty(); },
        [&] {
          TFmMain* m = Main();
          EXPECT_EQ(m->LastEraseOutcome, QStringLiteral("declined"));
          EXPECT_EQ(ErasingCommands(), 0);
          EXPECT_EQ(m->DriveErase->pbErase->value(), 0);
          // Nothing is told, logged or saved: the tab and the disk are as they were.
          EXPECT_EQ(m->DriveErase->lbEraseResult->text(), QString());
          EXPECT_EQ(m->Log_BenchMark->Lines(), logBefore);
          EXPECT_TRUE(m->DriveErase->btEraseDrive->isEnabled());
          m->close();
        });
    EXPECT_EQ(Run(script), 0);
    const QDir reports(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/bramlex/reports"));
    EXPECT_TRUE(reports.entryList(QDir::Files).isEmpty()) << reports.entryList(QDir::Files).join(' ').toStdString();
  }
}

// A disk whose volume a program holds is refused before anything is sent; the
// box and the red line name the volume and who holds it.
TEST_F(DriveEraseWindowTest, ARefusalNamesTheBusyVolumeAndWhoHoldsIt) {
  AcceptedBefore();
  QFile file(QStringLiteral(BRAMLEX_WINDOW_FIXTURES "/erase-machine.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  Json doc = ParseJson(file.readAll());
  doc["volumes"] =
      Json::array({{{"name", "F:"},
                    {"drive", 0},
                    {"partition", 1},
                    {"users", Json::array({{{"processId", 4242}, {"name", "rsync"}, {"use", "/mnt/f/a"}}})}}});
  machine_ = platform::sim::LoadSimMachineFromJson(QByteArray::fromStdString(doc.dump()));
  UseMachineClock();
  const QString who = QStringLiteral("том F: занят (процесс 4242 (rsync): /mnt/f/a)");
  UiScript script;
  StartErase(script);
  script.OnWindow("EraseConfirmBox", [](QWidget* w) { Click(Button(w, "btConfirmErase")); });
  script.OnWindow("EraseRefusedBox", [&](QWidget* w) {
    const QString text = qobject_cast<QMessageBox*>(w)->informativeText();
    EXPECT_TRUE(text.contains(who)) << text.toStdString();
    EXPECT_TRUE(Main()->DriveErase->lbEraseResult->text().contains(who))
        << Main()->DriveErase->lbEraseResult->text().toStdString();
    EXPECT_TRUE(Main()->DriveErase->pbErase->property("failed").toBool());
    Press(w, QMessageBox::Ok);
  });
  script.Step(
      "the erase refused", [] { return !Main()->LastEraseOutcome.isEmpty(); },
      [this] {
        EXPECT_EQ(Main()->LastEraseOutcome, QStringLiteral("refused"));
        EXPECT_EQ(ErasingCommands(), 0);
        Main()->close();
      });
  EXPECT_EQ(Run(script), 0);
}

// The stop button explains that the drive goes on; watching on ends in success,
// leaving it says the drive erases on by itself.
TEST_F(DriveEraseWindowTest, StopExplainsThatTheDriveGoesOnAndOffersToKeepWatching) {
  AcceptedBefore();
  for (const bool keepWatching : {true, false}) {
    SCOPED_TRACE(keepWatching);
    LoadMachineFile();
    UiScript script;
    StartErase(script);
    bool stopped = false;
    script.OnWindow("EraseConfirmBox", [&](QWidget* w) {
      TFmMain* m = Main();
      QObject::connect(m->DriveErase->pbErase, &QProgressBar::valueChanged, m, [&stopped, m](int value) {
        if (value <= 0 || value >= 100 || stopped) return;
        stopped = true;
        Click(m->DriveErase->btEraseStop);
      });
      Click(Button(w, "btConfirmErase"));
    });
    script.OnWindow("EraseStopBox", [keepWatching](QWidget* w) {
      const QString text = qobject_cast<QMessageBox*>(w)->text();
      EXPECT_TRUE(text.contains(QStringLiteral("Очистку нельзя остановить"))) << text.toStdString();
      EXPECT_TRUE(text.contains(QStringLiteral("накопитель продолжает её сам"))) << text.toStdString();
      EXPECT_EQ(qobject_cast<QMessageBox*>(w)->defaultButton()->objectName(), QStringLiteral("btKeepWatching"));
      Click(Button(w, keepWatching ? "btKeepWatching" : "btStopWatching"));
    });
    script.Step(
        "the erase's end", [] { return !Main()->LastEraseOutcome.isEmpty(); },
        [keepWatching] {
          TFmMain* m = Main();
          EXPECT_EQ(m->LastEraseOutcome, keepWatching ? QStringLiteral("completed") : QStringLiteral("unfinished"));
          if (!keepWatching) {
            EXPECT_TRUE(
                m->DriveErase->lbEraseResult->text().contains(QStringLiteral("накопитель продолжает очистку сам")))
                << m->DriveErase->lbEraseResult->text().toStdString();
          }
          m->close();
        });
    EXPECT_EQ(Run(script), 0);
    EXPECT_TRUE(stopped);
  }
}

// Every device request and every wait of the erase is made on the request
// thread: the window's own thread only shows and answers.
TEST_F(DriveEraseWindowTest, TheErasesRequestsAndWaitsAreMadeOffTheWindowsThread) {
  AcceptedBefore();
  const std::thread::id windowThread = std::this_thread::get_id();
  std::mutex mutex;
  bool watching = false;
  QStringList onWindowThread;
  int waitsElsewhere = 0;
  machine_->onRequest = [&](const char* call) {
    std::lock_guard lock(mutex);
    if (!watching) return;
    if (std::this_thread::get_id() == windowThread) {
      onWindowThread << QString::fromLatin1(call);
    } else if (QLatin1String(call) == QLatin1String("Sleep")) {
      ++waitsElsewhere;
    }
  };
  const auto watch = [&](bool on) {
    std::lock_guard lock(mutex);
    watching = on;
  };
  UiScript script;
  ChooseWithKeyboard(script, 0);
  AfterMethods(script, [&](TFmMain* m) {
    m->pages->setCurrentWidget(m->DriveErase);
    ChooseMethod(m->DriveErase, 0);
    watch(true);
    Click(m->DriveErase->btEraseDrive);
    watch(false);
  });
  script.OnWindow("EraseConfirmBox", [](QWidget* w) { Click(Button(w, "btConfirmErase")); });
  script.Step(
      "the erase's end", [] { return !Main()->LastEraseOutcome.isEmpty(); },
      [&] {
        EXPECT_EQ(Main()->LastEraseOutcome, QStringLiteral("completed"));
        {
          std::lock_guard lock(mutex);
          EXPECT_TRUE(onWindowThread.isEmpty()) << onWindowThread.join(' ').toStdString();
          EXPECT_GE(waitsElsewhere, 3);
        }
        Main()->close();
      });
  EXPECT_EQ(Run(script), 0);
}

// SECURITY ERASE UNIT reports nothing until it ends: the window counts the
// drive's estimate down by the run's clock while the command is under way.
TEST_F(DriveEraseWindowTest, SecurityEraseShowsTheDrivesEstimateCountingDown) {
  AcceptedBefore();
  EraseUnitHold hold(*machine_->Drive(2));
  UiScript script;
  ChooseWithKeyboard(script, 2);
  AfterMethods(script, [](TFmMain* m) {
    EXPECT_EQ(Items(m->DriveErase), QStringList{MethodTitle(EraseMethod::AtaSecurityErase)});
    m->pages->setCurrentWidget(m->DriveErase);
    Click(m->DriveErase->btEraseDrive);
  });
  script.OnWindow("EraseConfirmBox", [](QWidget* w) { Click(Button(w, "btConfirmErase")); });
  script.Step(
      "the erase command under way", [&] { return hold.Held(); },
      [&] {
        TFmMain* m = Main();
        const QString estimate = QStringLiteral(" (оценка накопителя)");
        EXPECT_EQ(m->DriveErase->lbEraseTime->text(),
                  QStringLiteral("Прошло: 0:00:00   Осталось ≈ 0:04:00") + estimate);
        EXPECT_EQ(m->DriveErase->lbErasePhase->text(), QStringLiteral("Стирание накопителем…"));
        EXPECT_EQ(m->DriveErase->lbErasePercent->text(), QString());
        // No progress to draw: the graph says so and makes none up.
        EXPECT_EQ(m->DriveErase->EraseGraph->Note(), kNoDriveProgressNote);
        EXPECT_TRUE(m->DriveErase->EraseGraph->Points().empty());
        machine_->clockMs += 90'000;
        TickCountdown(m);
        EXPECT_EQ(m->DriveErase->lbEraseTime->text(),
                  QStringLiteral("Прошло: 0:01:30   Осталось ≈ 0:02:30") + estimate);
        machine_->clockMs += 200'000;
        TickCountdown(m);
        EXPECT_EQ(m->DriveErase->lbEraseTime->text(),
                  QStringLiteral("Прошло: 0:04:50   Осталось ≈ 0:00:00") + estimate);
        // Stop cannot reach a drive busy with its command: the window says so and waits.
        Click(m->DriveErase->btEraseStop);
        hold.Release();
      });
  script.OnWindow("EraseStopBox", [](QWidget* w) {
    const QString text = qobject_cast<QMessageBox*>(w)->text();
    EXPECT_TRUE(text.contains(QStringLiteral("Стирание нельзя остановить"))) << text.toStdString();
    Press(w, QMessageBox::Ok);
  });
  script.Step(
      "the erase's end", [] { return !Main()->LastEraseOutcome.isEmpty(); },
      [] {
        TFmMain* m = Main();
        EXPECT_EQ(m->LastEraseOutcome, QStringLiteral("completed"));
        EXPECT_EQ(m->DriveErase->pbErase->value(), 100);
        // The erase took the drive its four minutes after the 4:50 waited: the time is the run's, the estimate gone.
        EXPECT_EQ(m->DriveErase->lbEraseTime->text(), QStringLiteral("Прошло: 0:08:50"))
            << m->DriveErase->lbEraseTime->text().toStdString();
        EXPECT_EQ(m->findChild<QTimer*>(QStringLiteral("EraseCountdown")), nullptr);
        EXPECT_TRUE(m->DriveErase->lbEraseResult->text().startsWith(
            QStringLiteral("Стирание средствами накопителя завершено (") + MethodTitle(EraseMethod::AtaSecurityErase)))
            << m->DriveErase->lbEraseResult->text().toStdString();
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

// An erase that outlasts its timeout ends the countdown with the time it took and the reason.
TEST_F(DriveEraseWindowTest, SecurityEraseThatTimesOutEndsTheCountdownWithTheReason) {
  AcceptedBefore();
  LoadWithAtaSecurity({{"eraseTakesMinutes", 60}});
  UiScript script;
  ChooseWithKeyboard(script, 2);
  AfterMethods(script, [](TFmMain* m) {
    m->pages->setCurrentWidget(m->DriveErase);
    Click(m->DriveErase->btEraseDrive);
  });
  script.OnWindow("EraseConfirmBox", [](QWidget* w) { Click(Button(w, "btConfirmErase")); });
  script.Step(
      "the erase's end", [] { return !Main()->LastEraseOutcome.isEmpty(); },
      [] {
        TFmMain* m = Main();
        EXPECT_EQ(m->LastEraseOutcome, QStringLiteral("failed"));
        // Four minutes, half again and ten minutes of margin: the request gave up after 16 minutes.
        EXPECT_EQ(m->DriveErase->lbEraseTime->text(), QStringLiteral("Прошло: 0:16:00"))
            << m->DriveErase->lbEraseTime->text().toStdString();
        EXPECT_EQ(m->findChild<QTimer*>(QStringLiteral("EraseCountdown")), nullptr);
        EXPECT_TRUE(m->DriveErase->lbEraseResult->text().contains(QStringLiteral("не закончил стирание за 0:16:00")))
            << m->DriveErase->lbEraseResult->text().toStdString();
        EXPECT_NE(m->DriveErase->pbErase->value(), 100);
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

// The full read-back is offered only where the method's result is known (the
// enhanced erase writes the maker's pattern), and a ticked one reads the whole disk.
TEST_F(DriveEraseWindowTest, TheFullCheckIsOfferedOnlyWhereTheResultIsKnownAndReadsTheWholeDisk) {
  AcceptedBefore();
  LoadWithAtaSecurity({{"enhanced", true}});
  UiScript script;
  ChooseWithKeyboard(script, 2);
  AfterMethods(script, [](TFmMain* m) {
    DriveEraseTab* p = m->DriveErase;
    m->pages->setCurrentWidget(p);
    ASSERT_EQ(Items(p), (QStringList{MethodTitle(EraseMethod::AtaSecurityEraseEnhanced),
                                     MethodTitle(EraseMethod::AtaSecurityErase)}));
    ChooseMethod(p, 0);
    EXPECT_FALSE(p->cbEraseFullCheck->isEnabled());
    EXPECT_TRUE(p->cbEraseFullCheck->toolTip().contains(QStringLiteral("шаблон изготовителя")))
        << p->cbEraseFullCheck->toolTip().toStdString();
    ChooseMethod(p, 1);
    EXPECT_TRUE(p->cbEraseFullCheck->isEnabled());
    Click(p->cbEraseFullCheck);
    ASSERT_TRUE(p->cbEraseFullCheck->isChecked());
    Click(p->btEraseDrive);
  });
  script.OnWindow("EraseConfirmBox", [](QWidget* w) {
    const QString text = qobject_cast<QMessageBox*>(w)->text();
    EXPECT_TRUE(text.contains(QStringLiteral("прочитает все секторы"))) << text.toStdString();
    Click(Button(w, "btConfirmErase"));
  });
  script.Step(
      "the erase's end", [] { return !Main()->LastEraseOutcome.isEmpty(); },
      [] {
        TFmMain* m = Main();
        EXPECT_EQ(m->LastEraseOutcome, QStringLiteral("completed"));
        EXPECT_TRUE(m->DriveErase->lbEraseResult->text().contains(QStringLiteral("полная проверка пройдены")))
            << m->DriveErase->lbEraseResult->text().toStdString();
        const QStringList log = m->Log_BenchMark->Lines();
        EXPECT_TRUE(log.filter(QStringLiteral("Проверка: все 131,072 секторов содержат нули.")).size() == 1)
            << log.join('\n').toStdString();
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

}  // namespace
}  // namespace bramlex::app::testing
