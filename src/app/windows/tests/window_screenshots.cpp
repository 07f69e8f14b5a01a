// Grabs every window of the program to PNG files, for a person to look at:
// run it through scripts/screenshots.sh (under Xvfb, with the desktop's fonts).
// It goes through the program with the keyboard where a user would.
// Usage: window_screenshots <machine.json> <output folder>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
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

void SavePixmap(const QPixmap& pixmap, const QString& name) {
  const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
  pixmap.save(path);
  std::printf("%s\n", qPrintable(path));
}

void Save(QWidget* w, const QString& name) { SavePixmap(w->grab(), name); }

// The whole screen: where the window stands, and its tooltips.
void SaveScreen(const QString& name) {
  QApplication::processEvents();
  SavePixmap(QGuiApplication::primaryScreen()->grabWindow(0), name);
}

void KeyToFocus(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr) QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
}

void ShowToolTipAt(QWidget* widget, QPoint pos) {
  QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
  QApplication::sendEvent(widget, &help);
}

// Without a window manager nobody gives a window the focus back when a dialog has closed.
void Activate(QWidget* window) {
  window->activateWindow();
  QTest::qWaitForWindowActive(window);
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
  auto machine = bramlex::platform::sim::LoadSimMachineFromFile(QString::fromLocal8Bit(argv[1]));

  UiScript script;
  script.OnWindow("fmLicenseAgreement", [](QWidget* w) {
    Save(w, "terms");
    KeyToFocus(Qt::Key_Tab);  // from the text to «Согласен»
    Save(w, "terms-accept-focused");
    KeyToFocus(Qt::Key_Return);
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
    QTreeWidget* list = c->DriveList;
    const QRect busCell = list->visualRect(list->model()->index(1, 0));
    ShowToolTipAt(list->viewport(), busCell.center());
    SaveScreen("chooser-screen-tooltip");
    KeyToFocus(Qt::Key_Up);
    KeyToFocus(Qt::Key_Return);  // the 65,534-sector stick: refused
  });
  script.OnWindow("TooSmallBox", [](QWidget* w) {
    Save(w, "chooser-refusal");
    KeyToFocus(Qt::Key_Return);
  });
  script.Step(
      "chooser again", [] { return IsModal("FmChoose"); },
      [] {
        KeyToFocus(Qt::Key_Up);
        KeyToFocus(Qt::Key_Return);
      });
  script.Step(
      "details", [] { return Main() != nullptr && !Main()->Log_Details->Lines().isEmpty(); },
      [] {
        TFmMain* m = Main();
        Activate(m);
        Save(m, "main-details");
        ShowToolTipAt(m->StatusBar->Panel(1), QPoint(20, 5));
        SaveScreen("main-screen-status-tooltip");
        m->pages->tabBar()->setFocus(Qt::TabFocusReason);
        Save(m, "main-tabs-focused");
        KeyToFocus(Qt::Key_Right);
        KeyToFocus(Qt::Key_Right);
        Save(m, "main-smart-idle");
        KeyToFocus(Qt::Key_Return);  // the S.M.A.R.T. tab's default button
        Save(m, "main-smart");
        KeyToFocus(Qt::Key_Left);
        m->cbQuickWipe->setChecked(true);
        m->btRunBenchmarks->setFocus(Qt::TabFocusReason);
        Save(m, "main-format-idle");
        QObject::connect(m->pbCurrentTask, &QProgressBar::valueChanged, m, [m](int value) {
          static bool saved = false;
          if (value < 50 || saved) return;
          saved = true;
          Save(m, "main-format-running");
          QMetaObject::invokeMethod(m, &QWidget::close, Qt::QueuedConnection);
        });
        KeyToFocus(Qt::Key_Return);  // asks; Enter there answers Cancel
        Activate(m);
        m->btRunBenchmarks->setFocus(Qt::TabFocusReason);
        KeyToFocus(Qt::Key_Return);  // asks again; answered Yes below
        Save(m, "main-format-done");
        m->resize(m->minimumSize());
        Save(m, "main-format-smallest");
        m->close();
      });
  script.OnWindow("TaskDialog", [](QWidget* w) {
    Save(w, "format-question");
    KeyToFocus(Qt::Key_Return);
  });
  script.OnWindow("TaskDialog", [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
  script.OnWindow("AbortQuestion", [](QWidget* w) {
    Save(w, "close-question");
    KeyToFocus(Qt::Key_Return);  // No: the run goes on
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
