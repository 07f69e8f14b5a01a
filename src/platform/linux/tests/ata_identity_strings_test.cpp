/*
 * Checks that a drive's model, firmware and serial are decoded alike from identify words and from
 * the kernel's 512-byte block, that the words survive a trip through hex text, and that a
 * reordered serial comes out right after a byte-swapping reader. The samples are built in memory,
 * so no drive is needed.
 */
#include "platform/linux/ata_identity_strings.h"

#include <gtest/gtest.h>

#include <QString>

namespace bramlex::platform::linuxbackend {
namespace {

// Places `text`, blank-padded to `count` words, two characters a word.
void PutString(IdentifyWords& words, int first, int count, const QByteArray& text) {
  const QByteArray padded = text.leftJustified(count * 2, ' ');
  for (int i = 0; i < count; ++i) {
    // The first character goes into the high byte: "WD" becomes 0x5744.
    words[static_cast<size_t>(first + i)] =
        static_cast<uint16_t>((uint8_t(padded[2 * i]) << 8) | uint8_t(padded[2 * i + 1]));
  }
}

IdentifyWords SampleWords() {
  IdentifyWords words{};
  PutString(words, 10, 10, "     WD-WCAV12345678");  // drives right-justify serials
  PutString(words, 23, 4, "01.01A01");
  PutString(words, 27, 20, "WDC WD5000AAKS-00V1A0");
  return words;
}

TEST(AtaIdentityStrings, ReadsTheFullStringsOfTheIdentifyWords) {
  const AtaIdentityStrings s = IdentityStrings(SampleWords());
  EXPECT_EQ(s.model, "WDC WD5000AAKS-00V1A0");  // longer than the 16 characters sysfs keeps
  EXPECT_EQ(s.firmware, "01.01A01");
  EXPECT_EQ(s.serial, "WD-WCAV12345678");
}

TEST(AtaIdentityStrings, ParsesLibatasTextAndRejectsOtherText) {
  const IdentifyWords words = SampleWords();
  QByteArray text;
  for (size_t i = 0; i < words.size(); ++i) {
    // Four hex digits a word, eight words a line.
    text += QByteArray::number(words[i], 16).rightJustified(4, '0') + ((i + 1) % 8 ? " " : "\n");
  }
  EXPECT_EQ(ParseIdentifyText(text), words);
  // Six characters are the final newline, the four digits of the last word and the blank before
  // it, so the cut leaves whole words.
  EXPECT_FALSE(ParseIdentifyText(text.left(text.size() - 6)));  // 255 words
  EXPECT_FALSE(ParseIdentifyText(QByteArray(text).replace(0, 4, "zzzz")));
  EXPECT_FALSE(ParseIdentifyText(""));
}

TEST(AtaIdentityStrings, ReadsTheKernelsDriveIdBlock) {
  uint8_t block[512] = {};
  // Offsets are in bytes, twice the word numbers of SampleWords(): 20, 46 and 54 for words 10, 23
  // and 27. Here the text is in reading order.
  auto put = [&](int offset, const char* text) { memcpy(block + offset, text, strlen(text)); };
  put(20, "    S1234567890ABCDE");
  put(46, "FW12    ");
  put(54, "Samsung SSD 860 EVO 500GB               ");
  const AtaIdentityStrings s = IdentityStringsFromDriveId(block);
  EXPECT_EQ(s.serial, "S1234567890ABCDE");
  EXPECT_EQ(s.firmware, "FW12");
  EXPECT_EQ(s.model, "Samsung SSD 860 EVO 500GB");
}

// What the probe does to the reported serial: swap each byte pair, trim.
QByteArray ProbeSwap(const QByteArray& reported) {
  QByteArray area = reported;
  if (area.size() % 2) area.append('\0');
  for (qsizetype i = 0; i + 1 < area.size(); i += 2) std::swap(area[i], area[i + 1]);
  while (!area.isEmpty() && uint8_t(area.back()) <= 32) area.chop(1);
  return area;
}

TEST(AtaIdentityStrings, RawWordOrderGivesTheProbeTheRealSerial) {
  EXPECT_EQ(RawWordOrder("ABCD"), "BADC");
  // An odd length is padded with a blank before the swap, so "C " becomes " C"; ProbeSwap() turns
  // it back and trims the blank.
  EXPECT_EQ(RawWordOrder("ABC"), "BA C");
  EXPECT_EQ(RawWordOrder(""), "");
  for (const QByteArray& serial :
       {QByteArray("WD-WCAV12345678"), QByteArray("S3Z9NB0K123456X"), QByteArray("0123456789"), QByteArray("X")}) {
    EXPECT_EQ(ProbeSwap(RawWordOrder(serial)), serial);
  }
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
