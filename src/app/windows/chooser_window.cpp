#include "app/windows/chooser_window.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/chooser_list.h"
#include "app/link_launch.h"
#include "app/startup.h"
#include "app/windows/cut_text.h"
#include "app/windows/fitting_cell_delegate.h"
#include "app/windows/link_actions.h"
#include "app/windows/station_config_dialog.h"
#include "app/windows/visual_style.h"
#include "app/windows/window_geometry.h"
#include "common/settings.h"
#include "discovery/chooser.h"
#include "drive_report/scsi_identity_fields.h"

namespace bramlex::app {
namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kGray(128, 128, 128);
// A fixed dialog frame of this size, made smaller only where the screen is smaller.
constexpr QSize kDesignSize(881, 368);

QWidget* Panel(const QString& name, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  return w;
}

}  // namespace

TFmChoose::TFmChoose(discovery::Session& session, QWidget* parent) : QDialog(parent), session_(session) {
  setObjectName(QStringLiteral("FmChoose"));
  setModal(true);
  QFont designFont = DesignFont(QStringLiteral("Tahoma"), 9);
  designFont.setPixelSize(12);
  setFont(designFont);

  // The white strip across the top.
  QWidget* panel4 = Panel(QStringLiteral("Panel4"), this);
  panel4->setAutoFillBackground(true);
  QPalette white = panel4->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel4->setPalette(white);
  panel4->setFixedHeight(44);
  lbProgramName = new QLabel(panel4);
  lbProgramName->setObjectName(QStringLiteral("lbProgramName"));
  Label1 = new LinkLabel(QStringLiteral("Label1"), panel4);
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label1->setMinimumSize(124, 14);
  Label1->setText(MakerWebAddress().toUpper());
  auto* stripLayout = new QHBoxLayout(panel4);
  stripLayout->setContentsMargins(10, 0, 10, 0);
  stripLayout->addWidget(lbProgramName);
  stripLayout->addStretch();
  stripLayout->addWidget(Label1);

  auto* panel5 = new QFrame(this);
  panel5->setObjectName(QStringLiteral("Panel5"));
  panel5->setFrameStyle(QFrame::HLine | QFrame::Raised);
  panel5->setFixedHeight(2);

  // The list inside two 10-pixel borders, and the strip under it.
  QWidget* panel1 = Panel(QStringLiteral("Panel1"), this);
  QWidget* panel2 = Panel(QStringLiteral("Panel2"), panel1);
  DriveList = new QTreeWidget(panel2);
  DriveList->setObjectName(QStringLiteral("DriveList"));
  DriveList->setColumnCount(6);
  DriveList->setHeaderLabels(DriveListCaptions());
  for (int c = 0; c < 5; ++c) DriveList->setColumnWidth(c, kDriveListWidths[c]);
  DriveList->header()->setStretchLastSection(true);
  DriveList->header()->setSectionsMovable(false);
  DriveList->setSelectionMode(QAbstractItemView::SingleSelection);
  DriveList->setSelectionBehavior(QAbstractItemView::SelectRows);
  DriveList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DriveList->setRootIsDecorated(false);
  DriveList->setItemDelegate(new FittingCellDelegate(DriveList));
  DriveList->viewport()->installEventFilter(this);
  DriveList->installEventFilter(this);
  auto* panel2Layout = new QVBoxLayout(panel2);
  panel2Layout->setContentsMargins(10, 10, 10, 10);
  panel2Layout->addWidget(DriveList);

  QWidget* panel3 = Panel(QStringLiteral("Panel3"), panel1);
  panel3->setFixedHeight(69);
  lbCopyright = new QLabel(panel3);
  lbCopyright->setObjectName(QStringLiteral("lbCopyright"));
  Label2 = new QLabel(QStringLiteral("Пожалуйста, выберите устройство"), panel3);
  Label2->setObjectName(QStringLiteral("Label2"));
  lbDiskManagement = new LinkLabel(QStringLiteral("lbDiskManagement"), panel3);
  lbDiskManagement->setText(QStringLiteral("Консоль управления дисками"));
  lbDiskManagement->setMinimumSize(169, 14);
  lbDiskManagement->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  btStationConfig = new QPushButton(QStringLiteral("Станция стирания…"), panel3);
  btStationConfig->setObjectName(QStringLiteral("btStationConfig"));
  btStationConfig->setAutoDefault(false);
  btContinue = new QPushButton(QStringLiteral("Продолжить >>>"), panel3);
  btContinue->setObjectName(QStringLiteral("btContinue"));
  btContinue->setMinimumSize(135, 26);
  btContinue->setDefault(true);
  btContinue->setEnabled(false);
  auto* panel3Layout = new QGridLayout(panel3);
  panel3Layout->setContentsMargins(10, 0, 10, 4);
  panel3Layout->setColumnStretch(0, 1);
  panel3Layout->setColumnStretch(1, 1);
  panel3Layout->setRowStretch(1, 1);
  panel3Layout->addWidget(btStationConfig, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  panel3Layout->addWidget(lbDiskManagement, 0, 1, 1, 2, Qt::AlignRight | Qt::AlignTop);
  panel3Layout->addWidget(lbCopyright, 2, 0, Qt::AlignLeft | Qt::AlignBottom);
  panel3Layout->addWidget(Label2, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  panel3Layout->addWidget(btContinue, 2, 2, Qt::AlignRight | Qt::AlignBottom);

  auto* panel1Layout = new QVBoxLayout(panel1);
  panel1Layout->setContentsMargins(10, 10, 10, 10);
  panel1Layout->setSpacing(0);
  panel1Layout->addWidget(panel2, 1);
  panel1Layout->addWidget(panel3);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setFixedHeight(20);
  StatusText = new QLabel(StatusBar);
  StatusText->setObjectName(QStringLiteral("StatusText"));
  StatusBar->addWidget(StatusText, 1);
  TipWhenCut(StatusText);
  // The chosen row's disk to the system, for those who never rest the mouse on it.
  SelectedPath = new QLabel(StatusBar);
  SelectedPath->setObjectName(QStringLiteral("SelectedPath"));
  SelectedPath->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  StatusBar->addPermanentWidget(SelectedPath, 3);
  TipWhenCut(SelectedPath);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel4);
  layout->addWidget(panel5);
  layout->addWidget(panel1, 1);
  layout->addWidget(StatusBar);

  setTabOrder(DriveList, btContinue);
  setTabOrder(btContinue, lbDiskManagement);
  setTabOrder(lbDiskManagement, btStationConfig);

  connect(btContinue, &QPushButton::clicked, this, [this] { btContinueClick(); });
  connect(btStationConfig, &QPushButton::clicked, this, [this] {
    TFmStationConfig dialog(this);
    dialog.exec();
  });
  refreshTimer_.setInterval(kRefreshMs);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { RefreshList(); });
  connect(DriveList, &QTreeWidget::currentItemChanged, this, [this] { ShowSelectedPath(); });
  connect(DriveList, &QTreeWidget::itemSelectionChanged, this, [this] {
    ShowSelectedPath();
    // A row chosen again after the selected disk was pulled out.
    if (SelectedRow() >= 0 && DriveList->topLevelItemCount() > 0) btContinue->setEnabled(true);
  });
  Label1->pressedColor = kRed;
  Label1->releasedColor = kBlue;
  Label1->onClick = [this] { OpenAddress(this, MakerWebAddress()); };
  lbDiskManagement->onClick = [this] { RunDiskTool(this, diskTool_); };

  FormCreate();
  setFixedSize(SizeOnScreen(this, kDesignSize));
  CenterOnScreen(this);
}

