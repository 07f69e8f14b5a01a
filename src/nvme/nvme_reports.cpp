#include "nvme/nvme_reports.h"

#include "nvme/nvme_identify_decoder.h"
#include "nvme/nvme_transport.h"
#include "platform/win_structs.h"

namespace bramlex::nvme {

bool IsNvmeDevice(const discovery::Session& session) {
  return session.Selected().IdentifyData.BusType == platform::BusTypeNvme;
}

std::optional<QString> NvmeEraseAdvice(discovery::Session& session) {
  if (!IsNvmeDevice(session)) return std::nullopt;
  NvmeIdentifyBlock controller{};
  if (!NvmeIdentifyController(session.platform, session.DeviceHandle, controller)) return std::nullopt;
  if (!DecodeNvmeController(controller).HasOwnErase()) return std::nullopt;
  return QStringLiteral(
      "Этот накопитель NVMe умеет стирать себя сам (Sanitize или Format NVM). Заполнение нулями не достигает "
      "резервной области флеш-памяти: собственное стирание накопителя надежнее.");
}

}  // namespace bramlex::nvme
