#pragma once
// The details tab of an NVMe drive and the console's "nvme_identify" JSON:
// what its Identify Controller and Identify Namespace data say, in the style
// of the ATA details, from one field list.

#include <QStringList>
#include <optional>
#include <vector>

#include "common/report_fields.h"
#include "nvme/nvme_identify_decoder.h"

namespace bramlex::report {

// In the JSON's order; the parts give the text's. Without the namespace's
// data its lines give way to one that says so, and "namespace" is null.
std::vector<ReportField> NvmeIdentifyFields(const nvme::NvmeController& controller,
                                            const std::optional<nvme::NvmeNamespace>& ns);

// The lines after the report's header.
QStringList NvmeDetailsLines(const nvme::NvmeController& controller, const std::optional<nvme::NvmeNamespace>& ns);
// Null when the controller did not answer. 128-bit counters are decimal strings, exact beyond 2^53.
Json NvmeIdentifyJson(const std::optional<nvme::NvmeController>& controller,
                      const std::optional<nvme::NvmeNamespace>& ns);

}  // namespace bramlex::report
