// Grabs every window of the program to PNG files, for a person to look at:
// run it through scripts/screenshots.sh (under Xvfb, with the desktop's fonts).
// It goes through the program with the keyboard where a user would.
// Usage: window_screenshots <machine.json> <output folder>
//        window_screenshots --outcomes <endings-machine.json> <output folder>
//        window_screenshots --scan <scan-machine.json> <output folder>
//        window_screenshots --erase <erase-machine.json> <output folder>
// The second form formats each disk of window-endings-machine.json in turn,
// through «Выбрать другой диск…», and grabs the format tab after each ending.
// The third grabs the erase tab before, during (a sanitize's progress, the
// countdown of SECURITY ERASE) and after each ending of a drive's own erase.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/windows/chooser_window.h"
#include "app/windows/main_window.h"
#include "app/windows/program.h"
#include "app/windows/station_config_dialog.h"
#include "app/windows/terms_window.h"
#include "common/json_document.h"
#include "erase/testing/recording_erase_view.h"
#include "platform/ata_command48.h"
#include "platform/erase_structs.h"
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

// Laid out first: a label changed at the end of a run gets its room only
// when the pending layout requests are handled.
void Save(QWidget* w, const QString& name) {
  SettleLayouts();
  SavePixmap(w->grab(), name);
}

// The whole screen: where the window stands, and its tooltips.
void SaveScreen(const QString& name) {
  QApplication::processEvents();
  SavePixmap(QGuiApplication::primaryScreen()->grabWindow(0), name);
}

// A key pressed in `window`: to the control that has its focus. Sent there
// directly, it arrives whether or not the window is active yet.
void KeyIn(QWidget* window, int key) {
  QWidget* focus = window->focusWidget();
  QTest::keyClick(focus != nullptr ? focus : window, static_cast<Qt::Key>(key));
}

void ShowToolTipAt(QWidget* widget, QPoint pos) {
  QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
  QApplication::sendEvent(widget, &help);
}

// Without a window manager nobody gives a window the focus back when a dialog has closed.
void Activate(QWidget* window) {
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window))
    std::fprintf(stderr, "%s never became active\n", qPrintable(window->objectName()));
}

TFmMain* Main() { return dynamic_cast<TFmMain*>(VisibleWindow("FmMain")); }

// The start-up has opened the chosen disk: its report is shown and its erase
// methods, read last, are listed. Before that the main window is already up
// and its buttons enabled.
bool StartupDiskOpen() {
  return Main() != nullptr && !Main()->Log_Details->Lines().isEmpty() &&
         !Main()->DriveErase->lbMethodDetails->text().isEmpty() && QApplication::activeModalWidget() == nullptr;
}

// One format run per ending, each on the disk of the endings machine that ends that way.
struct OutcomeRun {
  const char* name;
  int row;
  bool verify;
  bool stop;
};
constexpr OutcomeRun kOutcomeRuns[] = {
    {"completed", 0, true, false},
    {"completed-with-errors", 3, false, false},
    {"verification-failed", 4, true, false},
    {"cancelled", 0, false, true},
    {"aborted", 5, false, false},
    {"refused", 6, false, false},
};

// Chooses `row` in the chooser that is up: Up or Down from the preselected row, then Enter.
void ChooseRow(int row) {
  QWidget* chooser = VisibleWindow("FmChoose");
  auto* c = dynamic_cast<TFmChoose*>(chooser);
  for (int r = c->SelectedRow(); r > row; --r) KeyIn(chooser, Qt::Key_Up);
  for (int r = c->SelectedRow(); r < row; ++r) KeyIn(chooser, Qt::Key_Down);
  KeyIn(chooser, Qt::Key_Return);
}

// Where the runs of AddOutcomeSteps stand. A step may not go by the buttons
// alone: they are enabled again for a moment between the question and the run,
// and while the next disk is being opened.
struct OutcomeProgress {
  bool diskOpen = false;  // the disk of the next run is open, its erase methods listed
  bool runEnded = false;  // the last run has ended and its picture is saved
};
OutcomeProgress g_progress;

