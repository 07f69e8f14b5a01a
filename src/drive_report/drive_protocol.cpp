#include "drive_report/drive_protocol.h"

#include "platform/win_structs.h"

namespace bramlex::report {

// An NVMe drive is known by its bus; every other drive is asked the ATA way
// (a bridge that does not pass the commands simply does not answer them).
DriveProtocol ProtocolOf(const discovery::Session& session) {
  return session.Selected().IdentifyData.BusType == platform::BusTypeNvme ? DriveProtocol::Nvme : DriveProtocol::Ata;
}

}  // namespace bramlex::report
