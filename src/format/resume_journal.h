#pragma once
// The journal of a full zero-fill, kept beside its reports so that a run cut
// short (a power cut, a crash, a dropped link, a stop) can go on where it
// stopped: which disk, what of it is written and on the medium, what failed,
// the attempts so far and a few zeroed sectors to look at again. It is
// replaced whole (new file, fsync, rename), and only what was flushed to the
// medium enters it.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/user_files.h"
#include "discovery/device_table.h"
#include "format/run_result.h"

namespace bramlex::format {

// The disk a journal belongs to.
struct JournalDisk {
  QString path;
  QString model;
  QString serial;
  bool serialKnown = true;
  QString stableName;
  int64_t sectorSize = 0;
  int64_t sectors = 0;

  bool operator==(const JournalDisk&) const = default;
};

JournalDisk JournalDiskOf(const discovery::TDeviceTable& entry);

// A sector the run had zeroed and flushed, with the SHA-256 of what it wrote there.
struct JournalSample {
  int64_t lba = 0;
  QByteArray sha256;  // hex

  bool operator==(const JournalSample&) const = default;
};

struct ResumeJournal {
  JournalDisk disk;
  QString readBack;                 // the run's read-back: "default", "everything" or "none"
  int64_t flushedTo = 0;            // bytes [0, flushedTo) were written (or failed) and flushed
  int64_t bytesWritten = 0;         // of them, written
  std::vector<FailedRange> failed;  // below flushedTo
  std::vector<JournalSample> samples;
  std::vector<RunAttempt> attempts;  // in order; the last may still be going on
  QDateTime updated;

  bool operator==(const ResumeJournal&) const = default;
};

// At most this many sampled sectors are kept.
inline constexpr int kJournalSamples = 16;
// The journal is written at least this often while the writes go on ...
inline constexpr int64_t kJournalEveryMs = 30'000;
// ... and after every this many parts of the disk.
inline constexpr int64_t kJournalParts = 100;

// Where the journal of `entry` lies in `folder`: named after the disk as its reports are.
QString JournalPath(const QString& folder, const discovery::TDeviceTable& entry);

// Whether `fileName` is one of the journals JournalPath names (no report, though it is JSON).
bool IsJournalFileName(const QString& fileName);

QByteArray JournalJson(const ResumeJournal& journal);
// None, with `problem` told, when `bytes` is no journal.
std::optional<ResumeJournal> ParseJournal(const QByteArray& bytes, QString* problem = nullptr);

// Replaces the journal at `path` atomically; false with `problem` told when it cannot.
bool SaveJournal(const QString& path, const ResumeJournal& journal, const std::optional<InvokingUser>& user,
                 QString* problem = nullptr);
// The journal at `path`; none when there is no file (`problem` stays empty) or
// when it cannot be read or is no journal (`problem` says why).
std::optional<ResumeJournal> LoadJournal(const QString& path, QString* problem = nullptr);
void RemoveJournal(const QString& path, const std::optional<InvokingUser>& user);

// Why `journal` is not the journal of `entry` (another disk, or the same one
// grown or shrunk), in the user's words; empty when it is.
QString JournalMismatch(const ResumeJournal& journal, const discovery::TDeviceTable& entry);

// Reads one sector; none when the read failed.
using SectorReader = std::function<std::optional<QByteArray>(int64_t lba)>;
// Why the sampled sectors do not show the journal's work any more (a sector
// changed or unreadable), empty when every one still holds what was written.
QString SampledSectorsMismatch(const ResumeJournal& journal, const SectorReader& read);

// The SHA-256 of `bytes`, in hex.
QByteArray Sha256Hex(const QByteArray& bytes);

// "прервано на 42% (байт 1,234,567,890 из ...), попыток: 2".
QString JournalSummary(const ResumeJournal& journal, int64_t totalBytes);

}  // namespace bramlex::format
