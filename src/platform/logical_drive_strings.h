#pragma once
// The answer of GetLogicalDriveStrings, built from the names of the volumes.

#include <QStringList>
#include <cstdint>

namespace bramlex::platform {

// Writes each volume's root ("C:\" for "C:") and a null into `buffer` of
// `capacity` characters, then a final null. Returns the length written without
// the final null; when the list does not fit, writes nothing and returns the
// length it needs, which is more than `capacity`.
uint32_t PutLogicalDriveStrings(const QStringList& volumeNames, uint32_t capacity, char16_t* buffer);

}  // namespace bramlex::platform
