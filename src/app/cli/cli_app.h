#pragma once
// The console front end: the same start-up, device table, reports and format
// run as the windows, driven by the command line.

#include <QString>
#include <QStringList>

#include "app/cli/console.h"
#include "app/cli/console_format_view.h"

namespace bramlex::cli {

// Runs one command. `arguments` excludes the program name; `readLine` reads
// one answer from the user (false at the end of input). Returns the exit code.
int RunCli(const QStringList& arguments, const QString& programPath, Console& console,
           const ConsoleFormatView::LineReader& readLine);

}  // namespace bramlex::cli
