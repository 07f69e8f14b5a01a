#include "app/cli/scan_command.h"

#include "app/cli/cli_texts.h"
#include "app/cli/interrupt.h"
#include "common/formatters.h"
#include "format/progress_times.h"
#include "format/run_report.h"
#include "format/scan_report.h"
#include "format/write_errors.h"

namespace bramlex::cli {
namespace {

class ConsoleScanView final : public format::ScanView {
 public:
  ConsoleScanView(Console& console, std::function<bool()> interrupted)
      : console_(console), interrupted_(std::move(interrupted)) {}

  bool StopRequested() const override { return interrupted_(); }
  void BlockScanned(int64_t, format::ReadClass, int64_t) override {}
  // One line per whole percent, so that a pipe gets a hundred lines at most.
  void ShowProgress(const format::ScanProgress& progress) override {
    const int64_t percent = progress.blocksTotal > 0 ? progress.blocksDone * 100 / progress.blocksTotal : 100;
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    const QString left = progress.leftMs < 0 ? QStringLiteral("—") : format::ClockDuration(progress.leftMs);
    console_.Progress(QStringLiteral("Проверка поверхности: %1%  LBA %2  Прошло: %3  Осталось: %4")
                          .arg(percent)
                          .arg(FormatThousands(progress.nextLba), format::ClockDuration(progress.elapsedMs), left));
  }

 private:
  Console& console_;
  std::function<bool()> interrupted_;
  int64_t shownPercent_ = -1;
};

}  // namespace

int RunScan(discovery::Session& session, const CliOptions& options, Console& console,
            const std::function<bool()>& interrupted) {
  const discovery::TDeviceTable& entry = session.Selected();
  const int64_t sectors = entry.IdentifyData.LBA;
  const int64_t sectorSize = entry.IdentifyData.SectorSize;
  format::ScanSettings settings;
  settings.firstLba = options.scanFrom.value_or(0);
  settings.lastLba = options.scanTo;
  settings.blockSectors = options.scanBlock.value_or(format::kDefaultScanBlockSectors);
  if (const QString error = format::ScanSettingsError(settings, sectors, sectorSize); !error.isEmpty()) {
    console.Err(QStringLiteral("bramlex-cli: ") + error);
    return kExitUsage;
  }
  // For reading only, shared: a mounted disk stays as it is.
  const platform::Handle handle =
      session.platform.CreateFile(entry.DevicePath, platform::kGenericRead, platform::kShareReadWrite);
  if (handle == platform::kInvalidHandle) {
    console.Err(QStringLiteral("Ошибка открытия устройства: ") +
                format::ErrorCodeText(session.platform.GetLastError()));
    return kExitFailed;
  }
  if (!options.json) console.Out(format::kScanReadOnlyLine);
  ConsoleScanView view(console, interrupted);
  format::SteadyMonotonicClock clock;
  const format::ScanResult result =
      format::ScanSurface(session.platform, handle, sectors, sectorSize, settings, view, clock);
  session.platform.CloseHandle(handle);
  console.EndProgress();

  const format::ReportedDevice device = format::ReportedDeviceOf(entry);
  if (options.json) {
    console.OutText(QString::fromUtf8(format::ScanReportJson(device, result)));
  } else {
    console.OutText(format::ScanReportText(device, result));
  }
  // Saved for the S.M.A.R.T. verdict, which cites a recent scan's unreadable sectors.
  console.Err(format::ScanReportSavedLine(
      format::SaveScanReport(format::ReportsFolder(), device, result, InvokingUserFromEnvironment())));
  if (result.end == format::ScanEnd::Stopped) return SignalExitCode(InterruptSignal());
  return result.end == format::ScanEnd::Completed && result.unreadableSectors == 0 ? kExitDone : kExitFailed;
}

}  // namespace bramlex::cli
