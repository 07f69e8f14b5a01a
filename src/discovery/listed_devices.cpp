#include "discovery/listed_devices.h"

#include <exception>

#include "discovery/enumeration.h"

namespace bramlex::discovery {
namespace {

// A drive that cannot be asked while the list is walked again must not end the program.
class WalkFailed final : public ErrorBoxes {
 public:
  struct Failure : std::exception {};
  void FatalError(const QString&, const QString&) override { throw Failure(); }
};

}  // namespace

bool SameDisk(const TDeviceTable& a, const TDeviceTable& b) {
  return a.DeviceNumber == b.DeviceNumber && a.DevicePath == b.DevicePath && a.IdentifyData.SN == b.IdentifyData.SN &&
         a.IdentifyData.LBA == b.IdentifyData.LBA;
}

ListedDevices::ListedDevices(Session& session)
    : session_(session), table_(session.DeviceTable), count_(session.DeviceCount) {}

bool ListedDevices::Refresh() {
  walkPending_ = session_.platform.RefreshDrives() || walkPending_;
  if (!walkPending_) return false;
  HeldLogLines unshown;
  Logs quiet = session_.logs.HeldIn(unshown);
  WalkFailed errors;
  Session walk(session_.platform, quiet, errors);
  try {
    EnumerateDevices(walk);
  } catch (const WalkFailed::Failure&) {
    return false;
  }
  walkPending_ = false;
  bool changed = walk.DeviceCount != count_;
  for (int64_t i = 1; !changed && i <= count_; ++i) changed = !(walk.DeviceTable[i] == table_[i]);
  table_ = walk.DeviceTable;
  count_ = walk.DeviceCount;
  return changed;
}

int ListedDevices::RowOf(const TDeviceTable& entry) const {
  for (int64_t i = 1; i <= count_; ++i) {
    if (SameDisk(table_[i], entry)) return static_cast<int>(i - 1);
  }
  return -1;
}

ChoiceResult ListedDevices::Confirm(int row) {
  if (row < 0 || row >= count_) return ChoiceResult::NothingSelected;
  if (table_[row + 1].IdentifyData.LBA < kMinimumDeviceSectors) return ChoiceResult::TooSmall;
  session_.DeviceTable = table_;
  session_.DeviceCount = count_;
  return ConfirmChoice(session_, row);
}

}  // namespace bramlex::discovery
