// Grabs every window of the program to PNG files, for a person to look at:
// run it through scripts/screenshots.sh (under Xvfb, with the desktop's fonts).
// Usage: window_screenshots <machine.json> <output folder>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

#include "app/program.h"
#include "app/windows/chooser_window.h"
#include "app/windows/main_window.h"
#include "app/windows/terms_window.h"
#include "platform/sim/sim_fixture.h"
#include "ui_script.h"

using namespace bramlex::app;
using namespace bramlex::app::testing;

namespace {

QString g_out;

void Save(QWidget* w, const QString& name) {
  const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
  w->grab().save(path);
  std::printf("%s\n", qPrintable(path));
}

TFmMain* Main() { return dynamic_cast<TFmMain*>(VisibleWindow("FmMain")); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_screenshots <machine.json> <output folder>\n");
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(g_out);
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  qputenv("XDG_STATE_HOME", data.path().toLocal8Bit());
  auto machine = bramlex::platform::sim::LoadSimMachineFromFile(QString::fromLocal8Bit(argv[1]));

  UiScript script;
  script.OnWindow("fmLicenseAgreement", [](QWidget* w) {
    Save(w, "terms");
    dynamic_cast<TfmLicenseAgreement*>(w)->Button1->click();
  });
  script.Step(
      "modal debug window", [] { return IsModal("FmDebug"); },
      [] {
        Save(VisibleWindow("FmDebug"), "debug");
        VisibleWindow("FmDebug")->close();
      });
  script.OnWindow("FmChoose", [](QWidget* w) {
    Save(w, "chooser");
    auto* c = dynamic_cast<TFmChoose*>(w);
    c->DriveList->setCurrentItem(c->DriveList->topLevelItem(1));
    c->btContinue->click();
  });
  script.OnWindow("TooSmallBox", [](QWidget* w) {
    Save(w, "chooser-refusal");
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  script.Step(
      "chooser again", [] { return IsModal("FmChoose"); },
      [] {
        auto* c = dynamic_cast<TFmChoose*>(VisibleWindow("FmChoose"));
        c->DriveList->setCurrentItem(c->DriveList->topLevelItem(0));
        c->btContinue->click();
      });
  script.Step(
      "details", [] { return Main() != nullptr && !Main()->Log_Details->Lines().isEmpty(); },
      [] {
        TFmMain* m = Main();
        Save(m, "main-details");
        m->pages->setCurrentWidget(m->TabSheet2);
        m->btGetSmart->click();
        Save(m, "main-smart");
        m->pages->setCurrentWidget(m->TabSheet1);
        m->cbQuickWipe->setChecked(true);
        Save(m, "main-format-idle");
        QObject::connect(m->pbCurrentTask, &QProgressBar::valueChanged, m, [m](int value) {
          static bool saved = false;
          if (value < 50 || saved) return;
          saved = true;
          Save(m, "main-format-running");
        });
        m->btRunBenchmarks->click();
        Save(m, "main-format-done");
        m->resize(m->minimumSize());
        Save(m, "main-format-smallest");
        m->close();
      });
  script.OnWindow("TaskDialog", [](QWidget* w) {
    Save(w, "format-question");
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
  });

  ProgramOptions options;
  options.platform = machine.get();
  const int code = RunProgram({QStringLiteral("bramlex"), QStringLiteral("--debug")}, options);
  if (!script.Done()) {
    std::fprintf(stderr, "stopped before: %s\n", qPrintable(script.Pending()));
    return 1;
  }
  return code;
}
