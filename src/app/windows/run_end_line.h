#pragma once
// The line under the format tab's progress bar once a run has ended: the
// outcome in words with the sectors left unwritten and those the read-back did
// not prove zero, and the look the bar takes for it.

#include <QString>
#include <cstdint>

#include "format/run_result.h"

namespace bramlex::app {

// Normal: the range is on the disk as asked. Cancelled: the user stopped it.
// Failed: sectors unwritten or not zero, the device gone, or nothing written.
enum class RunEndLook { Normal, Cancelled, Failed };

struct RunEndLine {
  QString text;
  RunEndLook look = RunEndLook::Normal;
};

// `sectorSize` is the chosen disk's, the unit of the counts.
RunEndLine DescribeRunEnd(const format::RunResult& result, int64_t sectorSize);

// Why a run was refused, in the user's words: the run's own reason, or the
// one cause a refusal had before reasons were given.
QString RefusalReason(const format::RunResult& result);

}  // namespace bramlex::app
