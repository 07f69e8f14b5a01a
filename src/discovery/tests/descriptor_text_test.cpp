#include "discovery/descriptor_text.h"

#include <gtest/gtest.h>

#include "discovery/tests/test_text.h"

#include <QStringList>
#include <array>
#include <cstring>

#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

using testing_text::U;

using Buffer = std::array<uint8_t, kProbeBufferSize>;

void Put(Buffer& b, std::size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

TEST(ReadDescriptorString, StaysInsideTheDescriptorAndTheBuffer) {
  Buffer b{};
  Put(b, 40, "ATA");
  Put(b, 500, "UNTERMINATED");  // fills the buffer to its last byte
  b[100] = 0xE9;
  b[101] = 0xFF;
  b[102] = 0x01;

  struct Case {
    uint32_t size, offset;
    QString expected;
  } cases[] = {
      {512, 0, ""},                // no string
      {512, 40, "ATA"},            // up to the zero byte
      {42, 40, "AT"},              // cut at the descriptor's Size
      {40, 40, ""},                // offset at the Size
      {512, 500, "UNTERMINATED"},  // no terminator: ends with the buffer
      {0xFFFFFFFF, 500, "UNTERMINATED"},
      {512, 512, ""},  // offset past the buffer
      {0xFFFFFFFF, 0xFFFFFFFF, ""},
      {512, 100, U(u"\u00E9\u00FF\u0001")},  // bytes become characters of the same code
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadDescriptorString(b, c.size, c.offset), c.expected) << c.size << " " << c.offset;
  }
}

TEST(ReadDeviceDescriptorStrings, ReadsTheFourStringsAndTheRemovableFlag) {
  Buffer b{};
  platform::STORAGE_DEVICE_DESCRIPTOR d{};
  d.Size = 70;
  d.RemovableMedia = 1;
  d.VendorIdOffset = 40;
  d.ProductIdOffset = 44;
  d.ProductRevisionOffset = 0;
  d.SerialNumberOffset = 60;
  platform::WriteLayout(std::span<uint8_t>(b), d);
  Put(b, 40, "ATA");
  Put(b, 44, "ST3500418AS");
  Put(b, 60, " 5VM1234567");  // runs past Size 70
  const DeviceDescriptorStrings s = ReadDeviceDescriptorStrings(b);
  EXPECT_EQ(s.vendor, "ATA");
  EXPECT_EQ(s.product, "ST3500418AS");
  EXPECT_EQ(s.revision, "");
  EXPECT_EQ(s.serial, " 5VM123456");
  EXPECT_TRUE(s.removable);

  d.Size = 8;  // smaller than the header: no string fits
  platform::WriteLayout(std::span<uint8_t>(b), d);
  const DeviceDescriptorStrings cut = ReadDeviceDescriptorStrings(b);
  EXPECT_TRUE(cut.vendor.isEmpty() && cut.product.isEmpty() && cut.serial.isEmpty());
}

TEST(PairSwapSerial, ExchangesTheBytesOfEachPairAndKeepsInnerCodeZero) {
  struct Case {
    QString reported, stored;
  } cases[] = {
      {"BADC", "ABCD"}, {"ABC", U(u"BA\u0000C")}, {"   ", ""},
      {"", ""},         {" 1 2 3", "1 2 3"},  // each blank moves behind its digit
  };
  for (const auto& c : cases) EXPECT_EQ(PairSwapSerial(c.reported), c.stored) << c.reported.toStdString();
  EXPECT_EQ(PairSwapSerial(QString(600, QLatin1Char('A'))).size(), 512);
}

TEST(FortyCharacterRule, DecodesHexadecimalSerials) {
  struct Case {
    const char* reported;  // as the descriptor holds it, before the pair swap
    QString stored;
    bool stage2;
  } cases[] = {
      // Stage 1 gives characters of code 2: stage 2 reverses the digits.
      {"2020202057202D44435756413231343336353837", "WD-WCAV12345678", true},
      {"2414241424142414241424142414241424142414", "ABABABABABABABABABAB", false},
      // Small letters are capitalised for the decoding; "_" and " " read as 2.
      {"a4b4a4b4a4b4a4b4a4b4a4b4a4b4a4b4a4b4a4b4", "KJKJKJKJKJKJKJKJKJKJ", false},
      {"_4_4_4_4_4_4_4_4_4_4_4_4_4_4_4_4_4_4_4_4", QString(20, QChar(u'B')), false},
      {"4_4 4_4 4_4 4_4 4_4 4_4 4_4 4_4 4_4 4_4 ", QString(20, QChar(u'B')), true},
  };
  for (const auto& c : cases) {
    const QString swapped = PairSwapSerial(QString::fromLatin1(c.reported));
    ASSERT_EQ(swapped.size(), 40) << c.reported;
    const SerialRuleResult r = ApplyFortyCharacterRule(swapped);
    EXPECT_TRUE(r.applies && r.stage1) << c.reported;
    EXPECT_EQ(r.stage2, c.stage2) << c.reported;
    EXPECT_EQ(r.serial, c.stored) << c.reported;
  }
}

TEST(FortyCharacterRule, LeavesOtherSerialsAsTheyAre) {
  // Not hexadecimal after capitalising: kept as they were, small letters included.
  const QString text40 = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789abcd");
  ASSERT_EQ(text40.size(), 40);
  SerialRuleResult r = ApplyFortyCharacterRule(text40);
  EXPECT_TRUE(r.applies);
  EXPECT_FALSE(r.stage1);
  EXPECT_EQ(r.serial, text40);

  const QString withCodeZero = U(u"0123456789ABCDEF012345678\u00009ABCDEF0123456");
  ASSERT_EQ(withCodeZero.size(), 40);
  r = ApplyFortyCharacterRule(withCodeZero);
  EXPECT_FALSE(r.stage1);
  EXPECT_EQ(r.serial, withCodeZero);

  for (int length : {39, 41}) {
    const QString hex(length, QLatin1Char('4'));
    r = ApplyFortyCharacterRule(hex);
    EXPECT_FALSE(r.applies) << length;
    EXPECT_EQ(r.serial, hex);
  }
}

TEST(BufferDumpEntry, SixteenUpperCaseBytesARow) {
  Buffer b{};
  for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(0xF0 + i);
  b[511] = 0xAB;
  const QString entry = BufferDumpEntry(b);
  const QStringList rows = entry.split(QStringLiteral("\r\n"));
  ASSERT_EQ(rows.size(), 34);  // the head, 32 rows, and nothing after the final line break
  EXPECT_EQ(rows[0], QStringLiteral("Буфер: 512 байт"));
  EXPECT_EQ(rows[1], QStringLiteral(" F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF"));
  EXPECT_EQ(rows[2], QStringLiteral(" 00").repeated(16));
  EXPECT_EQ(rows[32], QStringLiteral(" 00").repeated(15) + QStringLiteral(" AB"));
  EXPECT_EQ(rows[33], QString());
}

}  // namespace
}  // namespace bramlex::discovery
