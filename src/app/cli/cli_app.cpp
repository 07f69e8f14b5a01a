#include "app/cli/cli_app.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/chooser_list.h"
#include "app/cli/batch_command.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_texts.h"
#include "app/cli/disk_names.h"
#include "app/cli/format_certificate.h"
#include "app/cli/format_outcome.h"
#include "app/cli/interrupt.h"
#include "app/cli/json_output.h"
#include "app/cli/report_commands.h"
#include "app/cli/sanitize_command.h"
#include "app/cli/scan_command.h"
#include "app/cli/self_test_command.h"
#include "app/cli/station_command.h"
#include "app/cli/text_table.h"
#include "app/startup.h"
#include "app/terms_marker.h"
#include "certificate/signed_reports.h"
#include "certificate/signing_key_store.h"
#include "common/fatal_error.h"
#include "common/log_sinks.h"
#include "common/user_locale.h"
#include "discovery/chooser.h"
#include "discovery/device_display_name.h"
#include "discovery/session.h"
#include "drive_report/ata_attribute_values.h"
#include "drive_report/details_report.h"
#include "drive_report/drive_protocol.h"
#include "drive_report/identify_fields.h"
#include "drive_report/nvme_identify_fields.h"
#include "drive_report/scsi_identity_fields.h"
#include "drive_report/smart_report.h"
#include "drive_report/wipe_findings.h"
#include "drive_report/wipe_health_note.h"
#include "erase/erase_details.h"
#include "format/format_preparation.h"
#include "format/monotonic_clock.h"
#include "format/zero_buffer.h"
#include "platform/platform_factory.h"

namespace bramlex::cli {
namespace {

// The four outputs: the details and S.M.A.R.T. texts on standard output, the
// format log there too when the command is a format run, the debug log on
// standard error.
class ConsoleLogView final : public LogView {
 public:
  ConsoleLogView(Console& console, bool showFormatLog) : console_(console), showFormatLog_(showFormatLog) {}

  void AppendFormatLine(const QString& line) override {
    if (showFormatLog_) console_.Out(line);
  }
  void AppendDebugLine(const QString& line) override {
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& part : text.split(QLatin1Char('\n'))) console_.Err(part);
  }
  void AppendDetailsLine(const QString& line) override { console_.Out(line); }
  void AppendSmartLine(const QString& line) override { console_.Out(line); }

 private:
  Console& console_;
  bool showFormatLog_;
};

// The error box on a console: the caption and the text on standard error, then the end.
class ConsoleErrorBoxes final : public ErrorBoxes {
 public:
  explicit ConsoleErrorBoxes(Console& console) : console_(console) {}
  void FatalError(const QString& text, const QString& caption) override {
    // The system's message ends in a line end of its own.
    QString message = text;
    while (message.endsWith(QLatin1Char('\n')) || message.endsWith(QLatin1Char('\r'))) message.chop(1);
    console_.Err(caption + QStringLiteral(": ") + message);
    std::exit(kExitFailed);
  }

 private:
  Console& console_;
};

// The window texts the start-up sets; the console shows only the chooser's count.
class ConsoleStartupView final : public app::StartupView {
 public:
  void SetChooserCaption(const QString&) override {}
  void SetChooserProgramName(const QString&) override {}
  void SetMainCaption(const QString&) override {}
  void SetApplicationTitle(const QString&) override {}
  void SetMainStatusText(const QString&) override {}
  void SetChooserCopyright(const QString&) override {}
  void SetMainCopyright(const QString&) override {}
  void SetChooserStatusText(const QString& text) override { chooserStatus = text; }
  void ShowDebugWindow() override {}

