#include "app/cli/station_command.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <deque>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "app/cli/cli_texts.h"
#include "app/cli/disk_names.h"
#include "app/cli/interrupt.h"
#include "app/station/station_config.h"
#include "app/station/station_tracker.h"
#include "certificate/certificate_pdf.h"
#include "certificate/report_signature.h"
#include "certificate/signed_reports.h"
#include "certificate/signing_key_store.h"
#include "common/formatters.h"
#include "common/json_document.h"
#include "common/log_sinks.h"
#include "common/settings.h"
#include "discovery/enumeration.h"
#include "discovery/session.h"
#include "format/progress_times.h"
#include "format/resume_journal.h"
#include "platform/platform_factory.h"

namespace bramlex::cli {
namespace {

using station::RunState;
using station::StationConfig;
using station::StationDisk;
using station::TrackedDisk;

constexpr int kTickMs = 500;
constexpr int kDiscoverEveryMs = 2000;
constexpr int kDetailsTimeoutMs = 120'000;
constexpr int kUploadTimeoutSeconds = 60;
inline const QString kPublicKeyFileName = QStringLiteral("station-public-key.pem");

class QuietLogView final : public LogView {
 public:
  void AppendFormatLine(const QString&) override {}
  void AppendDebugLine(const QString&) override {}
  void AppendDetailsLine(const QString&) override {}
  void AppendSmartLine(const QString&) override {}
};

// A look at the disks must never end the station: an error box becomes an exception.
class ThrowingErrorBoxes final : public ErrorBoxes {
 public:
  void FatalError(const QString& text, const QString& caption) override {
    throw std::runtime_error((caption + QStringLiteral(": ") + text).toStdString());
  }
};

struct Discovered {
  std::vector<StationDisk> disks;
  QStringList bootMedia;  // left out by the backend
  QString error;          // the disks could not be listed
};

// The disks present now, through a backend made for this look, so that a disk
// plugged in since the last look is in its list.
Discovered DiscoverDisks() {
  Discovered found;
  try {
    const std::unique_ptr<platform::PlatformBackend> backend = platform::CreatePlatformFromEnvironment();
    QuietLogView quiet;
    SystemWallClock clock;
    Logs logs(quiet, clock);
    ThrowingErrorBoxes boxes;
    discovery::Session session(*backend, logs, boxes);
    discovery::EnumerateDevices(session);
    for (int64_t index = 1; index <= session.DeviceCount; ++index) {
      const discovery::TDeviceTable& entry = session.DeviceTable[index];
      if (entry.Location.systemPath.isEmpty()) continue;
      station::StationDisk disk = station::StationDiskOf(entry, StableNamesOf(entry));
      disk.journalName = QFileInfo(format::JournalPath(QStringLiteral("/"), entry)).fileName();
      found.disks.push_back(std::move(disk));
    }
    found.bootMedia = backend->BootMediaLeftOut();
  } catch (const std::exception& e) {
    found.error = QString::fromUtf8(e.what());
  }
  return found;
}

// Letters, digits, '.', '-' and '_' of `text`, the rest and a leading '.' as '_', at most `length` of them;
// `fallback` when nothing is left.
QString FileNamePart(const QString& text, const QString& fallback, qsizetype length = 64) {
  QString part;
  for (const QChar c : text.trimmed()) {
    const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                       (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                       c == QLatin1Char('-') || c == QLatin1Char('_');
    part += plain && !(part.isEmpty() && c == QLatin1Char('.')) ? c : QLatin1Char('_');
  }
  part = part.left(length);
  return part.isEmpty() ? fallback : part;
}

// The machine's serial number as its firmware gives it (DMI), for the reports' folder.
QString MachineSerial() {
  QFile file(QStringLiteral("/sys/class/dmi/id/product_serial"));
  const QString serial = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(256)).trimmed() : QString();
  return FileNamePart(serial, QStringLiteral("unknown-machine"));
}

QString TimeStamp(const QDateTime& when) { return when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")); }

// A path in `folder` named `stem` + `suffix` that does not exist yet (-2, -3 ... when taken).
QString FreePath(const QString& folder, const QString& stem, const QString& suffix) {
  QString path = folder + QLatin1Char('/') + stem + suffix;
  for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".sig")); ++n) {
    path = folder + QLatin1Char('/') + stem + QLatin1Char('-') + QString::number(n) + suffix;
  }
  return path;
}

