#pragma once
// The options of the console's sanitize command: --method NAME (or "best"),
// --verify-sample COUNT and --verify-full, read by the command line parser.

#include <QString>
#include <QStringList>

#include "app/cli/cli_options.h"

namespace bramlex::cli {

// Takes --method / --verify-sample (with their value, also as --name=value) or --verify-full
// at `index`, moving `index` past the value. False when the argument is none
// of them; a bad value leaves its text in `error`.
bool ParseSanitizeOption(const QStringList& arguments, qsizetype& index, CliOptions& options, QString& error);

// The sanitize options belong to the sanitize command alone; false with the error otherwise.
bool CheckSanitizeOptions(const CliOptions& options, QString& error);

}  // namespace bramlex::cli
