#pragma once
// Builds a simulated machine from a JSON description (see docs/sim-fixtures.md).

#include <QString>
#include <memory>
#include <stdexcept>

#include "platform/sim/sim_machine.h"

namespace bramlex::platform::sim {

struct FixtureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::unique_ptr<SimMachine> LoadSimMachineFromJson(const QByteArray& json);
std::unique_ptr<SimMachine> LoadSimMachineFromFile(const QString& path);

}  // namespace bramlex::platform::sim