// One line of a disk for the console.
QString DiskLine(const TrackedDisk& tracked) {
  const StationDisk& disk = tracked.disk;
  QString line = disk.path + QStringLiteral("  ") + (disk.serial.isEmpty() ? QStringLiteral("—") : disk.serial) +
                 QStringLiteral("  ") + tracked.method + QStringLiteral("  ");
  switch (tracked.state) {
    case RunState::Waiting: return line + QStringLiteral("ждёт подтверждения");
    case RunState::Ended:
      return line + tracked.outcome + (tracked.resumed ? QStringLiteral(" (продолжена после прерывания)") : QString()) +
             (tracked.endReason.isEmpty() ? QString() : QStringLiteral(" — ") + tracked.endReason);
    case RunState::Running: break;
  }
  const station::RunProgress& p = tracked.progress;
  if (p.phase == QLatin1String("erase")) return line + QStringLiteral("стирание средствами накопителя…");
  line += (p.phase == QLatin1String("verify") ? QStringLiteral("проверка ") : QString()) +
          QStringLiteral("%1 %  %2 МБ/с").arg(p.percent, 0, 'f', 1).arg(p.mbPerSecond, 0, 'f', 1);
  if (p.elapsedSeconds) line += QStringLiteral("  прошло ") + format::ClockDuration(*p.elapsedSeconds * 1000);
  line += QStringLiteral("  осталось ") +
          (p.leftSeconds ? format::ClockDuration(*p.leftSeconds * 1000) : QStringLiteral("—"));
  if (p.temperatureC) line += QStringLiteral("  ") + QString::number(*p.temperatureC) + QStringLiteral(" °C");
  return line;
}

std::optional<int64_t> WholeSeconds(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return static_cast<int64_t>(value.get<double>());
}

// One disk's run: a child process of this program.
struct Child {
  size_t disk = 0;
  std::unique_ptr<QProcess> process;
  QByteArray pending;        // output not yet ended by a line end
  QByteArray errors;         // the end of its standard error, for a run that ends without an outcome
  bool eraseRun = false;     // `sanitize`: its output is one document at the end
  QString eraseReportPath;   // the report `sanitize` was told to write
  QStringList jsonReports;   // the JSON reports the run named
  bool fromJournal = false;  // `format --resume` with the journal of an interrupted run
};

class Station {
 public:
  Station(StationConfig config, QString folder, QString programPath, Console& console, QFile& stream,
          const certificate::LoadedKey& key)
      : config_(std::move(config)),
        folder_(std::move(folder)),
        programPath_(std::move(programPath)),
        console_(console),
        stream_(stream),
        key_(key),
        tracker_(config_) {}

  int Run();

  QStringList bootMedia;
  QString keyFingerprint;

 private:
  void Tick();
  void Discover();
  void ReadInput();
  void HandleLine(const QString& line);
  void AskToStart();
  void Start(size_t index);
  QString MethodFor(const StationDisk& disk);
  void ReadChild(Child& child);
  void ChildEvent(Child& child, const QByteArray& line);
  void ChildFinished(Child& child, int exitCode);
  void KeepFiles(size_t index, const QStringList& jsonReports);
  void QueueUpload(const QString& path, std::optional<size_t> disk);
  void NextUpload();
  void UploadFinished();
  void AbandonUploads();
  bool UploadsDone() const { return uploads_.empty() && !curl_; }
  void ShowLines();
  void Say(const QString& line);
  void Record(const Json& event);
  void Summary();
  int ExitCode() const;

  StationConfig config_;
  QString folder_;
  QString programPath_;
  Console& console_;
  QFile& stream_;
  const certificate::LoadedKey& key_;
  station::StationTracker tracker_;
  // The files for the server, sent one at a time beside the runs, so that a slow or absent server holds up no disk.
  struct PendingUpload {
    QString path;
    std::optional<size_t> disk;  // none: the station's own report
  };
  std::deque<PendingUpload> uploads_;
  std::unique_ptr<QProcess> curl_;  // the one being sent
  PendingUpload sending_;
  QString sendingUrl_;
  QTimer curlLimit_;
  int uploadsFailed_ = 0;        // of the station's own report
  QStringList stationProblems_;  // its uploads that failed
  bool summaryWritten_ = false;  // the station's report of everything ended so far, its uploads perhaps still going
  std::vector<std::unique_ptr<Child>> children_;
  QEventLoop loop_;
  QByteArray input_;
  bool inputEnded_ = false;
  bool asked_ = false;         // the question for the waiting disks is on the screen
  bool summaryShown_ = false;  // and the summary waits for Enter
  bool stopping_ = false;
  int sinceDiscoverMs_ = kDiscoverEveryMs;
  QDateTime started_ = QDateTime::currentDateTime();
};

void Station::Say(const QString& line) {
  console_.EndProgressLines();
  console_.Err(line);
}

void Station::Record(const Json& event) {
  stream_.write(JsonLine(event) + '\n');
  stream_.flush();
}

void Station::ShowLines() {
  QStringList lines;
  for (const TrackedDisk& tracked : tracker_.Disks()) {
    if (tracked.state == RunState::Running) lines << DiskLine(tracked);
  }
  if (!lines.isEmpty()) console_.ProgressLines(lines);
}

