#pragma once
// Readable failure messages for what the platform layer answers.

#include <ostream>

#include "platform/platform.h"

namespace bramlex::platform {

inline void PrintTo(const DriveHolder& holder, std::ostream* out) {
  static constexpr const char* kKinds[] = {"swap", "stacked", "exclusive"};
  *out << "{" << holder.part.toStdString() << (holder.wholeDrive ? " (whole)" : "") << ": "
       << kKinds[static_cast<int>(holder.kind)] << (holder.holder.isEmpty() ? "" : " ") << holder.holder.toStdString()
       << "}";
}

}  // namespace bramlex::platform
