#pragma once
// What the chosen drive's own command set tells before a wipe, asked by the
// format run before its confirmation. The layer that knows the protocols
// answers; this one only shows the answers.

#include <QString>
#include <cstdint>
#include <optional>

#include "discovery/session.h"

namespace bramlex::format {

class DriveFindings {
 public:
  virtual ~DriveFindings() = default;

  // Sectors the disk hides above its current maximum, where no wipe through
  // the system reaches: 0 when there are none, none when it cannot be told.
  virtual std::optional<int64_t> HiddenSectors(discovery::Session& session) = 0;
  // The note that the drive can erase itself better than a zero-fill does;
  // none for a drive that cannot or does not answer.
  virtual std::optional<QString> EraseAdvice(discovery::Session& session) = 0;
};

}  // namespace bramlex::format
