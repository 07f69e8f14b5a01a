#pragma once
// How a format run ended, read from the lines it wrote to the format log, and
// the exit code the console front end gives it.

#include <QStringList>

namespace bramlex::cli {

enum class FormatOutcome {
  Completed,          // every block written
  CompletedWithErrors,  // the run went to the end, but some blocks failed and were stepped over
  Cancelled,          // the stop request ended it
  Aborted,            // the device disappeared
  NotRun,             // the engine did not run (volumes could not be locked)
};

FormatOutcome ClassifyFormatLog(const QStringList& formatLogLines);
int ExitCodeOf(FormatOutcome outcome);

}  // namespace bramlex::cli
