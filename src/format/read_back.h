#pragma once
// The read-back pass after a run's writes: the written range is read with
// large aligned direct reads and every sector that is not all zeros is
// counted, with progress on the same bar and labels as the writes and the
// same stop rule.

#include <cstdint>

#include "discovery/session.h"
#include "format/format_view.h"
#include "format/monotonic_clock.h"
#include "format/run_result.h"

namespace bramlex::format {

inline constexpr int64_t kReadBlock = 8'388'608;

// Reads bytes [0, end) of the session's selected device back.
VerifyResult VerifyZeros(discovery::Session& session, FormatView& view, const MonotonicClock& clock, int64_t end);

// The log line of a finished read-back: "Проверка: все N секторов содержат нули." or
// how many sectors are not zero, with the first of them, and how many could not be read.
QString VerifyResultLine(const VerifyResult& result);

}  // namespace bramlex::format