// The runs [first, end) of kOutcomeRuns, one disk after the other. The first
// disk is chosen in the chooser that comes next: at start-up, or after the
// steps before (which then set g_progress.diskOpen).
void AddOutcomeSteps(UiScript& script, size_t first, size_t end, bool atStartup) {
  script.OnWindow("FmChoose", [first](QWidget*) { ChooseRow(kOutcomeRuns[first].row); });
  if (atStartup) {
    script.Step("first disk open", StartupDiskOpen, [] { g_progress.diskOpen = true; });
  }
  for (size_t i = first; i < end; ++i) {
    const OutcomeRun run = kOutcomeRuns[i];
    script.Step(
        QStringLiteral("disk for ") + run.name,
        [] { return g_progress.diskOpen && QApplication::activeModalWidget() == nullptr; },
        [run] {
          g_progress = {};
          TFmMain* m = Main();
          Activate(m);
          m->pages->setCurrentWidget(m->TabSheet1);
          m->cbQuickWipe->setChecked(false);
          m->cbVerify->setChecked(run.verify);
          if (run.stop) {
            QObject::connect(m->pbCurrentTask, &QProgressBar::valueChanged, m, [m](int value) {
              if (value >= 30 && m->btStop->isEnabled() && !m->StopRequested()) {
                QMetaObject::invokeMethod(m->btStop, &QPushButton::click, Qt::QueuedConnection);
              }
            });
          }
          m->btRunBenchmarks->setFocus(Qt::TabFocusReason);
          KeyIn(m, Qt::Key_Return);  // returns once the run has ended and its boxes are answered
          QObject::disconnect(m->pbCurrentTask, &QProgressBar::valueChanged, m, nullptr);
          Save(m, QStringLiteral("format-") + run.name);
          g_progress.runEnded = true;
        });
    script.OnWindow("TaskDialog", [run](QWidget* w) {
      if (run.row == 0 && !run.stop) Save(w, "format-question-findings");
      qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
    });
    if (qstrcmp(run.name, "refused") == 0) {
      script.OnWindow("RunRefusedBox", [](QWidget* w) {
        Save(w, "format-refused-box");
        KeyIn(w, Qt::Key_Return);
      });
    }
    // The next disk, or the end.
    const bool last = i + 1 == end;
    script.Step(
        QStringLiteral("after ") + run.name,
        [] { return g_progress.runEnded && QApplication::activeModalWidget() == nullptr; },
        [last] {
          if (last) {
            Main()->close();
            return;
          }
          Main()->btChooseAnother->click();  // returns once the chosen disk is open
          g_progress.diskOpen = true;
        });
    if (!last) script.OnWindow("FmChoose", [next = kOutcomeRuns[i + 1]](QWidget*) { ChooseRow(next.row); });
  }
}

// The NVMe drive's question, with the drive's own erase advice in full.
void AddNvmeQuestionSteps(UiScript& script) {
  script.OnWindow("FmChoose", [](QWidget*) { ChooseRow(1); });
  script.Step("nvme details", StartupDiskOpen, [] {
    TFmMain* m = Main();
    Activate(m);
    m->pages->setCurrentWidget(m->TabSheet2);
    m->btGetSmart->click();
    Save(m, "main-smart-nvme");
    m->pages->setCurrentWidget(m->TabSheet1);
    m->btRunBenchmarks->setFocus(Qt::TabFocusReason);
    KeyIn(m, Qt::Key_Return);
    m->btChooseAnother->click();  // returns once the first disk of the endings is open
    g_progress.diskOpen = true;
  });
  script.OnWindow("TaskDialog", [](QWidget* w) {
    Save(w, "format-question-nvme");
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Cancel)->click();
  });
}

