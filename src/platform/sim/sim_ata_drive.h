#pragma once
// A simulated ATA disk behind a drive's control requests: it answers the
// S.M.A.R.T. driver interface (version, receive data, send command) and the
// SCSI miniport IDENTIFY request as a Windows storage driver does, from a
// 512-byte IDENTIFY DEVICE block, a 512-byte S.M.A.R.T. data block and the
// state of its S.M.A.R.T. feature set.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/sim/sim_erase.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::platform::sim {

struct SimAtaDevice {
  std::array<uint8_t, 512> identify{};  // word 85 bit 0 is answered from smartEnabled
  std::array<uint8_t, 512> smartData{};
  bool smartEnabled = true;  // ENABLE and DISABLE OPERATIONS change it; READ DATA is refused while false
  // What word 85 bit 0 claims whatever the state (a device that misreports it); none: the true state.
  std::optional<bool> identifyReportsSmart;
  bool slave = false;  // the position the device takes on its cable (drive/head 0xB0)
  // What READ NATIVE MAX ADDRESS (EXT) answers: this address, or when none the
  // current maximum from the IDENTIFY words (no host protected area).
  std::optional<int64_t> nativeMaxAddress;
  bool nativeMaxRefused = false;  // the device aborts both commands
  // The drive's own erase (SANITIZE and SECURITY commands); none: both are aborted.
  std::shared_ptr<SimEraseDrive> erase;
  bool passThroughRefused = false;  // the way to the disk (a USB bridge) refuses IOCTL_ATA_PASS_THROUGH
};

// Answers SMART_GET_VERSION, SMART_RCV_DRIVE_DATA, SMART_SEND_DRIVE_COMMAND,
// IOCTL_SCSI_MINIPORT and IOCTL_ATA_PASS_THROUGH (the two READ NATIVE MAX
// ADDRESS commands, and with `erase` the SANITIZE and SECURITY commands; any other command is aborted) for `device`,
// which it reads and changes; every other control code is left to the drive's scripted replies and defaults.
IoctlHandler AtaDriveHandler(const std::shared_ptr<SimAtaDevice>& device);

}  // namespace bramlex::platform::sim
