#pragma once
// Ctrl-C as the stop button: SIGINT only sets a flag that the format run
// reads at the head of its next pass.

namespace bramlex::cli {

// Installs the handler (without restarting interrupted reads, so that a
// prompt waiting for input returns).
void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterruptRequest();

}  // namespace bramlex::cli
