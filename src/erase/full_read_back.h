#pragma once
// The full read-back after a drive erase: every sector of the disk read and
// compared with what the method is known to leave. Only a few methods leave a
// known content (zeros); for the others the read-back is refused with the
// reason. The reading is the zero-fill's read-back, shown on the erase's view.

#include <QString>

#include "discovery/session.h"
#include "erase/drive_erase_facts.h"
#include "erase/erase_method.h"
#include "erase/erase_view.h"
#include "format/monotonic_clock.h"
#include "format/run_result.h"

namespace bramlex::erase {

// Why the whole disk cannot be checked after `method` on this drive, in the
// user's words; empty when it can (the method leaves zeros).
QString FullReadBackRefusal(const DriveEraseFacts& facts, EraseMethod method);

// The phase text while the whole disk is read back.
inline const QString kFullReadBackPhase = QStringLiteral("Полная проверка…");

// Reads every sector of the session's selected disk and counts those that are
// not zeros; a stop request on `view` ends it unfinished.
format::VerifyResult ReadBackWholeDisk(discovery::Session& session, EraseView& view,
                                       const format::MonotonicClock& clock);

}  // namespace bramlex::erase