  QString chooserStatus;
};

bool AcceptTerms(const CliOptions& options, Console& console, const ConsoleFormatView::LineReader& readLine) {
  if (app::TermsAcceptedBefore()) return true;
  if (!options.acceptTerms) {
    QString terms = app::TermsOfUseText();
    for (const QString& line : terms.split(QLatin1Char('\n'))) console.Err(line);
    console.Err(QString());
    console.Prompt(TermsQuestion());
    QString answer;
    if (!readLine(answer) || !IsTermsAcceptance(answer)) {
      console.Err(QString());
      console.Err(kTermsDeclined);
      return false;
    }
  }
  app::RecordTermsAcceptance();
  return true;
}

// In debug mode, the record behind each row, for a closer look at the probe.
void LogDeviceRecords(discovery::Session& session) {
  for (int64_t index = 1; index <= session.DeviceCount; ++index) {
    const discovery::TDeviceTable& entry = session.DeviceTable[index];
    const discovery::TIdentifyDeviceData& d = entry.IdentifyData;
    session.logs.AddDebugLog(QStringLiteral("Запись устройства %1: %2; BusType=%3; IsIDESlave=%4; LBA=%5; "
                                            "SectorSize=%6; MaximumSectorsTransfer=%7; RemovableMedia=%8")
                                 .arg(entry.DeviceNumber)
                                 .arg(entry.DevicePath)
                                 .arg(d.BusType)
                                 .arg(d.IsIDESlave)
                                 .arg(d.LBA)
                                 .arg(d.SectorSize)
                                 .arg(d.MaximumSectorsTransfer)
                                 .arg(d.RemovableMedia ? 1 : 0));
  }
}

// The chooser's columns after the drive number and the system's device path.
void PrintDeviceList(const discovery::Session& session, const QString& status, Console& console) {
  QList<QStringList> rows;
  rows << (QStringList{QStringLiteral("N"), QStringLiteral("Устройство")} + app::DriveListCaptions());
  for (int64_t index = 1; index <= session.DeviceCount; ++index) {
    const discovery::TDeviceTable& entry = session.DeviceTable[index];
    const QString path = entry.Location.systemPath.isEmpty() ? QStringLiteral("-") : entry.Location.systemPath;
    rows << (QStringList{QString::number(entry.DeviceNumber), path} + app::DriveListRow(entry));
  }
  for (const QString& line : AlignedTable(rows)) console.Out(line);
  console.Out(status);
}

int RunFormat(discovery::Session& session, const CliOptions& options, Console& console,
              const ConsoleFormatView::LineReader& readLine,
              const std::optional<CertificateRequest>& certificateRequest) {
  const QString diskName = discovery::DeviceDisplayName(session.DeviceTable, session.SelectedDevice);
  ClearInterruptRequest();
  InstallInterruptHandler();
  // Output nobody reads any more ends the run as a hang-up does.
  console.OnOutputLost([] { RequestInterrupt(SIGHUP); });
  ConsoleFormatView view(console,
                         {options.quick, options.yes, diskName, options.verify, options.noVerify, options.resume,
                          report::WipeHealthNote(session)},
                         readLine, &InterruptRequested, &ClearInterruptRequest);
  format::SteadyMonotonicClock clock;
  std::optional<certificate::SavedReport> saved;
  const format::ReportTarget report = certificate::SigningReportTarget(
      options.reportPath.isEmpty() ? format::ReportTarget::InUserFolder()
                                   : format::ReportTarget::JsonFileAt(options.reportPath),
      session.logs, saved);
  report::WipeFindings findings;
  const format::RunResult result = format::StartLowLevelFormat(session, findings, view, clock, diskName, report);
  // A resume that cannot be made is refused before the question; the log said why.
  const bool refusedUnasked = view.Answer() == ConfirmationAnswer::NotAsked &&
                              result.outcome == format::RunOutcome::Refused && !result.endReason.isEmpty();
  if (refusedUnasked) return kExitFailed;
  switch (view.Answer()) {
    case ConfirmationAnswer::Confirmed: break;
    case ConfirmationAnswer::Interrupted: console.Err(kFormatInterrupted); return SignalExitCode(InterruptSignal());
    case ConfirmationAnswer::NoAnswer: console.Err(kFormatNoAnswer); return kExitFailed;
    case ConfirmationAnswer::NotAsked:
    case ConfirmationAnswer::Mismatch:
      console.Err(QString());
      console.Err(kFormatNotConfirmed);
      return kExitFailed;
  }
  int code = ExitCodeOf(result, SignalExitCode(InterruptSignal()));
  // A report without its signature proves nothing: the run is not done as asked.
  if (code == kExitDone && saved && saved->keyFingerprint.isEmpty()) code = kExitNoReport;
  if (certificateRequest && !WriteCertificate(*certificateRequest, saved, console) && code == kExitDone) {
    return kExitFailed;
  }
  return code;
}

// The drive's own erase for the details document: what it supports, its state and the methods.
Json EraseJson(discovery::Session& session) {
  return erase::EraseFactsJson(erase::ReadDriveEraseFacts(session.platform, session.DeviceHandle, session.Selected()));
}

void ShowDetails(discovery::Session& session, const CliOptions& options, Console& console) {
  if (!options.json) {
    report::ShowDeviceDetails(session);
    return erase::AppendEraseDetails(session);
  }
  if (report::ProtocolOf(session) == report::DriveProtocol::Scsi) {
    console.OutText(
        QString::fromUtf8(ScsiDetailsJson(session.Selected(), report::ScsiIdentityJson(session), EraseJson(session))));
    return;
  }
  const report::DetailsReadings readings = report::ReadDetails(session);
  if (report::ProtocolOf(session) == report::DriveProtocol::Nvme) {
    console.OutText(QString::fromUtf8(NvmeDetailsJson(
        session.Selected(), report::NvmeIdentifyJson(readings.controller, readings.ns), EraseJson(session))));
    return;
  }
  console.OutText(QString::fromUtf8(
      DetailsJson(session.Selected(), report::IdentifyJson(readings.passport), EraseJson(session),
                  readings.driveDatabase ? report::DriveDatabaseJson(*readings.driveDatabase) : Json(nullptr))));
}

void ShowSmart(discovery::Session& session, const CliOptions& options, Console& console) {
  if (!options.json) return report::ShowSmartReport(session);
  console.OutText(
      QString::fromUtf8(SmartJson(session.Selected(), report::SmartReportJson(report::ReadSmart(session)))));
}

}  // namespace

