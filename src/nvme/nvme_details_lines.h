#pragma once
// The details tab of an NVMe drive: what its Identify Controller and Identify
// Namespace data say, in the style of the ATA details.

#include <QStringList>
#include <optional>

#include "nvme/nvme_identify_decoder.h"

namespace bramlex::nvme {

// The lines after the report's header. Without the namespace's data the
// namespace lines are left out.
QStringList NvmeDetailsLines(const NvmeController& controller, const std::optional<NvmeNamespace>& ns);

// A temperature threshold or reading: "70 °C (343 K)"; "не указана" for 0 Kelvin.
QString KelvinText(uint16_t kelvin);

}  // namespace bramlex::nvme
