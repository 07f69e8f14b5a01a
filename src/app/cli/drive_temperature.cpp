#include "app/cli/drive_temperature.h"

#include <cstring>

#include "ata/smart_read.h"
#include "ata/smart_table.h"
#include "drive_report/decoded_values.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/nvme_reports.h"
#include "nvme/nvme_transport.h"
#include "platform/nvme_structs.h"

namespace bramlex::cli {

std::optional<int> DriveTemperature(discovery::Session& session) {
  if (nvme::IsNvmeDevice(session)) {
    nvme::NvmeHealthBlock block{};
    if (!nvme::NvmeReadHealthLog(session.platform, session.DeviceHandle, block)) return std::nullopt;
    platform::NVME_HEALTH_INFO_LOG log{};
    static_assert(sizeof log == std::tuple_size_v<nvme::NvmeHealthBlock>);
    std::memcpy(&log, block.data(), sizeof log);
    if (log.CompositeTemperature == 0) return std::nullopt;
    return nvme::KelvinToCelsius(log.CompositeTemperature);
  }
  const std::optional<ata::AtaDataBlock> data = ata::ReadSmartReadings(session).data;
  if (!data) return std::nullopt;
  const std::optional<report::TemperatureReading> reading = report::AtaTemperature(ata::SmartAttributeTable(*data));
  if (!reading) return std::nullopt;
  return reading->current;
}

}  // namespace bramlex::cli
