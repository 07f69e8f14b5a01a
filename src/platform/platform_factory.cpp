#include "platform/platform_factory.h"

#include <QString>
#include <QtGlobal>

#include "platform/linux/linux_platform.h"
#include "platform/sim/sim_fixture.h"

namespace bramlex::platform {

std::unique_ptr<PlatformBackend> CreatePlatformFromEnvironment() {
  const QString fixture = qEnvironmentVariable("BRAMLEX_SIM");
  // An empty value is a fixture variable that came out empty, never a wish
  // for the real disks.
  if (qEnvironmentVariableIsSet("BRAMLEX_SIM") && fixture.isEmpty()) {
    throw BackendError(
        QStringLiteral("BRAMLEX_SIM=\"\": пустое значение; имитируемая машина не указана, настоящие диски не "
                       "используются.")
            .toStdString());
  }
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
