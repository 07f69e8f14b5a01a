#pragma once
// The system's text for an error code as the program shows it: without its
// trailing line end, blanks and full stops.

#include <QString>
#include <cstdint>

#include "platform/platform.h"

namespace bramlex::discovery {

QString SystemErrorText(const platform::Platform& platform, uint32_t code);

}  // namespace bramlex::discovery
