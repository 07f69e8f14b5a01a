#pragma once
// The exit code the console front end gives a format run, from the run's result.

#include "format/run_result.h"

namespace bramlex::cli {

// 0 only for a completed run whose read-back, when one was asked for, went to
// the end and found every sector zero; 130 for a run the user stopped; 1 otherwise.
int ExitCodeOf(const format::RunResult& result, bool verifyAsked);

}  // namespace bramlex::cli
