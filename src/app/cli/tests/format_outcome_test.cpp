#include "app/cli/format_outcome.h"

#include <gtest/gtest.h>

#include "app/cli/cli_texts.h"

namespace bramlex::cli {
namespace {

using format::RunOutcome;
using format::RunResult;
using format::VerifyResult;

RunResult Result(RunOutcome outcome, std::optional<VerifyResult> verify = std::nullopt) {
  RunResult result;
  result.outcome = outcome;
  result.verify = verify;
  return result;
}

TEST(FormatOutcome, OnlyACompletedRunWithACleanReadBackWhenAskedExitsWithZero) {
  const VerifyResult clean{20'000, 0, std::nullopt, 0, true};
  const VerifyResult dirty{20'000, 3, 2'048, 0, true};
  const VerifyResult unreadable{20'000, 0, std::nullopt, 16, true};
  const VerifyResult stopped{4'000, 0, std::nullopt, 0, false};
  struct Case {
    RunResult result;
    bool verifyAsked;
    int exitCode;
  };
  const Case cases[] = {
      {Result(RunOutcome::Completed), false, kExitDone},
      {Result(RunOutcome::Completed, clean), true, kExitDone},
      {Result(RunOutcome::Completed, dirty), true, kExitFailed},
      {Result(RunOutcome::Completed, unreadable), true, kExitFailed},
      {Result(RunOutcome::Completed, stopped), true, kExitFailed},
      {Result(RunOutcome::Completed), true, kExitFailed},
      {Result(RunOutcome::CompletedWithErrors), false, kExitFailed},
      {Result(RunOutcome::CompletedWithErrors, clean), true, kExitFailed},
      {Result(RunOutcome::Cancelled), false, kExitCancelled},
      {Result(RunOutcome::Aborted), false, kExitFailed},
      {Result(RunOutcome::Refused), false, kExitFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result.outcome));
    EXPECT_EQ(ExitCodeOf(c.result, c.verifyAsked), c.exitCode);
  }
  // A run stopped by SIGTERM ends with that signal's code.
  EXPECT_EQ(ExitCodeOf(Result(RunOutcome::Cancelled), false, 143), 143);
}

}  // namespace
}  // namespace bramlex::cli
