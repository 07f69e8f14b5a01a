#pragma once
// The windowed program from its entry to the end of its event loop.

#include <QStringList>
#include <functional>

#include "format/monotonic_clock.h"
#include "platform/platform_backend.h"

namespace bramlex::app {

struct ProgramOptions {
  // Ends the process after a fatal error box; the default ends it at once.
  std::function<void(int)> endProcess;
  // The machine the program works on, owned by the caller; when null the
  // environment chooses (BRAMLEX_SIM selects a simulated machine, otherwise
  // the real disks).
  platform::PlatformBackend* platform = nullptr;
  // The clock of the format and drive-erase runs, owned by the caller; when
  // null the steady clock (a simulated machine's tests give its own).
  const format::MonotonicClock* clock = nullptr;
};

// Creates the windows in their order (main window, chooser, terms of use,
// debug window), shows the main window and runs the event loop until the
// program ends. `arguments` as QCoreApplication::arguments() gives them.
// A QApplication must exist. Returns the exit code.
int RunProgram(const QStringList& arguments, const ProgramOptions& options = {});

}  // namespace bramlex::app
