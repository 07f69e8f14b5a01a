// bramlex-cli: the console front end (see bramlex-cli --help).

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

#include "app/cli/cli_app.h"
#include "app/cli/console.h"

namespace {

bool ReadStdinLine(QString& line) {
  QByteArray bytes;
  char chunk[512];
  for (;;) {
    if (std::fgets(chunk, sizeof chunk, stdin) == nullptr) {
      if (bytes.isEmpty()) return false;
      break;
    }
    bytes.append(chunk);
    if (bytes.endsWith('\n')) break;
  }
  while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
  line = QString::fromUtf8(bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  bramlex::cli::Console console(stdout, stderr, isatty(STDERR_FILENO) != 0);
  QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  return bramlex::cli::RunCli(arguments, QCoreApplication::applicationFilePath(), console, &ReadStdinLine);
}
