#pragma once
// The identity strings in a disk's IDENTIFY DEVICE data, and the raw word
// order in which the device descriptor reports a serial number.

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

namespace bramlex::platform::linuxbackend {

using IdentifyWords = std::array<uint16_t, 256>;

// Each up to its first NUL, with codes up to 32 trimmed from both ends.
struct AtaIdentityStrings {
  QByteArray model;     // words 27-46
  QByteArray firmware;  // words 23-26
  QByteArray serial;    // words 10-19
};

AtaIdentityStrings IdentityStrings(const IdentifyWords& words);

// The IDENTIFY words as libata shows them in sysfs (ata_device/devN.M/id:
// 256 four-digit hexadecimal words, eight a line); nullopt when malformed.
std::optional<IdentifyWords> ParseIdentifyText(const QByteArray& text);

// A serial in the drive's raw word order, each byte pair swapped; an odd
// length is padded with a blank first. The probe swaps the pairs back.
QByteArray RawWordOrder(const QByteArray& serial);

}  // namespace bramlex::platform::linuxbackend

namespace bramlex::platform::linuxbackend {

// The strings of the 512-byte block that HDIO_GET_IDENTITY returns, where the
// kernel has already put the strings into text order (hd_driveid layout).
AtaIdentityStrings IdentityStringsFromDriveId(const uint8_t* block512);

}  // namespace bramlex::platform::linuxbackend