QString Station::MethodFor(const StationDisk& disk) {
  if (config_.method != QLatin1String("best")) return config_.method;
  // The strongest drive erase the drive offers (the details list them strongest first), else a zero-fill.
  QProcess details;
  details.start(programPath_,
                {QStringLiteral("details"), disk.path, QStringLiteral("--json"), QStringLiteral("--accept-terms")});
  if (!details.waitForFinished(kDetailsTimeoutMs) || details.exitCode() != 0) return QStringLiteral("zero-fill");
  try {
    const Json document = ParseJson(details.readAllStandardOutput());
    for (const Json& method : document.at("erase").at("methods")) {
      if (method.value("available", false)) return QString::fromStdString(method.at("method").get<std::string>());
    }
  } catch (const std::exception&) {
    // No erase facts: the zero-fill, which needs none.
  }
  return QStringLiteral("zero-fill");
}

void Station::Start(size_t index) {
  TrackedDisk& tracked = tracker_.Disks()[index];
  tracked.method = MethodFor(tracked.disk);
  tracked.state = RunState::Running;
  auto child = std::make_unique<Child>();
  child->disk = index;
  // Each disk's reports in a folder of its own, named by its serial: runs that start in the same second never compete
  // for a name.
  const QString diskFolder =
      folder_ + QLatin1Char('/') + FileNamePart(tracked.disk.serial, QFileInfo(tracked.disk.path).fileName());
  QDir().mkpath(diskFolder);
  QStringList arguments;
  QString journal;
  const bool zeroFill = tracked.method == QLatin1String("zero-fill") || tracked.method == QLatin1String("quick");
  if (zeroFill) {
    arguments << QStringLiteral("format") << tracked.disk.path << QStringLiteral("--json")
              << QStringLiteral("--report-dir") << diskFolder;
    if (tracked.method == QLatin1String("quick")) arguments << QStringLiteral("--quick");
    if (config_.verify == station::VerifyChoice::Full) arguments << QStringLiteral("--verify");
    if (config_.verify == station::VerifyChoice::None) arguments << QStringLiteral("--no-verify");
    // A full run interrupted on this disk (a power cut, a reboot) goes on where its journal says, if the journal's
    // own checks find the same disk; without a journal the run starts from the beginning.
    journal = diskFolder + QLatin1Char('/') + tracked.disk.journalName;
    child->fromJournal = tracked.method == QLatin1String("zero-fill") && config_.resume && !tracked.resumeRefused &&
                         !tracked.disk.journalName.isEmpty() && QFileInfo::exists(journal);
    if (child->fromJournal) arguments << QStringLiteral("--resume");
  } else {
    child->eraseRun = true;
    tracked.progress.phase = QStringLiteral("erase");
    const QString stem = TimeStamp(QDateTime::currentDateTime()) + QLatin1Char('_') +
                         FileNamePart(tracked.disk.serial, QFileInfo(tracked.disk.path).fileName());
    child->eraseReportPath = FreePath(diskFolder, stem, QStringLiteral(".json"));
    arguments << QStringLiteral("sanitize") << tracked.disk.path << QStringLiteral("--method") << tracked.method
              << QStringLiteral("--json") << QStringLiteral("--report") << child->eraseReportPath;
    if (config_.verify == station::VerifyChoice::Full) arguments << QStringLiteral("--verify-full");
  }
  arguments << QStringLiteral("--yes") << QStringLiteral("--accept-terms");
  child->process = std::make_unique<QProcess>();
  child->process->setProcessChannelMode(QProcess::SeparateChannels);
  child->process->setStandardInputFile(QProcess::nullDevice());
  Child* raw = child.get();
  // The run's own log and progress are its report's; the console shows the station's lines.
  QObject::connect(raw->process.get(), &QProcess::readyReadStandardError, &loop_,
                   [raw] { raw->errors = (raw->errors + raw->process->readAllStandardError()).right(4096); });
  QObject::connect(raw->process.get(), &QProcess::readyReadStandardOutput, &loop_, [this, raw] { ReadChild(*raw); });
  QObject::connect(raw->process.get(), &QProcess::finished, &loop_,
                   [this, raw](int exitCode, QProcess::ExitStatus) { ChildFinished(*raw, exitCode); });
  Record({{"event", "station_run"},
          {"path", tracked.disk.path},
          {"serial", TextOrNull(tracked.disk.serial)},
          {"method", tracked.method},
          {"resume", child->fromJournal ? Json(journal) : Json(nullptr)}});
  QString how;
  if (child->fromJournal) {
    how = QStringLiteral(": продолжение прерванной очистки по журналу ") + journal;
  } else if (tracked.method == QLatin1String("zero-fill") && config_.resume) {
    how = QStringLiteral(": с начала (журнала прерванной очистки нет)");
  }
  Say(QStringLiteral("Очистка начата: ") + tracked.disk.Label() + QStringLiteral(", способ ") + tracked.method + how);
  children_.push_back(std::move(child));
  raw->process->start(programPath_, arguments);
}