void TFmChoose::FormCreate() {
  QFont f = font();
  UseIconTitleFont(f);
  UseContentFont(f);
  setFont(f);
  SetExplorerTheme(DriveList);
  Label1->SetTextColor(kBlue);
  QPalette gray = lbCopyright->palette();
  gray.setColor(QPalette::WindowText, kGray);
  lbCopyright->setPalette(gray);
  lbDiskManagement->SetTextColor(kBlue);
  QFont underlined = lbDiskManagement->font();
  underlined.setUnderline(true);
  lbDiskManagement->setFont(underlined);
  QFont bold = lbProgramName->font();
  bold.setBold(true);
  lbProgramName->setFont(bold);
  // Where the desktop has no disk tool, the link is not offered.
  diskTool_ = FindDiskTool();
  lbDiskManagement->setVisible(!diskTool_.isEmpty());
}

bool TFmChoose::ChooseDevice() {
  listed_.emplace(session_);
  // Disks that came or went while the chooser was closed.
  listed_->Refresh();
  FillList();
  refreshTimer_.start();
  exec();
  refreshTimer_.stop();
  listed_.reset();
  return session_.DeviceChosen;
}

void TFmChoose::FillList() {
  DriveList->clear();
  for (int row = 0; row < listed_->Count(); ++row) {
    const discovery::TDeviceTable& entry = listed_->Entry(row);
    auto* item = new QTreeWidgetItem(DriveList, DriveListRow(entry));
    // Which disk this is to the system, and what a SCSI disk says it is: every cell of the row tells it.
    QStringList tipLines = report::ScsiToolTipLines(session_, entry);
    if (const QString where = DriveListToolTip(entry); !where.isEmpty()) tipLines.prepend(where);
    const QString tip = tipLines.join(QLatin1Char('\n'));
    for (int c = 0; c < DriveList->columnCount(); ++c) item->setToolTip(c, tip);
  }
}

