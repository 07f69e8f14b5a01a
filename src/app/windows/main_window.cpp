#include "app/windows/main_window.h"

#include <QStyle>
#include <QTabBar>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "app/windows/cut_text.h"
#include "app/windows/erase_end_line.h"
#include "app/windows/link_actions.h"
#include "app/windows/run_end_line.h"
#include "app/windows/visual_style.h"
#include "app/windows/window_geometry.h"
#include "certificate/certificate_pdf.h"
#include "common/settings.h"
#include "discovery/chooser.h"
#include "discovery/device_display_name.h"
#include "drive_report/details_report.h"
#include "drive_report/smart_report.h"
#include "drive_report/wipe_findings.h"
#include "drive_report/wipe_health_note.h"
#include "erase/erase_details.h"
#include "erase/erase_run.h"
#include "format/format_preparation.h"
#include "format/monotonic_clock.h"
#include "format/resume_run.h"
#include "format/zero_fill.h"

namespace bramlex::app {
namespace {

const QColor kGrey(128, 128, 128);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

// Windows has a paused state for its progress bar; here the bar turns amber.
const QString kPausedStyle = QStringLiteral(
    "QProgressBar { border: 1px solid #a0a0a0; background: #f0f0f0; text-align: center; }"
    "QProgressBar::chunk { background-color: #e0a800; }");
// A run that left sectors unwritten, lost its device or read back other than zeros.
const QString kErrorStyle = QStringLiteral(
    "QProgressBar { border: 1px solid #a0a0a0; background: #f0f0f0; text-align: center; }"
    "QProgressBar::chunk { background-color: #d00000; }");

QWidget* BorderPanel(QWidget* parent, QWidget* content) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(content);
  return panel;
}

QLabel* BigLabel(const QString& name, QWidget* parent, int pointSize = 16) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFont(DesignFont(QStringLiteral("Tahoma"), pointSize));
  return label;
}

// The sectors a run left unwritten or could not read back, as bytes of the disk.
std::vector<format::ByteRange> FailedBytes(const format::RunResult& result, int64_t sectorSize) {
  std::vector<format::ByteRange> bytes;
  const auto add = [&](const std::vector<format::FailedRange>& ranges) {
    for (const format::FailedRange& range : ranges) {
      bytes.push_back({range.firstLba * sectorSize, (range.firstLba + range.sectors) * sectorSize});
    }
  };
  add(result.failed);
  if (result.verify) add(result.verify->unreadable);
  return bytes;
}

void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

// The result line's colour: the text's own for a run that did what was asked.
const QColor kCancelledText(0x8a, 0x5a, 0x00);
const QColor kFailedText(0xc0, 0x00, 0x00);

}  // namespace

