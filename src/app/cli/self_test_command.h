#pragma once
// `bramlex-cli selftest N short|long|conveyance|abort [--wait] [--json]`:
// starts a drive's self-test (or aborts the running one) and, with --wait,
// follows it to its end and prints the result from the drive's log.

#include <functional>

#include "app/cli/cli_options.h"
#include "app/cli/console.h"
#include "discovery/session.h"

namespace bramlex::cli {

// `pause` waits between two questions about the test's progress;
// `interrupted` says when Ctrl-C (or a signal) asks to stop waiting, which
// leaves the test running on the drive. The exit code: 0 when the command was
// accepted (with --wait: and the test completed without error), 1 when the
// drive refused it or the test did not complete, 128 + the signal when the wait was stopped.
int RunSelfTest(discovery::Session& session, const CliOptions& options, Console& console,
                const std::function<void()>& pause, const std::function<bool()>& interrupted);

}  // namespace bramlex::cli
