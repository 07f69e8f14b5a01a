#pragma once
// `format DISK [DISK ...]`: several disks wiped at once, with one question, all
// claimed before the first write, one worker per disk, a watchdog per disk, a
// report per disk and one for the batch.

#include <QString>

#include "app/cli/cli_options.h"
#include "app/cli/console.h"
#include "app/cli/console_format_view.h"
#include "discovery/session.h"

namespace bramlex::cli {

// The batch's part of --help.
QString BatchHelpText();

// Runs the batch over the disks the options name; the exit code is the worst of its disks'.
int RunBatchFormat(discovery::Session& session, const CliOptions& options, Console& console,
                   const ConsoleFormatView::LineReader& readLine);

}  // namespace bramlex::cli
