// The self-test controls of the S.M.A.R.T. tab on the simulated machine's
// drive 0, whose READ DATA says it runs self-tests.
#include <QProgressBar>

#include "program_fixture.h"

namespace bramlex::app::testing {
namespace {

TEST_F(ProgramTest, ASelfTestShowsItsProgressAndEndsInTheSmartText) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  QList<int> progress;
  AfterStartup(script, [&progress](TFmMain* m) {
    m->pages->setCurrentWidget(m->TabSheet2);
    QObject::connect(m->SelfTests->pbSelfTest, &QProgressBar::valueChanged, m,
                     [&progress](int value) { progress << value; });
    Click(m->SelfTests->btShortTest);
    EXPECT_TRUE(m->Log_Smart->Lines().last().startsWith(QStringLiteral("Самопроверка запущена: короткая.")))
        << m->Log_Smart->Lines().join('\n').toStdString();
    EXPECT_FALSE(m->SelfTests->btShortTest->isEnabled());
    EXPECT_TRUE(m->SelfTests->btAbortTest->isEnabled());
  });
  script.Step(
      "the self-test's end",
      [] {
        const QStringList lines = Main()->Log_Smart->Lines();
        return !lines.isEmpty() && lines.last().startsWith(QStringLiteral("Последняя самопроверка"));
      },
      [&progress] {
        TFmMain* m = Main();
        EXPECT_EQ(m->Log_Smart->Lines().last(),
                  QStringLiteral("Последняя самопроверка (короткая): завершена без ошибок, при 1 ч. работы."));
        EXPECT_TRUE(progress.contains(60)) << progress.size();
        EXPECT_EQ(m->SelfTests->pbSelfTest->value(), 100);
        EXPECT_TRUE(m->SelfTests->btShortTest->isEnabled());
        EXPECT_FALSE(m->SelfTests->btAbortTest->isEnabled());
        // The S.M.A.R.T. report now shows the test in the drive's log.
        Click(m->btGetSmart);
        EXPECT_TRUE(m->Log_Smart->Lines().contains(QStringLiteral("Журнал самопроверок:")));
        m->close();
      });
  EXPECT_EQ(Run(script), 0);
}

}  // namespace
}  // namespace bramlex::app::testing
