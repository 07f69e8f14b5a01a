#pragma once
// What a backend is: the device layer the whole program works through and the
// calls only the start-up makes, answered by one object.

#include "platform/platform.h"
#include "platform/startup_system.h"

namespace bramlex::platform {

class PlatformBackend : public Platform, public StartupSystem {};

}  // namespace bramlex::platform
