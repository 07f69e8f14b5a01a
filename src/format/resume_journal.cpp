#include "format/resume_journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/formatters.h"
#include "common/json_document.h"
#include "format/report_file.h"
#include "format/run_report.h"

namespace bramlex::format {
namespace {

constexpr int kLargestJournal = 4 * 1024 * 1024;
const char* const kKind = "bramlex-zero-fill-journal";

Json Time(const QDateTime& time) { return time.isValid() ? Json(IsoWithOffset(time)) : Json(nullptr); }

QDateTime TimeOf(const Json& value) {
  if (!value.is_string()) return {};
  return QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODate);
}

int64_t Int(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) throw std::invalid_argument(key);
  return found->get<int64_t>();
}

QString Text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return QString::fromStdString(found->get<std::string>());
}

bool SyncPath(const QString& path, int flags) {
  const int fd = open(QFile::encodeName(path).constData(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  const int err = errno;
  close(fd);
  errno = err;
  return ok;
}

}  // namespace

JournalDisk JournalDiskOf(const discovery::TDeviceTable& entry) {
  const ReportedDevice device = ReportedDeviceOf(entry);
  return {device.path,       device.model,      device.serial, device.serialKnown,
          device.stableName, device.sectorSize, device.sectors};
}

namespace {
const QString kJournalPrefix = QStringLiteral("unfinished-");
const QString kJournalSuffix = QStringLiteral(".journal.json");
}  // namespace

QString JournalPath(const QString& folder, const discovery::TDeviceTable& entry) {
  const QString name = SafeFileNamePart(ReportName(entry));
  return QDir::cleanPath(folder + QLatin1Char('/') + kJournalPrefix + name + kJournalSuffix);
}

bool IsJournalFileName(const QString& fileName) {
  return fileName.startsWith(kJournalPrefix) && fileName.endsWith(kJournalSuffix);
}

QByteArray JournalJson(const ResumeJournal& journal) {
  Json failed = Json::array();
  for (const FailedRange& range : journal.failed) {
    failed.push_back({{"first_lba", range.firstLba}, {"sectors", range.sectors}, {"error", range.error}});
  }
  Json samples = Json::array();
  for (const JournalSample& sample : journal.samples) {
    samples.push_back({{"lba", sample.lba}, {"sha256", sample.sha256.toStdString()}});
  }
  Json attempts = Json::array();
  for (const RunAttempt& attempt : journal.attempts) {
    attempts.push_back({{"started", Time(attempt.started)},
                        {"finished", Time(attempt.finished)},
                        {"first_byte", attempt.firstByte},
                        {"end_byte", attempt.endByte}});
  }
  const JournalDisk& disk = journal.disk;
  const Json document = {
      {"journal", kKind},
      {"disk",
       {{"path", disk.path},
        {"model", disk.model},
        {"serial", disk.serialKnown ? Json(disk.serial) : Json(nullptr)},
        {"stable_name", TextOrNull(disk.stableName)},
        {"sector_size", disk.sectorSize},
        {"sectors", disk.sectors}}},
      {"read_back", journal.readBack},
      {"flushed_to", journal.flushedTo},
      {"bytes_written", journal.bytesWritten},
      {"failed", failed},
      {"samples", samples},
      {"attempts", attempts},
      {"updated", Time(journal.updated)},
  };
  return JsonDocumentText(document);
}

std::optional<ResumeJournal> ParseJournal(const QByteArray& bytes, QString* problem) {
  const Json document = ParseJson(bytes);
  const auto refuse = [&](const QString& why) {
    if (problem != nullptr) *problem = why;
    return std::nullopt;
  };
  if (!document.is_object() || Text(document, "journal") != QLatin1String(kKind)) {
    return refuse(QStringLiteral("файл не является журналом форматирования"));
  }
  try {
    ResumeJournal journal;
    const Json& disk = document.at("disk");
    journal.disk.path = Text(disk, "path");
    journal.disk.model = Text(disk, "model");
    journal.disk.serialKnown = disk.contains("serial") && disk["serial"].is_string();
    journal.disk.serial = Text(disk, "serial");
    journal.disk.stableName = Text(disk, "stable_name");
    journal.disk.sectorSize = Int(disk, "sector_size");
    journal.disk.sectors = Int(disk, "sectors");
    journal.readBack = Text(document, "read_back");
    journal.flushedTo = Int(document, "flushed_to");
    journal.bytesWritten = Int(document, "bytes_written");
    for (const Json& range : document.at("failed")) {
      journal.failed.push_back(
          {Int(range, "first_lba"), Int(range, "sectors"), static_cast<uint32_t>(Int(range, "error"))});
    }
    for (const Json& sample : document.at("samples")) {
      journal.samples.push_back({Int(sample, "lba"), Text(sample, "sha256").toLatin1()});
    }
    for (const Json& attempt : document.at("attempts")) {
      journal.attempts.push_back({TimeOf(attempt.value("started", Json())), TimeOf(attempt.value("finished", Json())),
                                  Int(attempt, "first_byte"), Int(attempt, "end_byte")});
    }
    journal.updated = TimeOf(document.value("updated", Json()));
    const int64_t size = journal.disk.sectors * journal.disk.sectorSize;
    if (journal.disk.sectorSize <= 0 || journal.flushedTo < 0 || journal.flushedTo > size ||
        journal.flushedTo % journal.disk.sectorSize != 0 || journal.attempts.empty()) {
      return refuse(QStringLiteral("журнал повреждён: его числа не сходятся"));
    }
    return journal;
  } catch (const std::exception&) {
    return refuse(QStringLiteral("журнал повреждён: не хватает его полей"));
  }
}

bool SaveJournal(const QString& path, const ResumeJournal& journal, const std::optional<InvokingUser>& user,
                 QString* problem) {
  const QString fresh = path + QStringLiteral(".new");
  // What a run that died between creating and renaming it left.
  RemoveUserFile(fresh, user);
  const auto fail = [&](const QString& what) {
    if (problem != nullptr) *problem = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  };
  if (!CreateUserFile(fresh, JournalJson(journal), user)) return fail(fresh);
  if (!SyncPath(fresh, 0)) return fail(fresh);
  if (rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
    const int err = errno;
    RemoveUserFile(fresh, user);
    errno = err;
    return fail(path);
  }
  if (!SyncPath(QFileInfo(path).absolutePath(), O_DIRECTORY)) return fail(QFileInfo(path).absolutePath());
  return true;
}

std::optional<ResumeJournal> LoadJournal(const QString& path, QString* problem) {
  struct stat info {};
  if (lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT) return std::nullopt;
  const std::optional<QByteArray> bytes = ReadSmallUserFile(path, kLargestJournal);
  if (!bytes) {
    if (problem != nullptr) *problem = path + QStringLiteral(": журнал не читается");
    return std::nullopt;
  }
  return ParseJournal(*bytes, problem);
}

void RemoveJournal(const QString& path, const std::optional<InvokingUser>& user) { RemoveUserFile(path, user); }

QString JournalMismatch(const ResumeJournal& journal, const discovery::TDeviceTable& entry) {
  const JournalDisk now = JournalDiskOf(entry);
  const JournalDisk& then = journal.disk;
  if (then.serialKnown != now.serialKnown || (then.serialKnown && then.serial != now.serial)) {
    return QStringLiteral("журнал другого диска: серийный номер в журнале «%1», у диска «%2»")
        .arg(then.serialKnown ? then.serial : QStringLiteral("нет"),
             now.serialKnown ? now.serial : QStringLiteral("нет"));
  }
  if (then.model != now.model) {
    return QStringLiteral("журнал другого диска: модель в журнале «%1», у диска «%2»").arg(then.model, now.model);
  }
  if (then.sectorSize != now.sectorSize || then.sectors != now.sectors) {
    return QStringLiteral("размер диска изменился: в журнале %1 сектор. по %2 байт, у диска %3 сектор. по %4 байт")
        .arg(FormatThousands(then.sectors), FormatThousands(then.sectorSize), FormatThousands(now.sectors),
             FormatThousands(now.sectorSize));
  }
  if (!then.stableName.isEmpty() && !now.stableName.isEmpty() && then.stableName != now.stableName) {
    return QStringLiteral("журнал другого диска: постоянное имя в журнале %1, у диска %2")
        .arg(then.stableName, now.stableName);
  }
  if (!then.serialKnown && then.path != now.path) {
    return QStringLiteral("журнал другого диска: в журнале %1, выбран %2").arg(then.path, now.path);
  }
  return {};
}

QString SampledSectorsMismatch(const ResumeJournal& journal, const SectorReader& read) {
  for (const JournalSample& sample : journal.samples) {
    const std::optional<QByteArray> bytes = read(sample.lba);
    if (!bytes) return QStringLiteral("сектор LBA %1 из журнала не читается").arg(FormatThousands(sample.lba));
    if (Sha256Hex(*bytes) != sample.sha256) {
      return QStringLiteral("сектор LBA %1 изменился после прерванной записи: это не тот диск или на него писали")
          .arg(FormatThousands(sample.lba));
    }
  }
  return {};
}

QByteArray Sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QString JournalSummary(const ResumeJournal& journal, int64_t totalBytes) {
  const int64_t percent = totalBytes > 0 ? journal.flushedTo * 100 / totalBytes : 0;
  return QStringLiteral("записано и сброшено на носитель %1% (байты с 0 по %2 из %3), попыток: %4")
      .arg(percent)
      .arg(FormatThousands(std::max<int64_t>(journal.flushedTo - 1, 0)), FormatThousands(totalBytes))
      .arg(journal.attempts.size());
}

}  // namespace bramlex::format
