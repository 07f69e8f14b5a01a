#pragma once
// What a click on the format button starts: confirmation, the log header, the
// volumes of the chosen disk locked and dismounted, the zero-fill run, the
// disk's properties re-read, the volumes released and the controls given back.

#include <QString>
#include <cstdint>
#include <vector>

#include "discovery/session.h"
#include "format/format_view.h"
#include "format/monotonic_clock.h"
#include "format/run_result.h"
#include "platform/platform.h"

namespace bramlex::format {

// The volume handles of a format run, opened, locked and dismounted, in the
// order they were taken. Empty between runs.
using VolumeHandleList = std::vector<platform::Handle>;

// Asks for confirmation and, when given, formats the session's selected
// device (`DiskName` is its display name) in the mode the view's quick-wipe
// check box shows, and reads it back when the view asks for that. The result
// is `Refused` when the confirmation was not given or the volumes could not
// be locked.
RunResult StartLowLevelFormat(discovery::Session& session, FormatView& view, const MonotonicClock& clock,
                         const QString& DiskName);

// Opens, locks and dismounts every lettered volume on physical drive
// `DiskNumber`, adding each handle to `LockedVolumeHandles`. True when all of
// them succeeded or there were none; false at the first that failed, whose
// handle is closed while those taken before it stay in the list.
bool LockDeviceVolumes(discovery::Session& session, int64_t DiskNumber, VolumeHandleList& LockedVolumeHandles);

// Claims the whole selected disk for the run through `DeviceHandle`, once its
// volumes are out of use: true when nobody else uses any part of it. The
// properties update after the run gives the claim up.
bool ClaimSelectedDisk(discovery::Session& session);

// Closes every handle of the list, first to last, and empties it. A volume
// that cannot be mounted again where it was gets a line in the format log.
void ReleaseDeviceVolumes(platform::Platform& platform, VolumeHandleList& LockedVolumeHandles, Logs& logs);

// The format-log line for a mount point that was not mounted again.
QString UnrestoredMountLine(const platform::UnrestoredMount& mount);

}  // namespace bramlex::format