void Station::ReadChild(Child& child) {
  child.pending += child.process->readAllStandardOutput();
  if (child.eraseRun) return;  // one document, read when the run ends
  for (qsizetype end = child.pending.indexOf('\n'); end >= 0; end = child.pending.indexOf('\n')) {
    const QByteArray line = child.pending.left(end);
    child.pending.remove(0, end + 1);
    if (!line.trimmed().isEmpty()) ChildEvent(child, line);
  }
}

void Station::ChildEvent(Child& child, const QByteArray& line) {
  stream_.write(line + '\n');
  stream_.flush();
  TrackedDisk& tracked = tracker_.Disks()[child.disk];
  try {
    const Json event = ParseJson(line);
    const std::string kind = event.value("event", std::string());
    if (kind == "progress") {
      station::RunProgress& p = tracked.progress;
      p.phase = QString::fromStdString(event.value("phase", std::string("write")));
      p.percent = event.value("percent", 0.0);
      p.mbPerSecond = event.value("mb_per_s", 0.0);
      p.elapsedSeconds = WholeSeconds(event.value("elapsed_s", Json(nullptr)));
      p.leftSeconds = WholeSeconds(event.value("left_s", Json(nullptr)));
      const Json temperature = event.value("temperature_c", Json(nullptr));
      p.temperatureC = temperature.is_number() ? std::optional<int>(temperature.get<int>()) : std::nullopt;
    } else if (kind == "end") {
      tracked.outcome = QString::fromStdString(event.value("outcome", std::string()));
      const Json reason = event.value("end_reason", Json(nullptr));
      tracked.endReason = reason.is_string() ? QString::fromStdString(reason.get<std::string>()) : QString();
      const Json report = event.value("report", Json(nullptr));
      if (report.is_string()) child.jsonReports << QString::fromStdString(report.get<std::string>());
    } else if (kind == "batch_end") {
      const Json report = event.value("report", Json(nullptr));
      if (report.is_string()) child.jsonReports << QString::fromStdString(report.get<std::string>());
    }
  } catch (const std::exception&) {
    tracked.problems << QStringLiteral("непонятная строка хода очистки: ") + QString::fromUtf8(line.left(200));
  }
}