TFmMain::TFmMain(discovery::Session& session, platform::StartupSystem& system, QStringList arguments, QWidget* parent)
    : QWidget(parent), session_(session), system_(system), arguments_(std::move(arguments)) {
  setObjectName(QStringLiteral("FmMain"));
  setFont(DesignFont(QStringLiteral("Tahoma"), 9));

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setAutoFillBackground(true);
  QPalette white = Panel2->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel2->setPalette(white);
  Panel2->setFixedHeight(32);
  lbDiskName = new QLabel(Panel2);
  lbDiskName->setObjectName(QStringLiteral("lbDiskName"));
  TipWhenCut(lbDiskName);
  btChooseAnother = new QPushButton(QStringLiteral("Выбрать другой диск…"), Panel2);
  btChooseAnother->setObjectName(QStringLiteral("btChooseAnother"));
  auto* headerLayout = new QHBoxLayout(Panel2);
  headerLayout->setContentsMargins(10, 0, 10, 0);
  headerLayout->addWidget(lbDiskName, 1);
  headerLayout->addWidget(btChooseAnother);

  pages = new QTabWidget(this);
  pages->setObjectName(QStringLiteral("pages"));
  BuildDetailsTab();
  BuildFormatTab();
  BuildSmartTab();
  BuildEraseTab();
  BuildScanTab();

  auto* panel17 = new QWidget(this);
  panel17->setObjectName(QStringLiteral("Panel17"));
  panel17->setFixedHeight(21);
  lbCopyright = new LinkLabel(QStringLiteral("lbCopyright"), panel17);
  QFont copyrightFont = DesignFont(QStringLiteral("Tahoma"), 8);
  copyrightFont.setBold(true);
  lbCopyright->setFont(copyrightFont);
  lbCopyright->SetTextColor(kGrey);
  lbCopyright->pressedColor = kRed;
  lbCopyright->releasedColor = kGrey;
  lbCopyright->enterColor = kBlue;
  lbCopyright->leaveColor = kGrey;
  lbCopyright->onClick = [this] { OpenAddress(this, ProductWebAddress()); };
  auto* strip = new QHBoxLayout(panel17);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->addWidget(lbCopyright);
  strip->addStretch();

  auto* panel10 = new QWidget(this);
  panel10->setObjectName(QStringLiteral("Panel10"));
  auto* clientLayout = new QVBoxLayout(panel10);
  clientLayout->setContentsMargins(10, 10, 10, 0);
  clientLayout->setSpacing(0);
  clientLayout->addWidget(pages, 1);
  clientLayout->addWidget(panel17);

  StatusBar = new StatusPanels({450, 450, 50}, true, this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel2);
  layout->addWidget(panel10, 1);
  layout->addWidget(StatusBar);

  setTabOrder(btChooseAnother, pages);
  setTabOrder(pages, Log_Details);
  setTabOrder(Log_Details, Log_BenchMark);
  setTabOrder(Log_BenchMark, cbQuickWipe);
  setTabOrder(cbQuickWipe, cbVerify);
  setTabOrder(cbVerify, btStop);
  setTabOrder(btStop, btRunBenchmarks);
  setTabOrder(btRunBenchmarks, btSaveCertificate);
  setTabOrder(btSaveCertificate, Log_Smart);
  setTabOrder(Log_Smart, btGetSmart);
  setTabOrder(btGetSmart, DriveErase->twMethods);
  setTabOrder(DriveErase->twMethods, DriveErase->cbEraseFullCheck);
  setTabOrder(DriveErase->cbEraseFullCheck, DriveErase->btSaveEraseCertificate);
  setTabOrder(DriveErase->btSaveEraseCertificate, DriveErase->btEraseStop);
  setTabOrder(DriveErase->btEraseStop, DriveErase->btEraseDrive);

  connect(btStop, &QPushButton::clicked, this, [this] { btStopClick(); });
  connect(btRunBenchmarks, &QPushButton::clicked, this, [this] { btRunBenchmarksClick(); });
  connect(DriveErase->btEraseDrive, &QPushButton::clicked, this, [this] { btEraseDriveClick(); });
  connect(DriveErase->btEraseStop, &QPushButton::clicked, this, [this] { btStopClick(); });
  connect(DriveErase->btSaveEraseCertificate, &QPushButton::clicked, this, [this] { btSaveEraseCertificateClick(); });
  connect(btGetSmart, &QPushButton::clicked, this, [this] { btGetSmartClick(); });
  connect(btSaveCertificate, &QPushButton::clicked, this, [this] { btSaveCertificateClick(); });
  connect(btChooseAnother, &QPushButton::clicked, this, [this] { btChooseAnotherClick(); });

  FormCreate();
  // Never smaller than 750 x 450, nor than its controls need with this desktop's fonts.
  // A screen too small for that (large scaling) has the last word.
  setMinimumSize(SizeOnScreen(this, layout->minimumSize().expandedTo(QSize(750, 450))));
  // Wide enough for every tab's whole name where the screen allows; a narrower screen scrolls the tabs.
  const int tabsWidth = pages->tabBar()->sizeHint().width() + layout->contentsMargins().left() +
                        layout->contentsMargins().right() +
                        2 * pages->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  resize(SizeOnScreen(this, QSize(768, 499).expandedTo(QSize(tabsWidth, 0))));
  CenterOnScreen(this);
}

void TFmMain::BuildDetailsTab() {
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  Log_Details = new Memo(QStringLiteral("Log_Details"));
  Log_Details->MakeOutputMemo();
  Log_Details->setFont(DesignFont(QStringLiteral("Courier New"), 9));
  auto* layout = new QVBoxLayout(TabSheet3);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(BorderPanel(TabSheet3, BorderPanel(TabSheet3, Log_Details)));
  pages->addTab(TabSheet3, QStringLiteral("Сведения о устройстве"));
}

