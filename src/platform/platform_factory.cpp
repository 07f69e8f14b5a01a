#include "platform/platform_factory.h"

#include <QtGlobal>

#include "platform/linux/linux_platform.h"
#include "platform/sim/sim_fixture.h"

namespace bramlex::platform {

std::unique_ptr<Platform> CreatePlatformFromEnvironment() {
  const QString fixture = qEnvironmentVariable("BRAMLEX_SIM");
  if (!fixture.isEmpty()) {
    try {
      return sim::LoadSimMachineFromFile(fixture);
    } catch (const sim::FixtureError& e) {
      throw BackendError(e.what());
    }
  }
  try {
    return std::make_unique<linuxbackend::LinuxPlatform>();
  } catch (const linuxbackend::DriveListError& e) {
    throw BackendError(e.what());
  }
}

}  // namespace bramlex::platform