void Station::ChildFinished(Child& child, int exitCode) {
  ReadChild(child);
  TrackedDisk& tracked = tracker_.Disks()[child.disk];
  tracked.state = RunState::Ended;
  tracked.exitCode = exitCode;
  if (child.eraseRun) {
    try {
      const Json report = ParseJson(child.pending);
      tracked.outcome = QString::fromStdString(report.value("outcome", std::string()));
      const Json reason = report.value("end_reason", Json(nullptr));
      tracked.endReason = reason.is_string() ? QString::fromStdString(reason.get<std::string>()) : QString();
      Record({{"event", "end"},
              {"path", tracked.disk.path},
              {"serial", TextOrNull(tracked.disk.serial)},
              {"outcome", tracked.outcome},
              {"end_reason", TextOrNull(tracked.endReason)},
              {"report", child.eraseReportPath}});
    } catch (const std::exception&) {
      // No document: the outcome below says so.
    }
    if (QFileInfo::exists(child.eraseReportPath)) child.jsonReports << child.eraseReportPath;
  }
  if (tracked.outcome.isEmpty()) {
    child.errors += child.process->readAllStandardError();
    const QStringList said = QString::fromUtf8(child.errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString why = said.isEmpty() ? QString() : QStringLiteral(": ") + said.join(QStringLiteral(" ")).simplified();
    if (child.fromJournal && !stopping_ && tracked.present) {
      // The journal's checks (the same disk, the sampled sectors unchanged) or a rail refused the run from it:
      // the disk is wiped from the start instead; a rail that refused then refuses that run too.
      tracked.resumeRefused = true;
      tracked.problems << QStringLiteral("продолжение по журналу не начато (код %1)%2; очистка начата с начала")
                              .arg(exitCode)
                              .arg(why);
      Say(QStringLiteral("Продолжение по журналу не начато: ") + tracked.disk.Label() + why);
      child.process->deleteLater();
      (void)child.process.release();
      Start(child.disk);
      return;
    }
    tracked.outcome = QStringLiteral("refused");
    tracked.endReason = QStringLiteral("очистка не начата (код %1)").arg(exitCode) + why;
  }
  tracked.resumed = child.fromJournal;
  KeepFiles(child.disk, child.jsonReports);
  Say(QStringLiteral("Очистка закончена: ") + tracked.disk.Label() + QStringLiteral(": ") + tracked.outcome +
      (tracked.endReason.isEmpty() ? QString() : QStringLiteral(" — ") + tracked.endReason));
  for (const QString& problem : tracked.problems) Say(QStringLiteral("  ") + problem);
  child.process->deleteLater();
  (void)child.process.release();
}

// Signs each JSON report of a run that has no signature yet, makes the disk's
// certificate beside its report, and sends them all to the server when there is one.
void Station::KeepFiles(size_t index, const QStringList& jsonReports) {
  TrackedDisk& tracked = tracker_.Disks()[index];
  const std::optional<InvokingUser> user = InvokingUserFromEnvironment();
  for (const QString& path : jsonReports) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      tracked.problems << QStringLiteral("отчёт %1 не читается: %2").arg(path, file.errorString());
      continue;
    }
    const QByteArray json = file.readAll();
    tracked.files << path;
    const QString signature = certificate::SignatureFilePath(path);
    if (!QFileInfo::exists(signature)) {
      // The runs sign their reports and enter them in their folder's ledger; one that did not is signed and entered
      // now.
      const certificate::RecordedReport signing = certificate::SignAndRecord(path, json, key_);
      if (!signing.problem.isEmpty()) {
        tracked.problems << QStringLiteral("отчёт %1 не подписан: %2").arg(path, signing.problem);
      }
    }
    if (QFileInfo::exists(signature)) tracked.files << signature;
    const QString text = path.left(path.size() - 5) + QStringLiteral(".txt");
    if (QFileInfo::exists(text)) tracked.files << text;
  }
  // The first report is the disk's own (the batch's comes after it): its certificate.
  if (!jsonReports.isEmpty() && tracked.files.contains(jsonReports.first())) {
    const QString& report = jsonReports.first();
    QFile file(report);
    certificate::SavedReport saved;
    saved.jsonPath = report;
    if (file.open(QIODevice::ReadOnly)) saved.json = file.readAll();
    saved.keyFingerprint = QFileInfo::exists(certificate::SignatureFilePath(report)) ? keyFingerprint : QString();
    if (saved.keyFingerprint.isEmpty()) saved.signingProblem = QStringLiteral("отчёт не подписан");
    bool ok = false;
    const QString pdf = report.left(report.size() - 5) + QStringLiteral(".pdf");
    const QString line =
        certificate::SaveCertificate(certificate::CertificateInputOf(saved, config_.fields), pdf, user, &ok);
    if (ok) {
      tracked.files << pdf;
    } else {
      tracked.problems << line;
    }
  }
  if (!config_.server.isEmpty()) {
    for (const QString& path : tracked.files) QueueUpload(path, index);
  }
}

void Station::QueueUpload(const QString& path, std::optional<size_t> disk) {
  uploads_.push_back({path, disk});
  NextUpload();
}

// The next file to the server with curl: HTTP(S) PUT or a TFTP upload, with retries; the local copy stays. The
// server keeps the files of every station side by side: each is named there by its path in the reports' folder
// (the machine, the disk, its own name).
void Station::NextUpload() {
  if (curl_ || uploads_.empty()) return;
  sending_ = uploads_.front();
  uploads_.pop_front();
  sendingUrl_ = config_.server;
  if (!sendingUrl_.endsWith(QLatin1Char('/'))) sendingUrl_ += QLatin1Char('/');
  sendingUrl_ += FileNamePart(
      QDir(config_.reportsFolder).relativeFilePath(sending_.path).replace(QLatin1Char('/'), QLatin1Char('_')),
      QStringLiteral("report"), 255);
  curl_ = std::make_unique<QProcess>();
  curl_->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(curl_.get(), &QProcess::finished, &loop_, [this](int, QProcess::ExitStatus) { UploadFinished(); });
  QObject::connect(curl_.get(), &QProcess::errorOccurred, &loop_, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) UploadFinished();
  });
  // No curlrc, only the protocols the configuration allows, and the file and the address as values of their options.
  curl_->start(QStringLiteral("curl"),
               {QStringLiteral("--disable"), QStringLiteral("--silent"), QStringLiteral("--show-error"),
                QStringLiteral("--fail"), QStringLiteral("--proto"), QStringLiteral("=http,https,tftp"),
                QStringLiteral("--retry"), QString::number(config_.serverRetries), QStringLiteral("--retry-all-errors"),
                QStringLiteral("--max-time"), QString::number(kUploadTimeoutSeconds), QStringLiteral("--upload-file"),
                QFileInfo(sending_.path).absoluteFilePath(), QStringLiteral("--url"), sendingUrl_});
  // curl's own limits bound each try; this bounds the whole, retries and their pauses included.
  curlLimit_.start((config_.serverRetries + 1) * (kUploadTimeoutSeconds + 5) * 1000);
}

