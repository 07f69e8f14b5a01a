#include "app/cli/format_outcome.h"

#include "app/cli/cli_texts.h"

namespace bramlex::cli {

int ExitCodeOf(const format::RunResult& result, int cancelledCode) {
  switch (result.outcome) {
    case format::RunOutcome::Completed: return result.reportProblem.isEmpty() ? kExitDone : kExitNoReport;
    case format::RunOutcome::Cancelled: return cancelledCode;
    case format::RunOutcome::CompletedWithErrors:
    case format::RunOutcome::VerificationFailed:
    case format::RunOutcome::Aborted:
    case format::RunOutcome::Refused: return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace bramlex::cli
