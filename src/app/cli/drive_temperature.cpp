#include "app/cli/drive_temperature.h"

#include <cstring>

#include "ata/smart_report.h"
#include "ata/smart_table.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/nvme_reports.h"
#include "nvme/nvme_transport.h"
#include "platform/nvme_structs.h"

namespace bramlex::cli {
namespace {

constexpr uint8_t kAttributeTemperature = 194;
constexpr uint8_t kAttributeAirflowTemperature = 190;

}  // namespace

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
  ata::AtaDataBlock data{};
  if (!ata::ReadSmartData(session, data)) return std::nullopt;
  std::optional<int> airflow;
  for (const ata::SmartAttribute& attribute : ata::SmartAttributeTable(data)) {
    // The current temperature is the raw value's lowest byte; the others hold minimum and maximum.
    const int celsius = static_cast<int>(attribute.raw & 0xFF);
    if (attribute.id == kAttributeTemperature) return celsius;
    if (attribute.id == kAttributeAirflowTemperature) airflow = celsius;
  }
  return airflow;
}

}  // namespace bramlex::cli