void TFmMain::BuildFormatTab() {
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  Log_BenchMark = new Memo(QStringLiteral("Log_BenchMark"), TabSheet1);
  Log_BenchMark->MakeOutputMemo();
  // Lower than the 202 it was before the result line came under the bar and the
  // sector got a row of its own, so that the window, with its title bar, still
  // fits a 1280 x 800 screen at 1.5x scaling. A result line that takes two lines takes the room
  // of one line of the log.
  Log_BenchMark->setMinimumHeight(124);
  Log_BenchMark->setMaximumHeight(157);

  GroupBox2 = new QGroupBox(QStringLiteral("Обработка текущей задачи"), TabSheet1);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  pbCurrentTask = new QProgressBar(GroupBox2);
  pbCurrentTask->setObjectName(QStringLiteral("pbCurrentTask"));
  pbCurrentTask->setRange(0, 100);
  pbCurrentTask->setValue(0);
  pbCurrentTask->setTextVisible(false);
  lbPhase = new QLabel(GroupBox2);
  lbPhase->setObjectName(QStringLiteral("lbPhase"));
  lbRunResult = new QLabel(GroupBox2);
  lbRunResult->setObjectName(QStringLiteral("lbRunResult"));
  lbRunResult->setWordWrap(true);
  lbRunResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* barRow = new QHBoxLayout;
  barRow->addWidget(pbCurrentTask, 1);
  barRow->addWidget(lbPhase);
  auto* groupLayout = new QVBoxLayout(GroupBox2);
  groupLayout->setContentsMargins(8, 4, 8, 8);
  groupLayout->addLayout(barRow);
  groupLayout->addWidget(lbRunResult);

  lbCurrentPercent = BigLabel(QStringLiteral("lbCurrentPercent"), TabSheet1);
  lbSpeed = BigLabel(QStringLiteral("lbSpeed"), TabSheet1);
  lbTime = BigLabel(QStringLiteral("lbTime"), TabSheet1, 11);
  lbCurrentPosition = BigLabel(QStringLiteral("lbCurrentPosition"), TabSheet1);

  cbQuickWipe = new QCheckBox(QStringLiteral("Выполнить быструю очистку (просто удалить разделы и MBR)"), TabSheet1);
  cbQuickWipe->setObjectName(QStringLiteral("cbQuickWipe"));
  cbVerify = new QCheckBox(QStringLiteral("Проверить после очистки"), TabSheet1);
  cbVerify->setObjectName(QStringLiteral("cbVerify"));
  btStop = new QPushButton(QStringLiteral("Остановить"), TabSheet1);
  btStop->setObjectName(QStringLiteral("btStop"));
  btStop->setEnabled(false);
  btRunBenchmarks = new QPushButton(QStringLiteral("Форматировать это устройство"), TabSheet1);
  btRunBenchmarks->setObjectName(QStringLiteral("btRunBenchmarks"));
  btRunBenchmarks->setDefault(true);
  btSaveCertificate = new QPushButton(QStringLiteral("Сохранить сертификат…"), TabSheet1);
  btSaveCertificate->setObjectName(QStringLiteral("btSaveCertificate"));
  btSaveCertificate->setEnabled(false);
  for (QPushButton* b : {btStop, btRunBenchmarks, btSaveCertificate}) b->setMinimumHeight(25);

  // The check box has a row of its own at the right, so that its long text
  // is never cut by the large labels beside it.
  auto* labels = new QWidget(TabSheet1);
  auto* labelsRow = new QHBoxLayout(labels);
  labelsRow->setContentsMargins(0, 0, 0, 0);
  labelsRow->addWidget(lbCurrentPercent);
  labelsRow->addSpacing(16);
  labelsRow->addWidget(lbSpeed);
  labelsRow->addSpacing(16);
  labelsRow->addWidget(lbTime);
  labelsRow->addStretch();
  // The window is made wide enough for the widest figures of a run, so that
  // none of them is cut when they come.
  labels->setMinimumWidth(
      lbCurrentPercent->fontMetrics().horizontalAdvance(QStringLiteral("100% завершено")) +
      lbSpeed->fontMetrics().horizontalAdvance(QStringLiteral("Проверка: 9999.9 Mб/с")) +
      lbTime->fontMetrics().horizontalAdvance(QStringLiteral("Прошло: 10:00:00  Осталось: 10:00:00")) + 2 * 16 +
      2 * labelsRow->spacing());
  // The sector has a row of its own above the format buttons.
  auto* positionRow = new QHBoxLayout;
  positionRow->addWidget(lbCurrentPosition);
  positionRow->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btSaveCertificate);
  buttons->addWidget(btStop);
  buttons->addWidget(btRunBenchmarks);
  // The run's speed over the disk beside the check boxes, where the row has room.
  SpeedGraph = new SpeedGraphView(TabSheet1);
  auto* checks = new QVBoxLayout;
  checks->addWidget(cbQuickWipe, 0, Qt::AlignRight);
  checks->addWidget(cbVerify, 0, Qt::AlignRight);
  auto* graphRow = new QHBoxLayout;
  graphRow->addWidget(SpeedGraph, 1);
  graphRow->addLayout(checks);
  auto* bottom = new QVBoxLayout;
  bottom->addStretch();
  bottom->addLayout(graphRow);
  bottom->addWidget(labels);
  bottom->addLayout(positionRow);
  bottom->addLayout(buttons);

  auto* layout = new QVBoxLayout(TabSheet1);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(Log_BenchMark);
  layout->addWidget(GroupBox2);
  layout->addLayout(bottom, 1);
  pages->addTab(TabSheet1, QStringLiteral("Низкоуровневое форматирование"));
}