void Station::UploadFinished() {
  if (!curl_) return;
  curlLimit_.stop();
  QProcess* curl = curl_.release();
  curl->deleteLater();  // not while it is telling that it ended
  const bool started = curl->error() != QProcess::FailedToStart;
  const bool sent = started && curl->exitStatus() == QProcess::NormalExit && curl->exitCode() == 0;
  if (sent) {
    Record({{"event", "uploaded"}, {"file", sending_.path}, {"url", sendingUrl_}});
  } else {
    QString why = started ? QString::fromUtf8(curl->readAllStandardError()).simplified() : curl->errorString();
    if (why.isEmpty()) why = QStringLiteral("curl, код %1").arg(curl->exitCode());
    const QString problem = QStringLiteral("не отправлен на сервер: %1 (%2); копия на носителе: %3")
                                .arg(QFileInfo(sending_.path).fileName(), why, sending_.path);
    if (sending_.disk) {
      TrackedDisk& tracked = tracker_.Disks()[*sending_.disk];
      tracked.problems << problem;
      ++tracked.uploadsFailed;
    } else {
      stationProblems_ << problem;
      ++uploadsFailed_;
    }
    Record({{"event", "upload_failed"}, {"file", sending_.path}, {"url", sendingUrl_}, {"error", why}});
  }
  NextUpload();
}

// A station told to stop sends nothing more: what was not sent is said so, and its copy stays on the stick.
void Station::AbandonUploads() {
  std::deque<PendingUpload> left;
  left.swap(uploads_);
  for (const PendingUpload& upload : left) {
    const QString problem = QStringLiteral("не отправлен на сервер: %1 (станция остановлена); копия на носителе: %2")
                                .arg(QFileInfo(upload.path).fileName(), upload.path);
    if (upload.disk) {
      tracker_.Disks()[*upload.disk].problems << problem;
      ++tracker_.Disks()[*upload.disk].uploadsFailed;
    } else {
      stationProblems_ << problem;
      ++uploadsFailed_;
    }
  }
  if (curl_) curl_->kill();
}

void Station::AskToStart() {
  const std::vector<size_t> waiting = tracker_.Waiting();
  if (waiting.empty() || asked_ || stopping_) return;
  if (config_.autoStart) {
    for (const size_t index : waiting) Start(index);
    return;
  }
  Say(QStringLiteral("Все данные на этих дисках (%1) будут безвозвратно уничтожены:").arg(waiting.size()));
  for (const size_t index : waiting) {
    TrackedDisk& tracked = tracker_.Disks()[index];
    Say(QStringLiteral("  ") + tracked.disk.Label());
  }
  if (inputEnded_) {
    Say(QStringLiteral("Ввод закончился, подтвердить некому: диски не изменены (auto = yes начинает без вопроса)."));
    for (const size_t index : waiting) {
      TrackedDisk& tracked = tracker_.Disks()[index];
      tracked.state = RunState::Ended;
      tracked.outcome = QStringLiteral("refused");
      tracked.endReason = QStringLiteral("не подтверждено: ничего не записано");
    }
    return;
  }
  console_.Prompt(QStringLiteral("Чтобы начать, введите число дисков (%1): ").arg(waiting.size()));
  asked_ = true;
}

void Station::HandleLine(const QString& line) {
  if (summaryShown_) {
    loop_.quit();
    return;
  }
  if (!asked_) return;
  asked_ = false;
  const std::vector<size_t> waiting = tracker_.Waiting();
  if (line.trimmed() == QString::number(waiting.size())) {
    for (const size_t index : waiting) Start(index);
    return;
  }
  Say(QStringLiteral("Не подтверждено: введено не число дисков. Эти диски не изменены."));
  for (const size_t index : waiting) {
    TrackedDisk& tracked = tracker_.Disks()[index];
    tracked.state = RunState::Ended;
    tracked.outcome = QStringLiteral("refused");
    tracked.endReason = QStringLiteral("не подтверждено: ничего не записано");
  }
}

void Station::ReadInput() {
  char buffer[512];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) {
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    inputEnded_ = true;
    if (asked_ || summaryShown_) HandleLine(QString());
    return;
  }
  input_.append(buffer, got);
  for (qsizetype end = input_.indexOf('\n'); end >= 0; end = input_.indexOf('\n')) {
    const QString line = QString::fromLocal8Bit(input_.left(end));
    input_.remove(0, end + 1);
    HandleLine(line);
  }
}

