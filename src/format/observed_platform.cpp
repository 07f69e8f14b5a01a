#include "format/observed_platform.h"

namespace bramlex::format {

bool ObservedPlatform::WriteFile(platform::Handle handle, const void* buffer, uint32_t size, uint32_t* written) {
  uint32_t count = 0;
  const bool ok = p_.WriteFile(handle, buffer, size, &count);
  if (written != nullptr) *written = count;
  if (ok) {
    counters_.bytesWritten += count;
  } else {
    counters_.failedWrites += 1;
  }
  return ok;
}

bool ObservedPlatform::ReadFile(platform::Handle handle, void* buffer, uint32_t size, uint32_t* read) {
  uint32_t count = 0;
  const bool ok = p_.ReadFile(handle, buffer, size, &count);
  if (read != nullptr) *read = count;
  if (ok) counters_.bytesRead += count;
  return ok;
}

}  // namespace bramlex::format
