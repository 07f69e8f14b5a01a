#include "app/windows/surface_scan_panel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "common/formatters.h"
#include "format/progress_times.h"
#include "format/scan_report.h"
#include "format/write_errors.h"

namespace bramlex::app {

// What the scan needs of the tab: its reads on the request thread, the stop
// button, and the map and labels, which the window draws when it next
// handles its events.
class SurfaceScanPanel::View final : public format::ScanView {
 public:
  explicit View(SurfaceScanPanel& panel) : panel_(panel) {}

  void AwaitDevice(const std::function<void()>& request) override { panel_.runDevice_(request); }
  bool StopRequested() const override { return panel_.stopRequested_; }
  void BlockScanned(int64_t block, format::ReadClass readClass, int64_t /*ms*/) override {
    panel_.liveMap_.Record(block, readClass);
    panel_.counts_[static_cast<std::size_t>(format::IndexOf(readClass))] += 1;
    panel_.mapView->ScheduleUpdate();
  }
  void ShowProgress(const format::ScanProgress& progress) override {
    const int64_t percent = progress.blocksTotal > 0 ? progress.blocksDone * 100 / progress.blocksTotal : 100;
    panel_.lbScanPosition->setText(
        QStringLiteral("%1% проверено, текущий сектор: %2").arg(percent).arg(FormatThousands(progress.nextLba)));
    panel_.lbScanTime->setText(QStringLiteral("Прошло: ") + format::ClockDuration(progress.elapsedMs) +
                               QStringLiteral("  Осталось: ") +
                               (progress.leftMs < 0 ? QStringLiteral("—") : format::ClockDuration(progress.leftMs)));
    panel_.ShowCounts();
    // A read that is over before the window waits for it handles no events: Stop and the drawing are handled here.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

 private:
  SurfaceScanPanel& panel_;
};

SurfaceScanPanel::SurfaceScanPanel(discovery::Session& session, DeviceRunner runDevice, ClockSource clock,
                                   QWidget* parent)
    : QWidget(parent), session_(session), runDevice_(std::move(runDevice)), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("SurfaceScanPanel"));
  const auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,18}")), this);
  edFirstLba = new QLineEdit(this);
  edFirstLba->setObjectName(QStringLiteral("edFirstLba"));
  edFirstLba->setValidator(digits);
  edLastLba = new QLineEdit(this);
  edLastLba->setObjectName(QStringLiteral("edLastLba"));
  edLastLba->setValidator(digits);
  btStartScan = new QPushButton(QStringLiteral("Начать проверку"), this);
  btStartScan->setObjectName(QStringLiteral("btStartScan"));
  btStopScan = new QPushButton(QStringLiteral("Остановить проверку"), this);
  btStopScan->setObjectName(QStringLiteral("btStopScan"));
  btStopScan->setEnabled(false);
  mapView = new SurfaceMapView(this);
  lbScanPosition = new QLabel(this);
  lbScanPosition->setObjectName(QStringLiteral("lbScanPosition"));
  lbScanTime = new QLabel(this);
  lbScanTime->setObjectName(QStringLiteral("lbScanTime"));
  lbScanEnd = new QLabel(this);
  lbScanEnd->setObjectName(QStringLiteral("lbScanEnd"));
  lbScanEnd->setWordWrap(true);
  Log_Scan = new Memo(QStringLiteral("Log_Scan"), this);
  Log_Scan->MakeOutputMemo();
  Log_Scan->setMaximumHeight(fontMetrics().lineSpacing() * 7);

  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel(QStringLiteral("Первый LBA:"), this));
  range->addWidget(edFirstLba, 1);
  range->addWidget(new QLabel(QStringLiteral("Последний LBA:"), this));
  range->addWidget(edLastLba, 1);
  range->addWidget(btStartScan);
  range->addWidget(btStopScan);

  auto* legend = new QGridLayout;
  for (int i = 0; i < format::kReadClassCount; ++i) {
    const auto readClass = static_cast<format::ReadClass>(i);
    auto* swatch = new QLabel(this);
    swatch->setFixedSize(SurfaceMapView::kSquare * 2, SurfaceMapView::kSquare * 2);
    swatch->setStyleSheet(QStringLiteral("background: %1;").arg(ReadClassColour(readClass).name()));
    auto* count = new QLabel(QStringLiteral("0"), this);
    count->setObjectName(QStringLiteral("lbClassBlocks%1").arg(i));
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbClassBlocks[static_cast<std::size_t>(i)] = count;
    legend->addWidget(swatch, i, 0);
    legend->addWidget(new QLabel(format::ReadClassCaption(readClass), this), i, 1);
    legend->addWidget(count, i, 2);
  }
  legend->setRowStretch(format::kReadClassCount, 1);

  auto* middle = new QHBoxLayout;
  middle->addWidget(mapView, 1);
  middle->addLayout(legend);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(format::kScanReadOnlyLine, this));
  layout->addLayout(range);
  layout->addLayout(middle, 1);
  layout->addWidget(lbScanPosition);
  layout->addWidget(lbScanTime);
  layout->addWidget(lbScanEnd);
  layout->addWidget(Log_Scan);

  connect(btStartScan, &QPushButton::clicked, this, [this] { Start(); });
  connect(btStopScan, &QPushButton::clicked, this, [this] { RequestStop(); });
}

