#include "discovery/descriptor_text.h"

#include <algorithm>

#include "platform/ata_strings.h"
#include "platform/text_trim.h"
#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

bool IsHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F');
}

int HexValue(QChar c) {
  const char16_t u = c.unicode();
  return u <= u'9' ? u - u'0' : u - u'A' + 10;
}

bool IsAcceptedDecodedCharacter(QChar c) {
  const char16_t u = c.unicode();
  return u == 0 || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

QChar ByteOf(QChar high, QChar low) { return QChar(static_cast<char16_t>(HexValue(high) * 16 + HexValue(low))); }

}  // namespace

QString ReadDescriptorString(std::span<const uint8_t> buffer, uint32_t descriptorSize, uint32_t offset) {
  if (offset == 0) return {};
  const std::size_t limit = std::min<std::size_t>(buffer.size(), descriptorSize);
  QString text;
  for (std::size_t at = offset; at < limit && buffer[at] != 0; ++at) text.append(QChar(char16_t{buffer[at]}));
  return text;
}

DeviceDescriptorStrings ReadDeviceDescriptorStrings(std::span<const uint8_t> buffer) {
  const auto descriptor = platform::ReadLayout<platform::STORAGE_DEVICE_DESCRIPTOR>(buffer);
  DeviceDescriptorStrings strings;
  strings.vendor = ReadDescriptorString(buffer, descriptor.Size, descriptor.VendorIdOffset);
  strings.product = ReadDescriptorString(buffer, descriptor.Size, descriptor.ProductIdOffset);
  strings.revision = ReadDescriptorString(buffer, descriptor.Size, descriptor.ProductRevisionOffset);
  strings.serial = ReadDescriptorString(buffer, descriptor.Size, descriptor.SerialNumberOffset);
  strings.removable = descriptor.RemovableMedia != 0;
  return strings;
}

QString PairSwapSerial(const QString& raw) {
  constexpr auto kAreaSize = static_cast<qsizetype>(kProbeBufferSize);
  QString area = raw.left(kAreaSize);
  area.resize(kAreaSize, QChar(0));
  return platform::TrimLowCodes(platform::SwapCharacterPairs(area));
}

SerialRuleResult ApplyFortyCharacterRule(const QString& serial) {
  SerialRuleResult result{serial};
  if (serial.size() != 40) return result;
  result.applies = true;

  QString copy = serial;
  for (QChar& c : copy) {
    if (c.unicode() >= u'a' && c.unicode() <= u'z') c = QChar(static_cast<char16_t>(c.unicode() - u'a' + u'A'));
    if (c == QLatin1Char('_') || c == QLatin1Char(' ')) c = QLatin1Char('2');
  }
  if (!std::all_of(copy.begin(), copy.end(), IsHexDigit)) return result;

  auto decode = [&copy](bool reversedDigits) {
    QString out;
    for (qsizetype g = 0; g < copy.size(); g += 4) {
      const QChar c1 = copy[g], c2 = copy[g + 1], c3 = copy[g + 2], c4 = copy[g + 3];
      if (reversedDigits) {
        out.append(ByteOf(c4, c3));
        out.append(ByteOf(c2, c1));
      } else {
        out.append(ByteOf(c3, c4));
        out.append(ByteOf(c1, c2));
      }
    }
    return out;
  };

  result.stage1 = true;
  QString decoded = decode(false);
  if (!std::all_of(decoded.begin(), decoded.end(), IsAcceptedDecodedCharacter)) {
    result.stage2 = true;
    decoded = decode(true);
  }
  result.serial = platform::TrimLowCodes(decoded);
  return result;
}

QString BufferDumpEntry(std::span<const uint8_t> buffer) {
  static const char kHex[] = "0123456789ABCDEF";
  QString entry = QStringLiteral("Буфер: ") + QString::number(buffer.size()) + QStringLiteral(" байт\r\n");
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    entry.append(QLatin1Char(' '));
    entry.append(QLatin1Char(kHex[buffer[i] >> 4]));
    entry.append(QLatin1Char(kHex[buffer[i] & 0xF]));
    if ((i + 1) % 16 == 0) entry.append(QStringLiteral("\r\n"));
  }
  return entry;
}

}  // namespace bramlex::discovery
