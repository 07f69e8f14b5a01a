#include "drive_report/reported_temperature.h"

#include <cstring>
#include <tuple>

#include "ata/smart_read.h"
#include "drive_report/decoded_values.h"
#include "drive_report/drive_protocol.h"
#include "drive_report/smart_report.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/nvme_reports.h"
#include "nvme/nvme_transport.h"
#include "platform/nvme_structs.h"

namespace bramlex::report {

std::optional<int> ReportedTemperature(discovery::Session& session) {
  switch (ProtocolOf(session)) {
    case DriveProtocol::Scsi: return std::nullopt;
    case DriveProtocol::Nvme: {
      nvme::NvmeHealthBlock block{};
      if (!nvme::NvmeReadHealthLog(session.platform, session.DeviceHandle, block)) return std::nullopt;
      platform::NVME_HEALTH_INFO_LOG log{};
      static_assert(sizeof log == std::tuple_size_v<nvme::NvmeHealthBlock>);
      std::memcpy(&log, block.data(), sizeof log);
      if (log.CompositeTemperature == 0) return std::nullopt;
      return nvme::KelvinToCelsius(log.CompositeTemperature);
    }
    case DriveProtocol::Ata: break;
  }
  SmartReadings readings;
  readings.ata = ata::ReadSmartReadings(session);
  // The drive database is looked up only for a drive that gave its readings.
  if (!readings.ata.data) return std::nullopt;
  LookUpAtaDrive(session, readings.ataDatabase, readings.diskSectors);
  const std::optional<TemperatureReading> reading = AtaTemperature(AtaAttributeValues(readings));
  if (!reading) return std::nullopt;
  return reading->current;
}

}  // namespace bramlex::report