void Station::Discover() {
  const Discovered found = DiscoverDisks();
  if (!found.error.isEmpty()) {
    Say(QStringLiteral("Диски не перечислены: ") + found.error);
    return;
  }
  for (const QString& medium : found.bootMedia) {
    if (bootMedia.contains(medium)) continue;
    bootMedia << medium;
    Say(QStringLiteral("Загрузочный носитель станции, не очищается: ") + medium);
    Record({{"event", "boot_medium"}, {"path", medium}});
  }
  const station::StationTracker::Changes changes = tracker_.Update(found.disks);
  for (const QString& line : changes.leftOut) Say(QStringLiteral("Не очищается: ") + line);
  for (const size_t index : changes.added) {
    const TrackedDisk& tracked = tracker_.Disks()[index];
    Say(QStringLiteral("Найден диск: ") + tracked.disk.Label());
    Record({{"event", "disk_found"},
            {"path", tracked.disk.path},
            {"serial", TextOrNull(tracked.disk.serial)},
            {"bytes", tracked.disk.bytes}});
  }
  for (const size_t index : changes.gone) {
    Say(QStringLiteral("Диск отключён во время очистки: ") + tracker_.Disks()[index].disk.Label());
  }
  if (!changes.added.empty()) {
    summaryShown_ = false;
    summaryWritten_ = false;
  }
}

void Station::Tick() {
  if (InterruptRequested() && !stopping_) {
    stopping_ = true;
    Say(QStringLiteral("Остановка: каждый диск останавливается после текущего блока."));
    for (const auto& child : children_) {
      if (child->process && child->process->state() != QProcess::NotRunning) child->process->terminate();
    }
  }
  if (stopping_) AbandonUploads();
  sinceDiscoverMs_ += kTickMs;
  if (!stopping_ && sinceDiscoverMs_ >= kDiscoverEveryMs) {
    sinceDiscoverMs_ = 0;
    Discover();
  }
  AskToStart();
  ShowLines();
  if (!tracker_.AllEnded() || asked_ || summaryShown_ || !UploadsDone()) return;
  // Everything taken in has ended, and its files are on the server (or said not to be).
  if (!summaryWritten_) {
    Summary();
    summaryWritten_ = true;
    if (!UploadsDone()) return;
  }
  summaryWritten_ = false;
  for (const QString& problem : stationProblems_) console_.Err(problem);
  stationProblems_.clear();
  if (stopping_ || config_.end == station::StationEnd::PowerOff || inputEnded_) {
    loop_.quit();
    return;
  }
  console_.Prompt(QStringLiteral("Нажмите Enter, чтобы завершить работу станции: "));
  summaryShown_ = true;
}

void Station::Summary() {
  console_.EndProgressLines();
  const QDateTime finished = QDateTime::currentDateTime();
  Json rows = Json::array();
  console_.Out(QString());
  console_.Out(QStringLiteral("Итог станции (%1 дисков):").arg(tracker_.Disks().size()));
  for (const TrackedDisk& tracked : tracker_.Disks()) {
    console_.Out(QStringLiteral("  ") + DiskLine(tracked));
    rows.push_back({{"path", tracked.disk.path},
                    {"serial", TextOrNull(tracked.disk.serial)},
                    {"model", tracked.disk.model},
                    {"bus", tracked.disk.bus},
                    {"bytes", tracked.disk.bytes},
                    {"method", tracked.method},
                    {"outcome", tracked.outcome},
                    {"end_reason", TextOrNull(tracked.endReason)},
                    {"resumed", tracked.resumed},
                    {"files", tracked.files},
                    {"uploads_failed", tracked.uploadsFailed},
                    {"problems", tracked.problems}});
  }
  int notSent = 0;
  for (const TrackedDisk& tracked : tracker_.Disks()) notSent += tracked.uploadsFailed;
  if (notSent > 0) {
    console_.Out(QStringLiteral("Не отправлено на сервер %1: файлов %2; их копии остаются на носителе.")
                     .arg(config_.server)
                     .arg(notSent));
  }
  const Json report{{"program", kProductTitle},
                    {"event", "station_end"},
                    {"machine_serial", QFileInfo(folder_).fileName()},
                    {"started", started_.toString(Qt::ISODate)},
                    {"finished", finished.toString(Qt::ISODate)},
                    {"boot_media_left_out", bootMedia},
                    {"exit_code", ExitCode()},
                    {"disks", rows}};
  Record(report);
  const QString path = FreePath(folder_, TimeStamp(started_) + QStringLiteral("_station"), QStringLiteral(".json"));
  QFile file(path);
  const QByteArray bytes = JsonDocumentText(report);
  if (!file.open(QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
    console_.Err(QStringLiteral("Отчёт станции не сохранён (%1): %2").arg(path, file.errorString()));
    return;
  }
  file.close();
  const certificate::RecordedReport signing = certificate::SignAndRecord(path, bytes, key_);
  console_.Out(QStringLiteral("Отчёт станции: ") + path);
  for (const QString& line : signing.lines) console_.Out(line);
  if (!config_.server.isEmpty()) {
    for (const QString& sent : {path, certificate::SignatureFilePath(path)}) {
      if (QFileInfo::exists(sent)) QueueUpload(sent, std::nullopt);
    }
  }
}

int Station::ExitCode() const {
  if (stopping_) return SignalExitCode(InterruptSignal());
  // A report that did not reach the server is work not done as configured, however the disk ended.
  if (uploadsFailed_ > 0) return kExitFailed;
  for (const TrackedDisk& tracked : tracker_.Disks()) {
    if (tracked.outcome != QLatin1String("completed") || tracked.uploadsFailed > 0) return kExitFailed;
  }
  return kExitDone;
}

int Station::Run() {
  curlLimit_.setSingleShot(true);
  QObject::connect(&curlLimit_, &QTimer::timeout, &loop_, [this] {
    if (curl_) curl_->kill();
  });
  ClearInterruptRequest();
  InstallInterruptHandler();
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &loop_, [this, &input] {
    ReadInput();
    if (inputEnded_) input.setEnabled(false);
  });
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &loop_, [this] { Tick(); });
  timer.start(kTickMs);
  Tick();
  loop_.exec();
  return ExitCode();
}

}  // namespace

