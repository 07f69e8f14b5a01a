#pragma once
// The answer to "is this disk all right?": a verdict from what the drive
// reports about itself, with the reasons it rests on, one line each.

#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

#include "ata/smart_read.h"
#include "ata/smart_table.h"
#include "common/json_document.h"
#include "drive_report/ata_attribute_values.h"
#include "nvme/nvme_transport.h"

namespace bramlex::report {

// From the best to the worst; a verdict takes the worst of its findings.
enum class Verdict { Good, Worn, Failing, Unknown };

struct HealthVerdict {
  Verdict verdict = Verdict::Unknown;
  QStringList reasons;  // why, in the drive's own terms; one line each
};

// The reasons found one by one; the verdict is the worst of them, good when there are none.
class VerdictFindings {
 public:
  void Add(Verdict verdict, const QString& reason) {
    worst_ = std::max(worst_, verdict);
    reasons_ << reason;
  }
  HealthVerdict Result() const { return {worst_, reasons_}; }

 private:
  Verdict worst_ = Verdict::Good;
  QStringList reasons_;
};

// An ATA disk: RETURN STATUS, the pre-failure attributes against their
// thresholds now and at their worst (where the normalized values are valid),
// and the decoded counts that predict failure in published field studies (5,
// 187, 188, 197, 198) when not zero; a count that cannot be true is named and
// left out. The attributes carry the thresholds when they were read.
HealthVerdict AtaHealth(const ata::AtaSmartReadings& readings, const std::vector<AttributeValue>& values,
                        const DriveDatabaseFacts& facts);
// An NVMe drive: each critical-warning bit, the available spare below its
// threshold, the percentage used at 100 or more, media and data integrity errors.
HealthVerdict NvmeHealth(const std::optional<nvme::NvmeHealthBlock>& log);

// «Состояние: ...» and a line per reason.
QStringList VerdictLines(const HealthVerdict& health);
// {"verdict": "good" | "worn" | "failing" | "unknown", "reasons": [...]}
Json VerdictJson(const HealthVerdict& health);
// The verdict's words after «Состояние: ».
QString VerdictText(Verdict verdict);

}  // namespace bramlex::report
