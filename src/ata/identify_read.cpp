#include "ata/identify_read.h"

#include "platform/win_structs.h"

namespace bramlex::ata {

bool ReadIdentifyData(discovery::Session& session, AtaDataBlock& identify) {
  const discovery::TIdentifyDeviceData& device = session.Selected().IdentifyData;
  if (AtaIdentifyDevice(session.platform, session.DeviceHandle, device.IsIDESlave, identify)) return true;
  return device.BusType == platform::BusTypeAta &&
         AtaIdentifyDevice(session.platform, session.DeviceHandle, device.IsIDESlave, identify);
}

}  // namespace bramlex::ata