int RunCli(const QStringList& arguments, const QString& programPath, Console& console,
           const ConsoleFormatView::LineReader& readLine) {
  const ParseResult parsed = ParseCommandLine(arguments);
  if (!parsed.ok()) {
    console.ErrText(UsageErrorText(parsed.error));
    return kExitUsage;
  }
  const CliOptions& options = parsed.options;
  if (options.help) {
    console.OutText(HelpText() + BatchHelpText());
    return kExitDone;
  }
  // A key folder named wrongly is never replaced by another key.
  if (const QString keySetting = certificate::KeyFolderSettingProblem(); !keySetting.isEmpty()) {
    console.Err(QStringLiteral("bramlex-cli: ") + keySetting);
    return kExitUsage;
  }
  if (options.command == Command::VerifyReport) return RunVerifyReport(options, console);
  if (options.command == Command::ExportKey) return RunExportKey(console);
  bool certificateUsageError = false;
  const std::optional<CertificateRequest> certificateRequest =
      PrepareCertificate(options, console, certificateUsageError);
  if (certificateUsageError) return kExitUsage;
  if (!AcceptTerms(options, console, readLine)) return kExitFailed;
  if (options.command == Command::Station) return RunStation(options, console, programPath);

  std::unique_ptr<platform::PlatformBackend> platform;
  try {
    platform = platform::CreatePlatformFromEnvironment();
  } catch (const platform::BackendError& e) {
    console.Err(QStringLiteral("bramlex-cli: ") + QString::fromUtf8(e.what()));
    return kExitUsage;  // the setting that names the drives (or the simulated machine) is wrong
  }

  // With --json a batch's or an erase's standard output is its JSON alone.
  ConsoleLogView logView(console,
                         (options.command == Command::Format || options.command == Command::Sanitize) && !options.json);
  SystemWallClock wallClock;
  Logs logs(logView, wallClock, UserLocale());
  ConsoleErrorBoxes errorBoxes(console);
  discovery::Session session(*platform, logs, errorBoxes);
  // A format's zero buffer gets its pages during the start-up's pause, not
  // after the question; a buffer that cannot be had is the run's to report.
  std::future<std::shared_ptr<const format::ZeroBuffer>> zeros;
  if (options.command == Command::Format && !options.dryRun) {
    zeros = std::async(std::launch::async, format::SharedZeroBuffer);
  }
  ConsoleStartupView startupView;
  QStringList startupArguments{programPath};
  if (options.debug) startupArguments << QStringLiteral("--debug");
  try {
    app::RunStartup(session, *platform, startupView, startupArguments);
  } catch (const app::PlatformQueryError& e) {
    console.Err(e.message());
    return kExitFailed;
  }

  if (options.command == Command::List) {
    LogDeviceRecords(session);
    if (options.json) {
      console.OutText(QString::fromUtf8(DriveListJson(session)));
    } else {
      PrintDeviceList(session, startupView.chooserStatus, console);
    }
    return kExitDone;
  }

  if (IsBatchFormat(options)) return RunBatchFormat(session, options, console, readLine);
  const ResolvedDisk disk = ResolveDiskName(session, options.disks.value(0));
  if (!disk.ok()) {
    console.ErrText(disk.refusal);
    return disk.exitCode;
  }
  const int64_t index = disk.index;
  if (discovery::ConfirmChoice(session, static_cast<int>(index - 1)) != discovery::ChoiceResult::Chosen) {
    console.Err(app::kTooSmallCaption + QStringLiteral(": ") + app::kTooSmallText);
    return kExitFailed;
  }
  // The scan opens the disk for reading only, shared, on its own.
  if (options.command == Command::Scan) {
    ClearInterruptRequest();
    InstallInterruptHandler();
    return RunScan(session, options, console, &InterruptRequested);
  }
  discovery::OpenSelectedDevice(session);

  int code = kExitDone;
  switch (options.command) {
    case Command::Details: ShowDetails(session, options, console); break;
    case Command::Smart: ShowSmart(session, options, console); break;
    case Command::Format: code = RunFormat(session, options, console, readLine, certificateRequest); break;
    case Command::SelfTest:
      ClearInterruptRequest();
      InstallInterruptHandler();
      code = RunSelfTest(
          session, options, console, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); }, &InterruptRequested);
      break;
    case Command::Sanitize: code = RunSanitize(session, options, console, readLine, certificateRequest); break;
    case Command::Scan:
    case Command::List:
    case Command::VerifyReport:
    case Command::ExportKey:
    case Command::Station:
    case Command::None: break;
  }
  discovery::CloseDevice(session);
  return code;
}

}  // namespace bramlex::cli
