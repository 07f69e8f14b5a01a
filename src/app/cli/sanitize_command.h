#pragma once
// bramlex-cli sanitize N: the drive's own erase from the console.

#include "app/cli/cli_options.h"
#include "app/cli/console.h"
#include "app/cli/console_format_view.h"
#include "discovery/session.h"

namespace bramlex::cli {

// Runs the erase of the chosen drive and returns the exit code: 0 when the
// drive erased itself and the sample proves it, 1 for every refusal and
// failure, 2 for a method name that does not exist, 128 + the signal when a
// signal ended the confirmation or the watch.
int RunSanitize(discovery::Session& session, const CliOptions& options, Console& console,
                const ConsoleFormatView::LineReader& readLine);

}  // namespace bramlex::cli
