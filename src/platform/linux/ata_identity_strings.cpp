#include "platform/linux/ata_identity_strings.h"

#include <QList>

#include "platform/ata_strings.h"
#include "platform/text_trim.h"

namespace bramlex::platform::linuxbackend {
namespace {

// Device descriptor strings end at their first NUL.
QByteArray UpToNul(QByteArray text) {
  const qsizetype end = text.indexOf('\0');
  if (end >= 0) text.truncate(end);
  return TrimLowCodes(text);
}

}  // namespace

AtaIdentityStrings IdentityStrings(const IdentifyWords& words) {
  std::array<uint8_t, 2 * std::tuple_size_v<IdentifyWords>> block{};
  for (size_t i = 0; i < words.size(); ++i) {
    block[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
    block[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return {UpToNul(IdentifyText(block, 27, 20)), UpToNul(IdentifyText(block, 23, 4)),
          UpToNul(IdentifyText(block, 10, 10))};
}

std::optional<IdentifyWords> ParseIdentifyText(const QByteArray& text) {
  const QList<QByteArray> fields = text.simplified().split(' ');
  if (fields.size() != 256) return std::nullopt;
  IdentifyWords words{};
  for (int i = 0; i < 256; ++i) {
    bool ok = false;
    const uint value = fields[i].toUInt(&ok, 16);
    if (!ok || fields[i].size() != 4) return std::nullopt;
    words[static_cast<size_t>(i)] = static_cast<uint16_t>(value);
  }
  return words;
}

QByteArray RawWordOrder(const QByteArray& serial) {
  QByteArray raw = serial;
  if (raw.size() % 2 != 0) raw.append(' ');
  return SwapCharacterPairs(raw);
}

}  // namespace bramlex::platform::linuxbackend

namespace bramlex::platform::linuxbackend {
namespace {

QByteArray ByteString(const uint8_t* block, int offset, int length) {
  return UpToNul(QByteArray(reinterpret_cast<const char*>(block + offset), length));
}

}  // namespace

AtaIdentityStrings IdentityStringsFromDriveId(const uint8_t* block512) {
  return {ByteString(block512, 54, 40), ByteString(block512, 46, 8), ByteString(block512, 20, 20)};
}

}  // namespace bramlex::platform::linuxbackend
