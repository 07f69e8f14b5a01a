#pragma once
// The chooser's list of disks while it is open. It starts as the device table
// of the start-up and is walked again whenever the machine's disks change (a
// dock or a bay filled, a disk pulled out), without touching the session's
// table: that changes only when the user confirms a row, so that the disk
// open for a run keeps its entry however the list changes meanwhile. The row
// the user points at is followed by the disk it shows, not by its position.

#include <cstdint>

#include "discovery/chooser.h"
#include "discovery/device_table.h"
#include "discovery/session.h"

namespace bramlex::discovery {

// Whether `a` and `b` show the same disk: the drive number (which keeps
// meaning one disk while the program runs), its serial number and its size.
bool SameDisk(const TDeviceTable& a, const TDeviceTable& b);

class ListedDevices {
 public:
  // The session's device table as it stands.
  explicit ListedDevices(Session& session);

  // Looks at the machine's disks; when they changed, walks the drives again
  // (nothing goes to the logs, and a drive whose questions fail leaves the
  // list as it was until the next look). True when the list changed.
  bool Refresh();

  int64_t Count() const { return count_; }
  // The entry of row `row`, counted from 0.
  const TDeviceTable& Entry(int row) const { return table_[row + 1]; }
  // The row that shows the same disk as `entry`; -1 when none does.
  int RowOf(const TDeviceTable& entry) const;

  // Confirms row `row` (-1: none) as ConfirmChoice does; once chosen, this
  // list becomes the session's device table and the row its SelectedDevice.
  ChoiceResult Confirm(int row);

 private:
  Session& session_;
  DeviceTableArray table_;
  int64_t count_ = 0;
  bool walkPending_ = false;  // the disks changed, and the walk after it failed
};

}  // namespace bramlex::discovery