void TFmChoose::RefreshList() {
  if (!listed_) return;
  const int row = SelectedRow();
  const std::optional<discovery::TDeviceTable> selected = row < 0 ? std::nullopt : std::optional(listed_->Entry(row));
  if (!listed_->Refresh()) return;
  FillList();
  SetStatusText(FoundDisksText(listed_->Count()));
  // The selection stays on the disk the user chose; when it has gone, no row is selected.
  const int now = selected ? listed_->RowOf(*selected) : -1;
  if (now >= 0) {
    DriveList->setCurrentItem(DriveList->topLevelItem(now));
    DriveList->topLevelItem(now)->setSelected(true);
  } else {
    DriveList->clearSelection();
    btContinue->setEnabled(false);
  }
  ShowSelectedPath();
}

bool TFmChoose::ChooseAnotherDevice() {
  const int64_t previous = session_.SelectedDevice;
  session_.DeviceChosen = false;
  again_ = true;
  const bool chosen = ChooseDevice();
  again_ = false;
  if (!chosen) {
    session_.DeviceChosen = true;
    session_.SelectedDevice = previous;
  }
  return chosen;
}

void TFmChoose::SetStatusText(const QString& text) { StatusText->setText(text); }

void TFmChoose::showEvent(QShowEvent* event) {
  // Fitted again on the screen it is shown on, with its frame where known by now.
  setFixedSize(SizeOnScreen(this, kDesignSize));
  CenterOnScreen(this);
  QDialog::showEvent(event);
  FormShow();
}

void TFmChoose::FormShow() {
  DriveList->setFocus();
  const int rows = DriveList->topLevelItemCount();
  ShowSelectedPath();
  if (rows == 0) return;
  btContinue->setEnabled(true);
  // At start-up the last row; asked again, the disk chosen now (when it is still there).
  const int current = again_ && listed_ ? listed_->RowOf(session_.Selected()) : -1;
  QTreeWidgetItem* preselected = DriveList->topLevelItem(current >= 0 ? current : rows - 1);
  DriveList->setCurrentItem(preselected);
  preselected->setSelected(true);
  ShowSelectedPath();
}

void TFmChoose::ShowSelectedPath() {
  const int row = SelectedRow();
  SelectedPath->setText(row < 0 || !listed_
                            ? QString()
                            : DriveListToolTip(listed_->Entry(row)).replace(QLatin1Char('\n'), QStringLiteral("   ")));
}

int TFmChoose::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = DriveList->selectedItems();
  if (selected.isEmpty()) return -1;
  return DriveList->indexOfTopLevelItem(selected.front());
}

void TFmChoose::DriveListClick() { btContinue->setEnabled(SelectedRow() >= 0); }

void TFmChoose::btContinueClick() {
  if (!listed_) return;
  switch (listed_->Confirm(SelectedRow())) {
    case discovery::ChoiceResult::NothingSelected: return;
    case discovery::ChoiceResult::TooSmall: {
      QMessageBox box(QMessageBox::Information, kTooSmallCaption, kTooSmallText, QMessageBox::Ok);
      box.setObjectName(QStringLiteral("TooSmallBox"));
      box.exec();
      return;
    }
    case discovery::ChoiceResult::Chosen: accept(); return;
  }
}

void TFmChoose::EndApplication() {
  ended_ = true;
  QDialog::done(QDialog::Rejected);
}

// Every way of closing ends here; without a confirmed device the program ends.
void TFmChoose::done(int result) {
  if (!session_.DeviceChosen && !again_) ended_ = true;
  QDialog::done(result);
}

bool TFmChoose::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DriveList->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      // A press beside every row leaves no row selected, as in a native list.
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (DriveList->itemAt(mouse->position().toPoint()) == nullptr) DriveList->clearSelection();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      DriveListClick();
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      if (SelectedRow() >= 0) btContinueClick();
      return true;
    }
  } else if (watched == DriveList && event->type() == QEvent::KeyPress) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      if (again_) {
        reject();  // back to the disk chosen before
        return true;
      }
      EndApplication();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace bramlex::app
