// bramlex-cli: the console front end (see bramlex-cli --help).

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "app/cli/cli_app.h"
#include "app/cli/console.h"
#include "app/cli/interrupt.h"

namespace {

bool ReadStdinLine(QString& line) { return bramlex::cli::ReadLineUnlessInterrupted(STDIN_FILENO, line); }

}  // namespace

int main(int argc, char** argv) {
  // Output that nobody reads any more (a closed pipe, a terminal gone) must
  // never end a run: the console notices the failed write instead.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication application(argc, argv);
  bramlex::cli::Console console(stdout, stderr, isatty(STDERR_FILENO) != 0);
  QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  return bramlex::cli::RunCli(arguments, QCoreApplication::applicationFilePath(), console, &ReadStdinLine);
}
