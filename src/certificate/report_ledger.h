#pragma once
// The ledger beside the reports: a file in each reports folder that grows by
// one line for every report saved there and signed, and is never rewritten.
// Each line names the report's file, its SHA-256, when it was saved, the key
// that signed it and the SHA-256 of the line before it, and carries the
// signature of these facts:
//
//   {"time": "2026-12-16T08:05:02+03:00", "file": "2026-12-16_06-11-27_WD-1.json",
//    "sha256": "…", "previous": "…", "key": "3f2a 9c01 …", "signature": "<base64>"}
//
// A report taken away, added afterwards or changed shows when the folder is
// checked against its ledger; a ledger line changed or taken out of its
// middle breaks the chain.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "certificate/ed25519_key.h"
#include "common/user_files.h"

namespace bramlex::certificate {

inline const QString kLedgerFileName = QStringLiteral("bramlex-ledger.jsonl");

// The ledger of the folder that holds `reportPath`.
QString LedgerPathFor(const QString& reportPath);

// Appends the line of the report saved at `reportPath` with the bytes
// `report`, signed with `key`. Empty when it was written; otherwise why not,
// in the user's words.
QString RecordInLedger(const QString& reportPath, const QByteArray& report, const Ed25519Key& key,
                       const QDateTime& time, const std::optional<InvokingUser>& user);

// The check of a folder against its ledger, with the key of the machine that kept it.
struct LedgerCheck {
  QString problem;          // the ledger cannot be read at all; then nothing else is said
  int entries = 0;          // lines in the ledger
  int reportsChecked = 0;   // reports found in the folder and in the ledger, unchanged
  QStringList brokenLines;  // "строка 4: …": a line that is not one, a wrong signature, a broken chain
  QStringList missing;      // in the ledger, no longer in the folder
  QStringList added;        // in the folder, not in the ledger
  QStringList changed;      // in both, but not the bytes the ledger names
  QStringList otherKey;     // lines signed by another key than the one checked with
  // Empty, and not in the ledger: the place a run reserved for its report before its first write, left by a
  // run cut off (a power cut, a kill). It claims nothing, so the folder still holds.
  QStringList emptyPlaces;

  bool Holds() const {
    return problem.isEmpty() && brokenLines.isEmpty() && missing.isEmpty() && added.isEmpty() && changed.isEmpty() &&
           otherKey.isEmpty();
  }
};

// Every JSON report in `folder` against the folder's ledger, checked with `key`.
LedgerCheck CheckLedger(const QString& folder, const Ed25519Key& key);

}  // namespace bramlex::certificate
