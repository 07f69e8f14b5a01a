#pragma once
// What one drive erase did, as the front ends and the saved report read it.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/json_document.h"
#include "erase/drive_progress.h"
#include "erase/erase_method.h"
#include "format/run_result.h"

namespace bramlex::erase {

enum class EraseOutcome {
  Completed,           // the drive was seen erasing and reported success, and the samples prove it
  VerificationFailed,  // the drive reported success, but the samples (or the full read-back) do not show the erase
  Failed,              // the drive refused the command, reported a failure, or did not answer
  Unfinished,          // the drive goes on by itself: watching was stopped or gave up
  Refused,             // nothing sent: not available, or the disk could not be taken
  Declined,            // the user did not confirm: nothing sent, logged or saved
};

// "completed", "verification_failed", "failed", "unfinished", "refused", "declined".
QString EraseOutcomeKey(EraseOutcome outcome);
// The same in the user's words, for the texts.
QString EraseOutcomeText(EraseOutcome outcome);

struct ProofResult {
  ProofKind kind = ProofKind::Zeros;
  int64_t sectorsChecked = 0;
  int64_t sectorsFailed = 0;  // not as the method leaves them
  std::optional<int64_t> firstFailedLba;
  int64_t unreadableSectors = 0;
  bool Passed() const { return sectorsChecked > 0 && sectorsFailed == 0 && unreadableSectors == 0; }
};

// The ATA password at the end of a SECURITY ERASE.
enum class PasswordState {
  NeverSet,  // the run set none (it stopped before)
  Cleared,   // set for the erase and gone again: security is disabled
  Left,      // still set: the drive needs it to be unlocked
};

struct EraseResult {
  EraseOutcome outcome = EraseOutcome::Refused;
  std::optional<EraseMethod> method;
  QString endReason;         // why, in the user's words, when not completed
  QStringList driveReplies;  // what the drive answered, in its own terms (status codes, registers)
  bool sawInProgress = false;
  DriveProgress
      driveProgress;  // what the drive reported of its progress over time; empty for commands that report none
  Json before = Json::object(), after = Json::object();  // the drive's capabilities and state (EraseFactsJson)
  std::optional<ProofResult> proof;
  std::optional<format::VerifyResult> fullReadBack;  // every sector read back for zeros, when asked for
  std::optional<PasswordState> password;             // ATA SECURITY ERASE only
  QString leftPassword;                              // the password, when it stayed set
  QDateTime started, finished;
  double seconds = 0;
  HostIdentity host;       // the computer the erase was made on, as its saved report names it
  QString unsignedReason;  // why the saved report will carry no signature; empty when it is signed (or not asked to be)
};

}  // namespace bramlex::erase
