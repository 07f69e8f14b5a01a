#pragma once
// Chooses the backend: the simulated machine described by the JSON file named
// in BRAMLEX_SIM, otherwise the real machine (its disks, or those BRAMLEX_DRIVES lists). A
// BRAMLEX_SIM that is set but empty is refused: it never means the real machine.

#include <memory>
#include <stdexcept>

#include "platform/platform_backend.h"

namespace bramlex::platform {

struct BackendError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::unique_ptr<PlatformBackend> CreatePlatformFromEnvironment();

}  // namespace bramlex::platform
