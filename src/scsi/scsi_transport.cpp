#include "scsi/scsi_transport.h"

#include <algorithm>

#include "platform/scsi_structs.h"
#include "platform/win_structs.h"

namespace bramlex::scsi {

std::optional<std::vector<uint8_t>> ReadLogPage(platform::Platform& platform, platform::Handle device, uint8_t page) {
  const ScsiAnswer head = SendScsi(platform, device, platform::LogSenseCdb(page, platform::kLogSenseProbeLength));
  if (!head.Good() || head.data.size() < 4) return std::nullopt;
  if (page != platform::kLogSupportedPages && (head.data[0] & 0x3F) != page) return std::nullopt;
  uint32_t length = static_cast<uint32_t>(head.data[2] << 8 | head.data[3]) + 4;
  if (length == 4) return std::nullopt;
  if (length % 2 != 0) ++length;  // some adapters refuse odd lengths
  length = std::min<uint32_t>(length, 0xFFFF);
  const ScsiAnswer whole = SendScsi(platform, device, platform::LogSenseCdb(page, static_cast<uint16_t>(length)));
  if (!whole.Good() || whole.data.size() < 4 || (whole.data[0] & 0x3F) != page) return std::nullopt;
  return whole.data;
}

std::optional<ScsiSense> RequestSense(platform::Platform& platform, platform::Handle device) {
  const ScsiAnswer answer = SendScsi(platform, device, platform::RequestSenseCdb());
  if (!answer.sent || answer.status != platform::kScsiStatusGood) return std::nullopt;
  return ParseSense(answer.data);
}

}  // namespace bramlex::scsi
