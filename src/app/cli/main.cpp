// bramlex-cli: the console front end (see bramlex-cli --help).

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

#include "app/cli/cli_app.h"
#include "app/cli/console.h"
#include "app/cli/interrupt.h"

namespace {

bool ReadStdinLine(QString& line) { return bramlex::cli::ReadLineUnlessInterrupted(STDIN_FILENO, line); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  bramlex::cli::Console console(stdout, stderr, isatty(STDERR_FILENO) != 0);
  QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  return bramlex::cli::RunCli(arguments, QCoreApplication::applicationFilePath(), console, &ReadStdinLine);
}
