#pragma once
// The exit code the console front end gives a format run, from the run's result.

#include "app/cli/cli_texts.h"
#include "format/run_result.h"

namespace bramlex::cli {

// From the outcome alone: 0 for a completed run (3 when its report could not
// be saved); `cancelledCode` for a run the user stopped (130 for Ctrl-C,
// 128 + the number of the signal that stopped it); 1 for every failure and refusal.
int ExitCodeOf(const format::RunResult& result, int cancelledCode = kExitCancelled);

}  // namespace bramlex::cli
