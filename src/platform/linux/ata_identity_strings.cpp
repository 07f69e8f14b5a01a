#include "platform/linux/ata_identity_strings.h"

#include <QList>

namespace bramlex::platform::linuxbackend {
namespace {

// ATA strings hold two characters a word, the first in the high byte.
QByteArray WordString(const IdentifyWords& words, size_t first, size_t count) {
  QByteArray text;
  for (size_t i = first; i < first + count; ++i) {
    text.append(static_cast<char>(words[i] >> 8));
    text.append(static_cast<char>(words[i] & 0xFF));
  }
  const qsizetype end = text.indexOf('\0');
  if (end >= 0) text.truncate(end);
  return text.trimmed();
}

}  // namespace

AtaIdentityStrings IdentityStrings(const IdentifyWords& words) {
  return {WordString(words, 27, 20), WordString(words, 23, 4), WordString(words, 10, 10)};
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
  for (qsizetype i = 0; i + 1 < raw.size(); i += 2) std::swap(raw[i], raw[i + 1]);
  return raw;
}

}  // namespace bramlex::platform::linuxbackend

namespace bramlex::platform::linuxbackend {
namespace {

QByteArray ByteString(const uint8_t* block, int offset, int length) {
  QByteArray text(reinterpret_cast<const char*>(block + offset), length);
  const qsizetype end = text.indexOf('\0');
  if (end >= 0) text.truncate(end);
  return text.trimmed();
}

}  // namespace

AtaIdentityStrings IdentityStringsFromDriveId(const uint8_t* block512) {
  return {ByteString(block512, 54, 40), ByteString(block512, 46, 8), ByteString(block512, 20, 20)};
}

}  // namespace bramlex::platform::linuxbackend