int RunStation(const CliOptions& options, Console& console, const QString& programPath) {
  const QString configPath =
      options.configPath.isEmpty() ? kStationDataFolder + QStringLiteral("/station.conf") : options.configPath;
  station::LoadedStationConfig loaded;
  if (options.configPath.isEmpty() && !QFileInfo::exists(configPath)) {
    // No configuration on the stick: the defaults, with the reports beside where it would be.
    loaded = station::ParseStationConfig(QString(), kStationDataFolder);
  } else {
    loaded = station::LoadStationConfig(configPath);
  }
  if (!loaded.errors.isEmpty()) {
    console.Err(QStringLiteral("Конфигурация станции %1 не годится:").arg(configPath));
    for (const QString& error : loaded.errors) console.Err(QStringLiteral("  ") + error);
    return kExitUsage;
  }
  const StationConfig& config = loaded.config;

  // One key signs one station's work: it lives beside the configuration unless BRAMLEX_KEY_DIR names another place.
  if (!qEnvironmentVariableIsSet("BRAMLEX_KEY_DIR")) {
    qputenv("BRAMLEX_KEY_DIR", (QFileInfo(configPath).absolutePath() + QStringLiteral("/key")).toLocal8Bit());
  }
  const certificate::LoadedKey key = certificate::LoadOrCreateSigningKey(certificate::SigningKeyFolder());
  if (!key.key) {
    console.Err(QStringLiteral("Ключ подписи станции недоступен: ") + key.error +
                QStringLiteral(". Без подписанных отчётов станция не работает."));
    return kExitFailed;
  }
  const QString publicKey = certificate::SigningKeyFolder() + QLatin1Char('/') + kPublicKeyFileName;
  if (!QFileInfo::exists(publicKey)) {
    QFile file(publicKey);
    const QByteArray pem = key.key->PublicPem();
    if (!file.open(QIODevice::NewOnly) || file.write(pem) != pem.size() || !file.flush()) {
      console.Err(QStringLiteral("Открытый ключ станции не сохранён (%1): %2").arg(publicKey, file.errorString()));
      return kExitFailed;
    }
  }
  console.Err(QStringLiteral("Ключ подписи станции: %1, отпечаток SHA-256 %2; открытый ключ: %3")
                  .arg(key.path, key.key->Fingerprint(), publicKey));

  const QString folder = config.reportsFolder + QLatin1Char('/') + MachineSerial();
  if (!QDir().mkpath(folder)) {
    console.Err(QStringLiteral("Папка отчётов %1 не создаётся: ни один диск не очищается без отчёта.").arg(folder));
    return kExitFailed;
  }
  const QDateTime started = QDateTime::currentDateTime();
  QFile stream(FreePath(folder, TimeStamp(started) + QStringLiteral("_station"), QStringLiteral(".jsonl")));
  if (!stream.open(QIODevice::NewOnly | QIODevice::Append)) {
    console.Err(QStringLiteral("Поток хода очистки %1 не создаётся: %2").arg(stream.fileName(), stream.errorString()));
    return kExitFailed;
  }
  console.Err(QStringLiteral("Станция очистки: отчёты в %1, способ %2, %3")
                  .arg(folder, config.method,
                       config.autoStart ? QStringLiteral("начало без вопроса (auto = yes)")
                                        : QStringLiteral("начало после подтверждения")));
  Station station(config, folder, programPath, console, stream, key);
  station.keyFingerprint = key.key->Fingerprint();
  return station.Run();
}

}  // namespace bramlex::cli
