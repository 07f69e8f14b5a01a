#pragma once
// The zero-fill engine: overwrites the selected device with zeros from byte 0
// to its end (in quick mode only its first 10,240,000 bytes), through the
// session's device handle, with a write size that grows while the device keeps
// up, showing progress before and the average speed after every block.

#include <QString>
#include <cstdint>

#include "discovery/session.h"
#include "format/format_view.h"
#include "format/monotonic_clock.h"
#include "platform/platform.h"

namespace bramlex::format {

inline constexpr int64_t kQuickWipeBytes = 10'240'000;
inline constexpr int64_t kFirstBlock = 65'536;
inline constexpr int64_t kLargestBlock = 33'554'432;
inline constexpr int64_t kCheckpointPasses = 10;
inline constexpr int64_t kGrowthThresholdMs = 1'000;

// Moves the handle's file position to the absolute byte offset `Offset`;
// returns the new position, or -1 when positioning fails.
int64_t SeekDevice(platform::Platform& platform, platform::Handle Handle, int64_t Offset);

// One run over the selected device of `session`. The outcome shows in the
// format log and on the view; the run clears the view's stop request when it
// starts and when it ends as cancelled.
void ZeroFillDevice(discovery::Session& session, FormatView& view, const MonotonicClock& clock, bool Quick);

// The log line of a write that failed at `position` with the system error `code`.
QString WriteErrorLine(int64_t position, uint32_t code);

// The speed caption: `bytes` in `elapsedMs` as millions of bytes per second,
// one decimal after the user's decimal separator.
QString SpeedCaption(int64_t bytes, int64_t elapsedMs);

}  // namespace bramlex::format
