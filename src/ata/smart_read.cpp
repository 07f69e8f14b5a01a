#include "ata/smart_read.h"

#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

constexpr size_t kOfflineCapabilityByte = 367;
constexpr uint8_t kSelfTestCapability = 0x10;

void ReadTheRest(platform::Platform& platform, platform::Handle device, uint8_t slave, AtaSmartReadings& readings) {
  AtaDataBlock block{};
  if (SmartReadThresholds(platform, device, slave, block)) readings.thresholds = block;
  readings.thresholdExceeded = SmartThresholdExceeded(platform, device, slave);
  if (SelfTestSupported(*readings.data) && SmartReadSelfTestLog(platform, device, slave, block)) {
    readings.selfTestLog = block;
  }
}

// An ATA disk reads its attributes only with S.M.A.R.T. on, and its IDENTIFY
// data do not always tell the truth about that state. A read that succeeds
// shows it on: nothing is switched. Only a failed read is followed by
// switching it on, reading again and switching it off afterwards, so that
// looking at the table leaves the disk as it was found.
bool ReadLeavingSmartAsFound(platform::Platform& platform, platform::Handle device, uint8_t slave,
                             AtaSmartReadings& readings) {
  AtaDataBlock data{};
  if (SmartReadAttributes(platform, device, slave, data)) {
    readings.data = data;
    ReadTheRest(platform, device, slave, readings);
    return true;
  }
  if (!SmartEnableOperations(platform, device, slave)) return false;
  const bool read = SmartReadAttributes(platform, device, slave, data);
  if (read) {
    readings.data = data;
    ReadTheRest(platform, device, slave, readings);
  }
  SmartDisableOperations(platform, device, slave);
  return read;
}

}  // namespace

bool SelfTestSupported(const AtaDataBlock& data) { return (data[kOfflineCapabilityByte] & kSelfTestCapability) != 0; }

AtaSmartReadings ReadSmartReadings(discovery::Session& session) {
  const discovery::TIdentifyDeviceData& device = session.Selected().IdentifyData;
  AtaSmartReadings readings;
  if (device.BusType == platform::BusTypeAta) {
    ReadLeavingSmartAsFound(session.platform, session.DeviceHandle, device.IsIDESlave, readings);
    return readings;
  }
  AtaDataBlock data{};
  if (!SmartReadAttributes(session.platform, session.DeviceHandle, device.IsIDESlave, data)) return readings;
  readings.data = data;
  ReadTheRest(session.platform, session.DeviceHandle, device.IsIDESlave, readings);
  return readings;
}

}  // namespace bramlex::ata
