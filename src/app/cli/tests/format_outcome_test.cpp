#include "app/cli/format_outcome.h"

#include <gtest/gtest.h>

#include "app/cli/cli_texts.h"

namespace bramlex::cli {
namespace {

using format::RunOutcome;
using format::RunResult;

RunResult Result(RunOutcome outcome, const QString& reportProblem = {}) {
  RunResult result;
  result.outcome = outcome;
  result.reportProblem = reportProblem;
  return result;
}

// The exit code follows the outcome alone: the run has already weighed its read-back.
TEST(FormatOutcome, TheExitCodeFollowsTheOutcome) {
  struct Case {
    RunResult result;
    int exitCode;
  };
  const Case cases[] = {
      {Result(RunOutcome::Completed), kExitDone},
      {Result(RunOutcome::Completed, "нет доступа"), kExitNoReport},
      {Result(RunOutcome::CompletedWithErrors), kExitFailed},
      {Result(RunOutcome::CompletedWithErrors, "нет доступа"), kExitFailed},
      {Result(RunOutcome::VerificationFailed), kExitFailed},
      {Result(RunOutcome::Cancelled), kExitCancelled},
      {Result(RunOutcome::Aborted), kExitFailed},
      {Result(RunOutcome::Refused), kExitFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result.outcome));
    EXPECT_EQ(ExitCodeOf(c.result), c.exitCode);
  }
  // A run stopped by SIGTERM ends with that signal's code.
  EXPECT_EQ(ExitCodeOf(Result(RunOutcome::Cancelled), 143), 143);
}

}  // namespace
}  // namespace bramlex::cli
