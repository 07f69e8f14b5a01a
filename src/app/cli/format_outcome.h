#pragma once
// The exit code the console front end gives a format run, from the run's result.

#include "app/cli/cli_texts.h"
#include "format/run_result.h"

namespace bramlex::cli {

// 0 only for a completed run whose read-back, when one was asked for, went to
// the end and found every sector zero; `cancelledCode` for a run the user
// stopped (130 for Ctrl-C, 128 + the number of the signal that stopped it); 1 otherwise.
int ExitCodeOf(const format::RunResult& result, bool verifyAsked, int cancelledCode = kExitCancelled);

}  // namespace bramlex::cli
