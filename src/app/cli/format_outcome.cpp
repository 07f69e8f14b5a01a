#include "app/cli/format_outcome.h"

#include "app/cli/cli_texts.h"

namespace bramlex::cli {

int ExitCodeOf(const format::RunResult& result, bool verifyAsked, int cancelledCode) {
  switch (result.outcome) {
    case format::RunOutcome::Completed: {
      if (!verifyAsked) return kExitDone;
      const auto& verify = result.verify;
      const bool clean = verify && verify->finished && verify->nonzeroSectors == 0 && verify->unreadableSectors == 0;
      return clean ? kExitDone : kExitFailed;
    }
    case format::RunOutcome::Cancelled: return cancelledCode;
    case format::RunOutcome::CompletedWithErrors:
    case format::RunOutcome::VerificationFailed:
    case format::RunOutcome::Aborted:
    case format::RunOutcome::Refused: return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace bramlex::cli
