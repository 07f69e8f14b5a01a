#pragma once
// Reading the storage device descriptor that a drive returns into the probe's
// 512-byte buffer, and decoding its serial number. Pure functions of the
// bytes: whatever the driver put there, nothing here reads outside the buffer.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bramlex::discovery {

inline constexpr std::size_t kProbeBufferSize = 512;

// The bytes at `offset` up to the first zero byte, each byte becoming the
// character of the same code. Empty for offset 0; never runs past
// `descriptorSize` or the end of `buffer`.
QString ReadDescriptorString(std::span<const uint8_t> buffer, uint32_t descriptorSize, uint32_t offset);

// The strings and the removable flag of a STORAGE_DEVICE_DESCRIPTOR at the
// start of `buffer`, untrimmed.
struct DeviceDescriptorStrings {
  QString vendor;
  QString product;
  QString revision;
  QString serial;
  bool removable = false;
};
DeviceDescriptorStrings ReadDeviceDescriptorStrings(std::span<const uint8_t> buffer);

// The serial's bytes, zero-padded to 512, read pair by pair with the two bytes
// of each pair exchanged, then trimmed. Characters of code 0 inside stay:
// "ABC" becomes "BA", code 0, "C".
QString PairSwapSerial(const QString& raw);

// Serials of exactly 40 characters that are hexadecimal text (after
// capitalising and reading "_" and " " as "2") are decoded to 20 characters:
// first with each group's bytes as written, and when that gives a character
// other than code 0, a digit or a Latin letter, with the digits of each byte
// reversed. The result tells which stages ran, for the debug log.
struct SerialRuleResult {
  QString serial;
  bool applies = false;  // the serial had exactly 40 characters
  bool stage1 = false;
  bool stage2 = false;
};
SerialRuleResult ApplyFortyCharacterRule(const QString& serial);

// The debug entry of a reply buffer: "Буфер: 512 байт", a line break, then
// each byte as a blank and two upper-case hexadecimal digits, 16 to a row,
// every row ended by a line break.
QString BufferDumpEntry(std::span<const uint8_t> buffer);

}  // namespace bramlex::discovery