void TFmMain::BuildSmartTab() {
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  Log_Smart = new Memo(QStringLiteral("Log_Smart"), TabSheet2);
  Log_Smart->MakeOutputMemo();
  Log_Smart->setFont(DesignFont(QStringLiteral("Courier New"), 9));
  // 308 high where the screen has room; at 1.5x on a 1280 x 800 screen it
  // gives up some of that so that the window, title bar included, fits.
  Log_Smart->setMinimumHeight(280);
  Log_Smart->setMaximumHeight(308);
  Log_Smart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  btGetSmart = new QPushButton(QStringLiteral("&Получить данные SMART"), TabSheet2);
  btGetSmart->setObjectName(QStringLiteral("btGetSmart"));
  btGetSmart->setDefault(true);
  btGetSmart->setMinimumHeight(25);
  SelfTests = new SelfTestPanel(
      session_, [this](const std::function<void()>& request) { deviceRequests_.Run(request); }, TabSheet2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btGetSmart);
  auto* layout = new QVBoxLayout(TabSheet2);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(Log_Smart, 1);
  layout->addStretch();
  layout->addWidget(SelfTests);
  layout->addLayout(buttons);
  pages->addTab(TabSheet2, QStringLiteral("S.M.A.R.T."));
}

// The drive's own erase, after the three tabs of the program's start.
void TFmMain::BuildEraseTab() {
  DriveErase = new DriveEraseTab;
  pages->addTab(DriveErase, QStringLiteral("Стирание накопителем"));
}

void TFmMain::BuildScanTab() {
  SurfaceScan = new SurfaceScanPanel(
      session_, [this](const std::function<void()>& request) { deviceRequests_.Run(request); },
      [this]() -> const format::MonotonicClock& { return *runClock_; });
  // While the scan reads, nothing else is done to the disk; a close asked for meanwhile comes after it.
  SurfaceScan->onRunning = [this](bool running) {
    SetActionsEnabled(!running);
    if (!running && closeAfterScan_) close();
  };
  pages->addTab(SurfaceScan, QStringLiteral("Проверка поверхности"));
}

void TFmMain::SetWindows(TFmChoose* chooser, TFmDebug* debug) {
  chooser_ = chooser;
  debug_ = debug;
}

void TFmMain::FormCreate() {
  pages->setCurrentWidget(TabSheet3);
  QFont f = font();
  UseIconTitleFont(f);
  UseContentFont(f);
  // The memos and labels with fonts of their own keep them.
  setFont(f);
  QFont bold = lbDiskName->font();
  bold.setBold(true);
  lbDiskName->setFont(bold);
}

void TFmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // Once the window manager has put its frame around the window.
  QTimer::singleShot(0, this, [this] { KeepOnScreen(this); });
  // The start-up runs once the window is on the screen.
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TFmMain::FormShow() {
  try {
    RunStartup(session_, system_, *this, arguments_);
  } catch (const PlatformQueryError& e) {
    // No device was listed: nothing may be worked on. The message, then the end.
    QMessageBox box(QMessageBox::Critical, windowTitle(), e.message(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("StartupErrorBox"));
    box.exec();
    EndApplication();
    return;
  }
  if (session_.logs.DebugMode && debug_ != nullptr) {
    debug_->hide();
    debug_->exec();
  }
  if (chooser_ == nullptr || !chooser_->ChooseDevice()) {
    EndApplication();
    return;
  }
  OpenChosenDevice();
}

void TFmMain::OpenChosenDevice() {
  DiskName = discovery::DeviceDisplayName(session_.DeviceTable, session_.SelectedDevice);
  lbDiskName->setText(DiskName);
  discovery::OpenSelectedDevice(session_);
  SurfaceScan->Reset();
  StatusBar->SetText(1, DiskName);
  // The disk's path, for those who never rest the mouse on the chooser's rows.
  const discovery::TDeviceTable& entry = session_.Selected();
  StatusBar->SetText(2, entry.Location.systemPath.isEmpty() ? entry.DevicePath : entry.Location.systemPath);
  // The report is read from its top: model, firmware and serial come first.
  const auto reportStart = static_cast<int>(Log_Details->Lines().size());
  report::ShowDeviceDetails(session_);
  erase::AppendEraseDetails(session_);
  Log_Details->ShowFromLine(reportStart);
  ShowEraseMethods();
}

void TFmMain::ShowEraseMethods() {
  erase::DriveEraseFacts facts;
  deviceRequests_.Run(
      [&] { facts = erase::ReadDriveEraseFacts(session_.platform, session_.DeviceHandle, session_.Selected()); });
  DriveErase->ShowMethods(facts);
}

// The chosen disk is given up only once another has been chosen; leaving the
// chooser keeps it. A disk is never taken away from a run that works on it.
void TFmMain::btChooseAnotherClick() {
  if (formatRunning_ || eraseRunning_ || SurfaceScan->Running() || chooser_ == nullptr) return;
  if (!chooser_->ChooseAnotherDevice()) return;
  discovery::CloseDevice(session_);
  // What the tabs showed was about the other disk: the new disk's format log starts with the banner.
  Log_Details->clear();
  Log_Smart->clear();
  Log_BenchMark->clear();
  AddWarningBanner(session_.logs);
  lastReport_.reset();
  lastEraseReport_.reset();
  btSaveCertificate->setEnabled(false);
  DriveErase->btSaveEraseCertificate->setEnabled(false);
  ResetFormatTab();
  DriveErase->ClearProgress();
  SetBarLook(DriveErase->pbErase, RunEndLook::Normal);
  pages->setCurrentWidget(TabSheet3);
  OpenChosenDevice();
}

void TFmMain::EndApplication() {
  ended_ = true;
  QCoreApplication::exit(0);
}

void TFmMain::closeEvent(QCloseEvent* event) {
  if (SurfaceScan->Running()) {
    // The scan only reads: it stops after the block being read, then the window closes.
    event->ignore();
    closeAfterScan_ = true;
    SurfaceScan->RequestStop();
    return;
  }
  if (eraseRunning_) {
    // The drive erases on by itself: closing is a stop request, which explains that.
    event->ignore();
    btStopClick();
    return;
  }
  if (formatRunning_) {
    // Asked, the run ends at the head of its next pass; the window closes
    // after it has returned, so the device stays open for every write of the run.
    event->ignore();
    if (!closing_ && !askingToClose_) AskToAbortRun();
    return;
  }
  FormClose();
  event->accept();
  if (debug_ != nullptr) debug_->close();
  QCoreApplication::exit(0);
}

void TFmMain::FormClose() { discovery::CloseDevice(session_); }

// The question never holds the run up: it is modal for the window only, and
// the run goes on (and may end) while it is open.
void TFmMain::AskToAbortRun() {
  askingToClose_ = true;
  auto* box = new QMessageBox(QMessageBox::Question, windowTitle(), QStringLiteral("Прервать форматирование?"),
                              QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName(QStringLiteral("AbortQuestion"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The run goes on unless the user says otherwise.
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  connect(box, &QMessageBox::finished, this, [this, box] {
    askingToClose_ = false;
    if (box->clickedButton() != box->button(QMessageBox::Yes)) return;
    closing_ = true;
    // A run that ended meanwhile has nothing left to stop.
    if (!formatRunning_) QTimer::singleShot(0, this, [this] { close(); });
  });
  box->open();
}

void TFmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter presses the focused button, as Space does («Остановить» among them).
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (focused != nullptr && focused->isEnabled() && focused->isVisible()) {
      focused->click();
      return;
    }
    QPushButton* defaultButton = nullptr;
    if (pages->currentWidget() == TabSheet1) defaultButton = btRunBenchmarks;
    if (pages->currentWidget() == TabSheet2) defaultButton = btGetSmart;
    // The erase tab has no default button: Enter there never erases.
    if (defaultButton != nullptr && defaultButton->isEnabled()) {
      defaultButton->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TFmMain::btStopClick() {
  if (eraseRunning_ && eraseView_ != nullptr && eraseView_->ExplainStopDuringCountdown()) return;
  stopRequested_ = true;
}

void TFmMain::btEraseDriveClick() {
  const std::optional<erase::EraseMethod> method = DriveErase->ChosenMethod();
  if (SelfTests->Busy() || formatRunning_ || eraseRunning_ || !method) return;
  // Where the user was, to go back there afterwards.
  QPointer<QWidget> focused = focusWidget();
  eraseView_ = std::make_unique<WindowEraseView>(
      EraseControls{this, DriveErase->pbErase, DriveErase->lbErasePercent, DriveErase->lbErasePhase,
                    DriveErase->lbEraseTime,
                    [this](const std::function<void()>& request) { deviceRequests_.Run(request); },
                    [this](bool running) {
                      eraseRunning_ = running;
                      SetActionsEnabled(!running);
                      DriveErase->btEraseStop->setEnabled(running);
                      if (running) {
                        DriveErase->ClearProgress();
                        SetBarLook(DriveErase->pbErase, RunEndLook::Normal);
                        DriveErase->btEraseStop->setFocus();
                      }
                    },
                    &stopRequested_, DriveErase->EraseGraph},
      *runClock_);
  erase::EraseRequest request;
  request.method = method;
  request.fullReadBack = DriveErase->FullReadBackChosen();
  SetActionsEnabled(false);
  formatRunning_ = true;
  // The certificate offered afterwards is this erase's, or none when it saved no report.
  std::optional<certificate::SavedReport> saved;
  const erase::EraseResult result = erase::RunDriveErase(
      session_, *eraseView_, *runClock_, DiskName, request,
      certificate::SigningReportTarget(format::ReportTarget::InUserFolder(), session_.logs, saved));
  formatRunning_ = false;
  eraseRunning_ = false;
  eraseView_.reset();
  // A decline leaves the tab as it was.
  if (result.outcome != erase::EraseOutcome::Declined) {
    lastEraseReport_ = saved;
    DriveErase->lbErasePhase->clear();
    const RunEndLine line = DescribeEraseEnd(result);
    SetBarLook(DriveErase->pbErase, line.look);
    SetTextColour(DriveErase->lbEraseResult, ResultColour(line.look));
    DriveErase->lbEraseResult->setText(line.text);
  }
  ShowEraseMethods();
  SetActionsEnabled(true);
  if (focused != nullptr && focused->isEnabled() && focused->isVisible()) {
    focused->setFocus();
  } else {
    DriveErase->btEraseDrive->setFocus();
  }
  // Told once the tab is back as it stays.
  LastEraseOutcome = erase::EraseOutcomeKey(result.outcome);
  if (result.outcome == erase::EraseOutcome::Refused) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("Стирание не начато."), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("EraseRefusedBox"));
    box.setInformativeText(result.endReason);
    box.exec();
  }
}

void TFmMain::btRunBenchmarksClick() {
  if (SelfTests->Busy()) return;
  formatRunning_ = true;
  runEndShown_ = false;
  graphStarted_ = false;
  report::WipeFindings findings;
  std::optional<certificate::SavedReport> saved;
  const format::RunResult result = format::StartLowLevelFormat(
      session_, findings, *this, *runClock_, DiskName,
      certificate::SigningReportTarget(format::ReportTarget::InUserFolder(), session_.logs, saved));
  formatRunning_ = false;
  // A declined question leaves the certificate of the run before.
  if (result.started.isValid()) lastReport_ = saved;
  btSaveCertificate->setEnabled(lastReport_.has_value());
  // A run tells its end through ShowRunEnd; one that did not is shown from its result.
  if (!runEndShown_) ShowRunEnd(result);
  ShowRefusalBox();
  if (closing_) QTimer::singleShot(0, this, [this] { close(); });
}

void TFmMain::btSaveCertificateClick() { AskAndSaveCertificate(lastReport_); }
void TFmMain::btSaveEraseCertificateClick() { AskAndSaveCertificate(lastEraseReport_); }

void TFmMain::AskAndSaveCertificate(const std::optional<certificate::SavedReport>& report) {
  if (!report) return;
  QString suggested = report->jsonPath;
  if (suggested.endsWith(QStringLiteral(".json"))) suggested.chop(5);
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить сертификат"),
                                                    suggested + QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"));
  if (!path.isEmpty()) SaveCertificateOf(*report, path);
}

bool TFmMain::SaveCertificateTo(const QString& path) { return lastReport_ && SaveCertificateOf(*lastReport_, path); }
bool TFmMain::SaveEraseCertificateTo(const QString& path) {
  return lastEraseReport_ && SaveCertificateOf(*lastEraseReport_, path);
}

bool TFmMain::SaveCertificateOf(const certificate::SavedReport& report, const QString& path) {
  const std::optional<InvokingUser> user = InvokingUserFromEnvironment();
  const certificate::LoadedFields fields = certificate::LoadCertificateConfig(certificate::CertificateConfigPath(user));
  bool ok = false;
  QString line;
  if (fields.errors.isEmpty()) {
    line = certificate::SaveCertificate(certificate::CertificateInputOf(report, fields.fields), path, user, &ok);
  } else {
    line = QStringLiteral("Сертификат не сохранён: ошибка в настройках сертификата: ") +
           fields.errors.join(QStringLiteral("; "));
  }
  session_.logs.AddFormatLog(line);
  if (!ok) QMessageBox::warning(this, QStringLiteral("Сертификат"), line);
  return ok;
}

// The action controls stay disabled while the report is read and written; the
// new report is shown from its top, where its summary is.
void TFmMain::btGetSmartClick() {
  if (SelfTests->Busy()) return;
  SetActionsEnabled(false);
  const auto reportStart = static_cast<int>(Log_Smart->Lines().size());
  report::ShowSmartReport(session_);
  Log_Smart->ShowFromLine(reportStart);
  SetActionsEnabled(true);
}

// --- LogView --------------------------------------------------------------

void TFmMain::AppendFormatLine(const QString& line) { Log_BenchMark->AppendLine(line); }
void TFmMain::AppendDebugLine(const QString& line) {
  if (debug_ != nullptr) debug_->Memo1->AppendLine(line);
}
void TFmMain::AppendDetailsLine(const QString& line) { Log_Details->AppendLine(line); }
void TFmMain::AppendSmartLine(const QString& line) { Log_Smart->AppendLine(line); }

// --- StartupView ----------------------------------------------------------

void TFmMain::SetChooserCaption(const QString& text) {
  if (chooser_ != nullptr) chooser_->setWindowTitle(text);
}
void TFmMain::SetChooserProgramName(const QString& text) {
  if (chooser_ != nullptr) chooser_->lbProgramName->setText(text);
}
void TFmMain::SetMainCaption(const QString& text) { setWindowTitle(text); }
// The desktop's task bar shows the main window's caption; the application
// title heads the program's own boxes that have no caption of their own.
void TFmMain::SetApplicationTitle(const QString& text) { qApp->setProperty("applicationTitle", text); }
void TFmMain::SetMainStatusText(const QString& text) { StatusBar->Panel(0)->setText(text); }
void TFmMain::SetChooserCopyright(const QString& text) {
  if (chooser_ != nullptr) chooser_->lbCopyright->setText(text);
}
void TFmMain::SetMainCopyright(const QString& text) { lbCopyright->setText(text); }
void TFmMain::SetChooserStatusText(const QString& text) {
  if (chooser_ != nullptr) chooser_->SetStatusText(text);
}
void TFmMain::ShowDebugWindow() {
  if (debug_ == nullptr) return;
  debug_->show();
  debug_->raise();
}

// --- Action controls and the format tab -------------------------------------

void TFmMain::SetActionsEnabled(bool enabled) {
  btRunBenchmarks->setEnabled(enabled);
  btGetSmart->setEnabled(enabled);
  SelfTests->setEnabled(enabled);
  cbQuickWipe->setEnabled(enabled);
  cbVerify->setEnabled(enabled);
  btSaveCertificate->setEnabled(enabled && lastReport_.has_value());
  DriveErase->SetActionsEnabled(enabled);
  DriveErase->btSaveEraseCertificate->setEnabled(enabled && lastEraseReport_.has_value());
  btChooseAnother->setEnabled(enabled);
  SurfaceScan->SetStartEnabled(enabled);
}

bool TFmMain::QuickWipeChecked() const { return cbQuickWipe->isChecked(); }
bool TFmMain::VerifyChecked() const { return cbVerify->isChecked(); }

QString TFmMain::HealthNote() { return report::WipeHealthNote(session_); }

int TFmMain::AskConfirmation(const QString& title, const QString& description, const QString& content, int icon,
                             int buttons) {
  // Cancel has the focus: no Enter ever confirms a wipe.
  return ShowTaskDialog(this, title, description, content, icon, buttons, format::kTdCancel);
}

bool TFmMain::AskResume(const QString& summary) {
  // «Нет» has the focus: Enter starts nothing it did not ask about.
  return ShowTaskDialog(this, QStringLiteral("Внимание"), format::kResumeQuestion,
                        QStringLiteral("Форматирование этого диска было прервано: ") + summary +
                            QStringLiteral(".\r\n\r\n«Да» — продолжить с места, записанного в журнале (если это тот "
                                           "же диск); «Нет» — начать с начала."),
                        format::kTdIconQuestion, format::kTdYes | format::kTdNo, format::kTdNo) == format::kIdYes;
}

void TFmMain::SetStopEnabled(bool enabled) { btStop->setEnabled(enabled); }
void TFmMain::FocusStop() { btStop->setFocus(); }

void TFmMain::SetBarLook(RunEndLook look) { SetBarLook(pbCurrentTask, look); }

void TFmMain::SetBarLook(QProgressBar* bar, RunEndLook look) {
  const bool cancelled = look == RunEndLook::Cancelled;
  const bool failed = look == RunEndLook::Failed;
  bar->setProperty("paused", cancelled);
  bar->setProperty("failed", failed);
  bar->setStyleSheet(cancelled ? kPausedStyle : failed ? kErrorStyle : QString());
}

// The bar's look after a run is that of its outcome (ShowRunEnd), whichever
// of the two the run tells first.
void TFmMain::SetProgressState(format::ProgressState state) {
  if (state == format::ProgressState::Normal) {
    runShowing_ = true;
    runEndShown_ = false;
    for (QLabel* label : {lbPhase, lbTime, lbRunResult}) label->clear();
    SetBarLook(RunEndLook::Normal);
    return;
  }
  if (runEndShown_) return;
  SetBarLook(state == format::ProgressState::Paused ? RunEndLook::Cancelled : RunEndLook::Failed);
}

QColor TFmMain::ResultColour(RunEndLook look) const {
  return look == RunEndLook::Normal      ? palette().color(QPalette::WindowText)
         : look == RunEndLook::Cancelled ? kCancelledText
                                         : kFailedText;
}

void TFmMain::SetPhaseText(const QString& text) { lbPhase->setText(text); }
void TFmMain::SetTimeText(const QString& text) { lbTime->setText(text); }

void TFmMain::ShowRunEnd(const format::RunResult& result) {
  // A run that was never confirmed changed nothing and shows nothing.
  if (!result.started.isValid()) return;
  const bool wrote = runShowing_;
  runShowing_ = false;
  runEndShown_ = true;
  const int64_t sectorSize = session_.SelectedDevice >= 1 ? session_.Selected().IdentifyData.SectorSize : 512;
  const RunEndLine line = DescribeRunEnd(result, sectorSize);
  // Nothing written by this run: nothing of an earlier run's figures may stay.
  if (result.outcome == format::RunOutcome::Refused || !wrote) ResetFormatTab();
  lbPhase->clear();
  SpeedGraph->MarkFailed(FailedBytes(result, sectorSize));
  SetBarLook(line.look);
  SetTextColour(lbRunResult, ResultColour(line.look));
  lbRunResult->setText(line.text);
  if (result.outcome != format::RunOutcome::Refused) return;
  refusalToShow_ = RefusalReason(result);
  // During a run the box waits until the run has returned.
  if (!formatRunning_) QTimer::singleShot(0, this, [this] { ShowRefusalBox(); });
}

void TFmMain::ShowRefusalBox() {
  if (refusalToShow_.isEmpty() || closing_) return;
  const QString reason = std::exchange(refusalToShow_, QString());
  QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("Форматирование не начато: ") + reason + '.',
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("RunRefusedBox"));
  box.setInformativeText(QStringLiteral("Данные на устройстве не изменены."));
  box.exec();
}

void TFmMain::ShowSpeedSample(const format::SpeedPoint& point) {
  // The first point of a run starts its graph; a declined question leaves the last run's.
  if (!graphStarted_) {
    const discovery::TIdentifyDeviceData& disk = session_.Selected().IdentifyData;
    const format::RunResult planned = format::PlannedRun(session_.Selected(), cbQuickWipe->isChecked());
    std::vector<format::ByteRange> ranges{{planned.firstByte, planned.endByte}};
    if (planned.endRange) ranges.push_back(*planned.endRange);
    SpeedGraph->Clear(disk.LBA * disk.SectorSize, ranges);
    graphStarted_ = true;
  }
  SpeedGraph->AddPoint(point);
}

void TFmMain::ResetFormatTab() {
  SpeedGraph->Clear(1);
  pbCurrentTask->setValue(0);
  SetBarLook(RunEndLook::Normal);
  for (QLabel* label : {lbCurrentPercent, lbCurrentPosition, lbSpeed, lbPhase, lbTime, lbRunResult}) label->clear();
}

void TFmMain::SetProgressPosition(int position) { pbCurrentTask->setValue(position); }
void TFmMain::SetPercentText(const QString& text) { lbCurrentPercent->setText(text); }
void TFmMain::SetPositionText(const QString& text) { lbCurrentPosition->setText(text); }
void TFmMain::SetSpeedText(const QString& text) { lbSpeed->setText(text); }
QString TFmMain::SpeedText() const { return lbSpeed->text(); }

void TFmMain::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace bramlex::app
