#pragma once
// Ctrl-C, SIGTERM and SIGHUP as the stop button: the handler only records the
// signal, which the format run reads at the head of its next pass (and the
// preparation while it takes the volumes), so that a run always ends through
// its closing lines. The exit code names the signal: 128 + its number.

#include <QString>

namespace bramlex::cli {

// Installs the handler for the three signals (without restarting interrupted
// reads, so that a prompt waiting for input returns).
void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterruptRequest();
// Records `signal` as if it had come: the output went away, as with a hang-up.
void RequestInterrupt(int signal);
// One line from `fd` without its line end; false at the end of input and as
// soon as a stop is requested, also one that comes before the wait begins.
bool ReadLineUnlessInterrupted(int fd, QString& line);

// The last of the three signals received (a cleared request keeps it), 0 when none came.
int InterruptSignal();

}  // namespace bramlex::cli
