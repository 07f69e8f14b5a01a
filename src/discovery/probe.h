#pragma once
// The device probe: identifies one opened physical drive from its geometry,
// length, adapter and device descriptors, and writes a running account of
// every step to the debug log.

#include <cstdint>

#include "discovery/device_table.h"
#include "platform/platform.h"

namespace bramlex::discovery {

struct Session;

inline constexpr int64_t kProbeSucceeded = 0;
inline constexpr int64_t kProbeFailed = -1;

// Returns 0 and fills `out` when the drive was identified, -1 (leaving `out`
// untouched) when its geometry or length could not be read. A refused device
// query ends the program through the session's error boxes. The handle is
// neither opened nor closed here.
int64_t ProbeDevice(Session& session, platform::Handle handle, TIdentifyDeviceData& out);

// True when the drive sits in a slave position of its ATA channel. Never fails:
// when neither the S.M.A.R.T. version nor the SCSI inquiry data can be read,
// the answer is false.
bool QueryIDESlave(platform::Platform& platform, platform::Handle handle);

}  // namespace bramlex::discovery