void SurfaceScanPanel::SetStartEnabled(bool enabled) {
  startAllowed_ = enabled;
  btStartScan->setEnabled(enabled && !running_);
}

void SurfaceScanPanel::Reset() {
  result_.reset();
  counts_ = {};
  liveMap_ = format::SurfaceMap();
  mapView->SetMap(nullptr);
  ShowCounts();
  lbScanPosition->clear();
  lbScanTime->clear();
  lbScanEnd->clear();
  Log_Scan->clear();
  edFirstLba->setText(QStringLiteral("0"));
  const int64_t sectors = session_.SelectedDevice > 0 ? session_.Selected().IdentifyData.LBA : 0;
  edLastLba->setText(QString::number(std::max<int64_t>(sectors - 1, 0)));
}

void SurfaceScanPanel::ShowCounts() {
  for (std::size_t i = 0; i < counts_.size(); ++i) lbClassBlocks[i]->setText(FormatThousands(counts_[i]));
}

bool SurfaceScanPanel::ReadRange(format::ScanSettings& settings, QString& error) const {
  const discovery::TIdentifyDeviceData& disk = session_.Selected().IdentifyData;
  bool firstOk = false;
  bool lastOk = false;
  settings.firstLba = edFirstLba->text().toLongLong(&firstOk);
  settings.lastLba = edLastLba->text().toLongLong(&lastOk);
  if (!firstOk || !lastOk) {
    error = QStringLiteral("укажите первый и последний LBA числами");
    return false;
  }
  error = format::ScanSettingsError(settings, disk.LBA, disk.SectorSize);
  return error.isEmpty();
}

void SurfaceScanPanel::Start() {
  if (running_ || !startAllowed_) return;
  format::ScanSettings settings;
  QString error;
  if (!ReadRange(settings, error)) {
    lbScanEnd->setText(QStringLiteral("Проверка не начата: ") + error + QStringLiteral("."));
    return;
  }
  const discovery::TDeviceTable& entry = session_.Selected();
  platform::Handle handle = platform::kInvalidHandle;
  uint32_t openError = 0;
  runDevice_([&] {
    handle = session_.platform.CreateFile(entry.DevicePath, platform::kGenericRead, platform::kShareReadWrite);
    if (handle == platform::kInvalidHandle) openError = session_.platform.GetLastError();
  });
  if (handle == platform::kInvalidHandle) {
    lbScanEnd->setText(QStringLiteral("Проверка не начата: ошибка открытия устройства: ") +
                       format::ErrorCodeText(openError));
    return;
  }
  running_ = true;
  stopRequested_ = false;
  counts_ = {};
  result_.reset();
  const int64_t blocks = (*settings.lastLba - settings.firstLba + settings.blockSectors) / settings.blockSectors;
  liveMap_ = format::SurfaceMap(blocks);
  mapView->SetMap(&liveMap_);
  ShowCounts();
  Log_Scan->clear();
  Log_Scan->AppendLine(format::kScanReadOnlyLine);
  lbScanEnd->clear();
  btStartScan->setEnabled(false);
  btStopScan->setEnabled(true);
  btStopScan->setFocus();
  if (onRunning) onRunning(true);

  View view(*this);
  format::ScanResult result = format::ScanSurface(session_.platform, handle, entry.IdentifyData.LBA,
                                                  entry.IdentifyData.SectorSize, settings, view, clock_());
  runDevice_([&] { session_.platform.CloseHandle(handle); });
  result_ = std::move(result);
  liveMap_ = result_->map;
  mapView->SetMap(&liveMap_);
  running_ = false;
  btStopScan->setEnabled(false);
  btStartScan->setEnabled(startAllowed_);
  ShowEnd(*result_);
  if (onRunning) onRunning(false);
  btStartScan->setFocus();
}

void SurfaceScanPanel::ShowEnd(const format::ScanResult& result) {
  counts_ = result.classBlocks;
  ShowCounts();
  QString line = QStringLiteral("Проверка ") + format::ScanEndText(result) + QStringLiteral(": прочитано блоков ") +
                 FormatThousands(result.blocksScanned) + QStringLiteral(" из ") + FormatThousands(result.blocksTotal);
  if (result.unreadableSectors > 0) {
    line += QStringLiteral("; нечитаемых секторов: ") + FormatThousands(result.unreadableSectors) +
            QStringLiteral(", первый — LBA ") + FormatThousands(*result.FirstUnreadableLba());
  } else {
    line += QStringLiteral("; нечитаемых секторов нет");
  }
  lbScanEnd->setText(line + QStringLiteral("."));
  const format::ReportedDevice device = format::ReportedDeviceOf(session_.Selected());
  const QString text = format::ScanReportText(device, result);
  for (const QString& row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) Log_Scan->AppendLine(row);
  // Saved for the S.M.A.R.T. verdict, which cites a recent scan's unreadable sectors.
  Log_Scan->AppendLine(format::ScanReportSavedLine(
      format::SaveScanReport(format::ReportsFolder(), device, result, InvokingUserFromEnvironment())));
  Log_Scan->ShowFromLine(0);
}

}  // namespace bramlex::app