// The surface scan's tab before, during and after a scan of a disk with a
// slow region and unreadable sectors, then the format tab's speed graph of a
// full run over it (a region written slowly, a sector that cannot be
// written), timed by the simulated machine's clock.
void AddScanSteps(UiScript& script) {
  script.OnWindow("FmChoose", [](QWidget*) { ChooseRow(0); });
  script.Step("scan disk open", StartupDiskOpen, [] {
    TFmMain* m = Main();
    Activate(m);
    m->pages->setCurrentWidget(m->SurfaceScan);
    Save(m, "scan-idle");
    // Half way through, once: the window handles its timers while the scan reads.
    auto* halfWay = new QTimer(m);
    QObject::connect(halfWay, &QTimer::timeout, m, [m, halfWay] {
      if (!m->SurfaceScan->Running() || !m->SurfaceScan->lbScanPosition->text().startsWith(QStringLiteral("5"))) return;
      halfWay->stop();
      Save(m, "scan-running");
    });
    halfWay->start(10);
    m->SurfaceScan->btStartScan->click();  // returns once the scan has ended
    Save(m, "scan-done");
    // A full run over the same disk: its writes slow down at 70 % and fail at one sector half way.
    m->pages->setCurrentWidget(m->TabSheet1);
    m->cbQuickWipe->setChecked(false);
    m->cbVerify->setChecked(false);
    m->btRunBenchmarks->click();  // returns once the run has ended and its boxes are answered
    Save(m, "format-speed-graph");
    m->close();
  });
  script.OnWindow("TaskDialog", [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
}

// The tour of every window, from the terms of use to the close question.
void AddTourSteps(UiScript& script) {
  script.OnWindow("fmLicenseAgreement", [](QWidget* w) {
    Save(w, "terms");
    KeyIn(w, Qt::Key_Tab);  // from the text to «Согласен»
    Save(w, "terms-accept-focused");
    KeyIn(w, Qt::Key_Return);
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
    KeyIn(w, Qt::Key_Up);
    KeyIn(w, Qt::Key_Return);  // the 65,534-sector stick: refused
  });
  script.OnWindow("TooSmallBox", [](QWidget* w) {
    Save(w, "chooser-refusal");
    KeyIn(w, Qt::Key_Return);
  });
  script.Step(
      "chooser again", [] { return IsModal("FmChoose"); },
      [] {
        QWidget* chooser = VisibleWindow("FmChoose");
        // The station's configuration first; the click returns once it is closed.
        dynamic_cast<TFmChoose*>(chooser)->btStationConfig->click();
        KeyIn(chooser, Qt::Key_Up);
        KeyIn(chooser, Qt::Key_Return);
      });
  script.OnWindow("FmStationConfig", [](QWidget* w) {
    auto* d = dynamic_cast<TFmStationConfig*>(w);
    Activate(d);
    d->cbDisks->setCurrentIndex(d->cbDisks->findData(QStringLiteral("named")));
    d->edNames->setText(QStringLiteral("serial=S5Y1NX0R123456, /dev/disk/by-id/nvme-SIM_NVME_1"));
    d->edFields.at(QStringLiteral("organization"))->setText(QStringLiteral("ООО «Склад»"));
    d->edMinSize->setFocus(Qt::TabFocusReason);
    Save(w, "station-config");
    d->reject();
  });
  script.Step("details", StartupDiskOpen, [] {
    TFmMain* m = Main();
    Activate(m);
    Save(m, "main-details");
    ShowToolTipAt(m->StatusBar->Panel(1), QPoint(20, 5));
    SaveScreen("main-screen-status-tooltip");
    m->pages->tabBar()->setFocus(Qt::TabFocusReason);
    Save(m, "main-tabs-focused");
    KeyIn(m, Qt::Key_Right);
    KeyIn(m, Qt::Key_Right);
    Save(m, "main-smart-idle");
    KeyIn(m, Qt::Key_Return);  // the S.M.A.R.T. tab's default button
    Save(m, "main-smart");
    KeyIn(m, Qt::Key_Left);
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
    KeyIn(m, Qt::Key_Return);  // asks; Enter there answers Cancel
    Activate(m);
    m->btRunBenchmarks->setFocus(Qt::TabFocusReason);
    KeyIn(m, Qt::Key_Return);  // asks again; answered Yes below
    Save(m, "main-format-done");
    m->resize(m->minimumSize());
    Save(m, "main-format-smallest");
    m->close();
  });
  script.OnWindow("TaskDialog", [](QWidget* w) {
    Save(w, "format-question");
    KeyIn(w, Qt::Key_Return);
  });
  script.OnWindow("TaskDialog", [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
  script.OnWindow("AbortQuestion", [](QWidget* w) {
    Save(w, "close-question");
    KeyIn(w, Qt::Key_Return);  // No: the run goes on
  });
}

// The erase machine's drives, for the erase tab's endings: 0 sanitizes, 1 the
// same drive whose sanitize fails half way, 2 the ATA disk of SECURITY ERASE,
// 3 the sanitizing drive with a volume a program holds, 4 the plain disk.
std::unique_ptr<bramlex::platform::sim::SimMachine> EraseEndingsMachine(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  bramlex::Json doc = bramlex::ParseJson(file.readAll());
  bramlex::Json& drives = doc["drives"];
  bramlex::Json failing = drives[0];
  failing["number"] = 1;
  failing["serial"] = "ERASE0002";
  failing["systemPath"] = "/dev/nvme1n1";
  failing["sanitize"]["failAtPercent"] = 50;
  bramlex::Json busy = drives[0];
  busy["number"] = 3;
  busy["serial"] = "ERASE0004";
  busy["systemPath"] = "/dev/nvme2n1";
  bramlex::Json plain = drives[1];
  plain["number"] = 4;
  bramlex::Json ata = drives[2];
  ata["number"] = 2;
  drives[0]["sanitize"]["percentPerSecond"] = 25;
  drives = bramlex::Json::array({drives[0], failing, ata, busy, plain});
  doc["volumes"] = bramlex::Json::array(
      {{{"name", "F:"},
        {"drive", 3},
        {"partition", 1},
        {"mountPoint", "/mnt/archive"},
        {"users",
         bramlex::Json::array({{{"processId", 4242}, {"name", "rsync"}, {"use", "/mnt/archive/backup.tar"}}})}}});
  return bramlex::platform::sim::LoadSimMachineFromJson(QByteArray::fromStdString(doc.dump()));
}

// SECURITY ERASE UNIT stays under way until its picture is taken.
std::atomic<bool> g_eraseUnitHeld{false};
std::atomic<bool> g_eraseUnitRelease{false};

void HoldSecurityEraseUnit(bramlex::platform::sim::SimDrive& drive) {
  auto inner = drive.handler;
  drive.handler = [inner](const bramlex::platform::sim::IoctlRequest& r) {
    namespace p = bramlex::platform;
    if (r.code == p::IOCTL_ATA_PASS_THROUGH) {
      const auto head = p::ReadLayout<p::ATA_PASS_THROUGH_EX>(r.input);
      if (p::FromTaskFiles(head.PreviousTaskFile, head.CurrentTaskFile).command == p::kAtaCommandSecurityEraseUnit) {
        g_eraseUnitHeld = true;
        while (!g_eraseUnitRelease) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return inner(r);
  };
}

struct EraseEnding {
  const char* name;
  int row;
  bool confirm;
};
constexpr EraseEnding kEraseEndings[] = {
    {"declined", 0, false}, {"completed", 0, true},      {"failed", 1, true},
    {"refused", 3, true},   {"security-erase", 2, true},
};

bool g_eraseEnded = false;
bool g_eraseDiskOpen = false;

void AddEraseSteps(UiScript& script) {
  script.OnWindow("FmChoose", [](QWidget*) { ChooseRow(0); });
  script.Step("first disk open", StartupDiskOpen, [] {
    TFmMain* m = Main();
    Activate(m);
    m->pages->setCurrentWidget(m->DriveErase);
    m->DriveErase->twMethods->setFocus(Qt::TabFocusReason);
    Save(m, "erase-before");
    g_eraseDiskOpen = true;
  });
  for (size_t i = 0; i < std::size(kEraseEndings); ++i) {
    const EraseEnding ending = kEraseEndings[i];
    script.Step(
        QStringLiteral("disk for ") + ending.name,
        [] { return g_eraseDiskOpen && QApplication::activeModalWidget() == nullptr; },
        [ending] {
          g_eraseDiskOpen = false;
          g_eraseEnded = false;
          TFmMain* m = Main();
          Activate(m);
          m->pages->setCurrentWidget(m->DriveErase);
          if (qstrcmp(ending.name, "completed") == 0) {
            QObject::connect(m->DriveErase->pbErase, &QProgressBar::valueChanged, m, [m](int value) {
              static bool saved = false;
              if (value < 50 || value >= 100 || saved) return;
              saved = true;
              Save(m, "erase-sanitize-progress");
            });
          }
          m->DriveErase->btEraseDrive->setFocus(Qt::TabFocusReason);
          KeyIn(m, Qt::Key_Space);  // returns once the erase has ended and its boxes are answered
          QObject::disconnect(m->DriveErase->pbErase, &QProgressBar::valueChanged, m, nullptr);
          Save(m, QStringLiteral("erase-") + ending.name);
          g_eraseEnded = true;
        });
    script.OnWindow("EraseConfirmBox", [ending](QWidget* w) {
      if (qstrcmp(ending.name, "declined") == 0) Save(w, "erase-question");
      auto* box = qobject_cast<QMessageBox*>(w);
      for (QAbstractButton* b : box->buttons()) {
        if (b->objectName() == (ending.confirm ? "btConfirmErase" : "btCancelErase")) b->click();
      }
    });
    if (qstrcmp(ending.name, "refused") == 0) {
      script.OnWindow("EraseRefusedBox", [](QWidget* w) {
        Save(w, "erase-refused-box");
        KeyIn(w, Qt::Key_Return);
      });
    }
    if (qstrcmp(ending.name, "security-erase") == 0) {
      script.Step(
          "the countdown", [] { return g_eraseUnitHeld.load(); },
          [] {
            Save(Main(), "erase-security-countdown");
            g_eraseUnitRelease = true;
          });
    }
    const bool last = i + 1 == std::size(kEraseEndings);
    const int nextRow = last ? 4 : kEraseEndings[i + 1].row;
    const bool sameDisk = !last && nextRow == ending.row;
    script.Step(
        QStringLiteral("after ") + ending.name,
        [] { return g_eraseEnded && QApplication::activeModalWidget() == nullptr; },
        [sameDisk] {
          if (!sameDisk) Main()->btChooseAnother->click();  // returns once the chosen disk is open
          g_eraseDiskOpen = true;
        });
    if (!sameDisk) script.OnWindow("FmChoose", [nextRow](QWidget*) { ChooseRow(nextRow); });
  }
  script.Step(
      "the plain disk", [] { return g_eraseDiskOpen && QApplication::activeModalWidget() == nullptr; },
      [] {
        TFmMain* m = Main();
        Activate(m);
        m->pages->setCurrentWidget(m->DriveErase);
        Save(m, "erase-no-methods");
        m->close();
      });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool erase = argc == 4 && qstrcmp(argv[1], "--erase") == 0;
  const bool outcomes = (argc == 4 && qstrcmp(argv[1], "--outcomes") == 0) || erase;
  const bool scan = argc == 4 && qstrcmp(argv[1], "--scan") == 0;
  if (argc != 3 && !outcomes && !scan) {
    std::fprintf(stderr, "usage: window_screenshots [--outcomes | --scan | --erase] <machine.json> <output folder>\n");
    return 2;
  }
  if (outcomes || scan) {
    ++argv;
    --argc;
  }
  g_out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(g_out);
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  qputenv("XDG_STATE_HOME", data.path().toLocal8Bit());
  qputenv("BRAMLEX_KEY_DIR", (data.path() + QStringLiteral("/keys")).toLocal8Bit());
  auto machine = erase ? EraseEndingsMachine(QString::fromLocal8Bit(argv[1]))
                       : bramlex::platform::sim::LoadSimMachineFromFile(QString::fromLocal8Bit(argv[1]));
  if (!machine) return 1;
  if (erase) HoldSecurityEraseUnit(*machine->Drive(2));

  UiScript script;
  if (outcomes || scan) {
    // Terms accepted before; no debug window.
    QFile marker(data.path() + QStringLiteral("/bramlex.4.40.agreement"));
    if (!marker.open(QIODevice::WriteOnly) || marker.write("1") != 1) return 1;
    marker.close();
    // BRAMLEX_SCREENSHOT_OUTCOME=K: only the K-th ending (0 to 5), in a program of its own.
    bool one = false;
    const int only = qEnvironmentVariableIntValue("BRAMLEX_SCREENSHOT_OUTCOME", &one);
    if (scan) {
      AddScanSteps(script);
    } else if (erase) {
      AddEraseSteps(script);
    } else if (one && only >= 0 && static_cast<size_t>(only) < std::size(kOutcomeRuns)) {
      AddOutcomeSteps(script, static_cast<size_t>(only), static_cast<size_t>(only) + 1, true);
    } else {
      AddNvmeQuestionSteps(script);
      AddOutcomeSteps(script, 0, std::size(kOutcomeRuns), false);
    }
  }
  if (!outcomes && !scan) AddTourSteps(script);

  // A step that never comes is reported, not waited for.
  QTimer::singleShot(90000, &app, [&script] {
    std::fprintf(stderr, "stopped before: %s\n", qPrintable(script.Pending()));
    std::_Exit(1);
  });

  ProgramOptions options;
  options.platform = machine.get();
  bramlex::erase::testing::SimClock simClock(*machine);
  // The scan's, the format run's and the erase's times by the machine's clock: the same pictures every time.
  if (scan || erase) options.clock = &simClock;
  const QStringList arguments = outcomes || scan ? QStringList{QStringLiteral("bramlex")}
                                                 : QStringList{QStringLiteral("bramlex"), QStringLiteral("--debug")};
  const int code = RunProgram(arguments, options);
  if (!script.Done()) {
    std::fprintf(stderr, "stopped before: %s\n", qPrintable(script.Pending()));
    return 1;
  }
  return code;
}
