// The drive's own erase on the format tab, on the simulated machine of
// fixtures/erase-machine.json: drive 0 "SIM ERASE NVME" offers Sanitize block
// erase and Format NVM with user data erase; drive 1 "SIM PLAIN DISK" offers none.
#include <QComboBox>
#include <QMessageBox>
#include <QProgressBar>

#include "erase/erase_method.h"
#include "platform/erase_structs.h"
#include "program_fixture.h"

namespace bramlex::app::testing {
namespace {

using erase::EraseMethod;
using erase::MethodTitle;

class DriveEraseWindowTest : public ProgramTest {
 public:
  void SetUp() override {
    ProgramTest::SetUp();
    LoadMachineFile();
  }
  void LoadMachineFile() {
    machine_ = platform::sim::LoadSimMachineFromFile(QStringLiteral(BRAMLEX_WINDOW_FIXTURES "/erase-machine.json"));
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
      m->pages->setCurrentWidget(m->TabSheet1);
      m->DriveErase->cbEraseMethod->setCurrentIndex(0);
      Click(m->DriveErase->btEraseDrive);
    });
  }

  // Waits until the chosen disk's methods are listed (the choice then has its tooltip).
  static void AfterMethods(UiScript& script, std::function<void(TFmMain*)> act) {
    script.Step(
        "the erase methods",
        [] { return Main() != nullptr && !Main()->DriveErase->cbEraseMethod->toolTip().isEmpty(); },
        [act] { act(Main()); });
  }

  static QPushButton* Button(QWidget* box, const char* name) { return box->findChild<QPushButton*>(name); }
};

QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

TEST_F(DriveEraseWindowTest, TheChoiceListsTheDrivesMethodsOrSaysWhyThereAreNone) {
  AcceptedBefore();
  for (const int row : {0, 1}) {
    SCOPED_TRACE(row);
    UiScript script;
    ChooseWithKeyboard(script, row);
    AfterMethods(script, [row](TFmMain* m) {
      const DriveErasePanel* p = m->DriveErase;
      if (row == 0) {
        EXPECT_EQ(Items(p->cbEraseMethod), (QStringList{MethodTitle(EraseMethod::NvmeSanitizeBlock),
                                                        MethodTitle(EraseMethod::NvmeFormatUserData)}));
        EXPECT_TRUE(p->cbEraseMethod->isEnabled());
        EXPECT_TRUE(p->btEraseDrive->isEnabled());
        EXPECT_EQ(p->btEraseDrive->toolTip(), QString());
      } else {
        EXPECT_EQ(p->cbEraseMethod->count(), 0);
        EXPECT_FALSE(p->cbEraseMethod->isEnabled());
        EXPECT_FALSE(p->btEraseDrive->isEnabled());
        EXPECT_FALSE(p->cbEraseMethod->toolTip().isEmpty());
        EXPECT_EQ(p->btEraseDrive->toolTip(), p->cbEraseMethod->toolTip());
      }
      // The format controls keep their texts.
      EXPECT_EQ(m->btRunBenchmarks->text(), QStringLiteral("Форматировать это устройство"));
      EXPECT_EQ(m->cbVerify->text(), QStringLiteral("Проверить после очистки"));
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
  bool controlsOffWhileRunning = true;
  script.OnWindow("EraseConfirmBox", [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    const QString text = box->text();
    EXPECT_TRUE(text.contains(MethodTitle(EraseMethod::NvmeSanitizeBlock))) << text.toStdString();
    EXPECT_TRUE(text.contains(erase::MethodReach(EraseMethod::NvmeSanitizeBlock))) << text.toStdString();
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(ErasingCommands(), 0);
    TFmMain* m = Main();
    QObject::connect(m->pbCurrentTask, &QProgressBar::valueChanged, m, [&, m](int value) {
      bar << value;
      percents << m->lbCurrentPercent->text();
      controlsOffWhileRunning = controlsOffWhileRunning && !m->btRunBenchmarks->isEnabled() &&
                                !m->DriveErase->isEnabled() && !m->cbQuickWipe->isEnabled() &&
                                !m->btGetSmart->isEnabled() && m->btStop->isEnabled();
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
        EXPECT_TRUE(percents.contains(QStringLiteral("25,0%"))) << percents.join(' ').toStdString();
        EXPECT_TRUE(controlsOffWhileRunning);
        EXPECT_EQ(m->pbCurrentTask->value(), 100);
        EXPECT_TRUE(m->lbTime->text().startsWith(QStringLiteral("Прошло: "))) << m->lbTime->text().toStdString();
        EXPECT_TRUE(m->lbRunResult->text().startsWith(QStringLiteral("Стирание средствами накопителя завершено")))
            << m->lbRunResult->text().toStdString();
        EXPECT_TRUE(m->btRunBenchmarks->isEnabled());
        EXPECT_TRUE(m->DriveErase->btEraseDrive->isEnabled());
        EXPECT_FALSE(m->btStop->isEnabled());
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

// «Отмена» clicked, and Enter, which presses the default button.
TEST_F(DriveEraseWindowTest, DecliningSendsNothing) {
  AcceptedBefore();
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter);
    LoadMachineFile();
    UiScript script;
    StartErase(script);
    script.OnWindow("EraseConfirmBox", [enter](QWidget* w) {
      if (enter) {
        Key(w, Qt::Key_Return);
      } else {
        Click(Button(w, "btCancelErase"));
      }
    });
    script.Step(
        "the erase refused", [] { return !Main()->LastEraseOutcome.isEmpty(); },
        [this] {
          TFmMain* m = Main();
          EXPECT_EQ(m->LastEraseOutcome, QStringLiteral("refused"));
          EXPECT_EQ(ErasingCommands(), 0);
          EXPECT_EQ(m->pbCurrentTask->value(), 0);
          EXPECT_TRUE(m->DriveErase->btEraseDrive->isEnabled());
          m->close();
        });
    EXPECT_EQ(Run(script), 0);
  }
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
      QObject::connect(m->pbCurrentTask, &QProgressBar::valueChanged, m, [&stopped, m](int value) {
        if (value <= 0 || value >= 100 || stopped) return;
        stopped = true;
        Click(m->btStop);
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
            EXPECT_TRUE(m->lbRunResult->text().contains(QStringLiteral("накопитель продолжает очистку сам")))
                << m->lbRunResult->text().toStdString();
          }
          m->close();
        });
    EXPECT_EQ(Run(script), 0);
    EXPECT_TRUE(stopped);
  }
}

}  // namespace
}  // namespace bramlex::app::testing
