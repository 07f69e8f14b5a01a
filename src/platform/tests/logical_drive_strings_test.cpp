#include "platform/logical_drive_strings.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace bramlex::platform {
namespace {

constexpr char16_t kUntouched = u'#';

TEST(LogicalDriveStrings, PacksEachRootWithItsNullAndEndsWithASecondNull) {
  std::array<char16_t, 16> buffer;
  buffer.fill(kUntouched);
  EXPECT_EQ(PutLogicalDriveStrings({QStringLiteral("C:"), QStringLiteral("sdb1")}, buffer.size(), buffer.data()), 10u);
  EXPECT_EQ(std::u16string(buffer.data(), 11), std::u16string(u"C:\\\0sdb1\\\0\0", 11));
  EXPECT_EQ(buffer[11], kUntouched);
}

TEST(LogicalDriveStrings, AListThatDoesNotFitWritesNothingAndTellsTheLengthNeeded) {
  const QStringList names = {QStringLiteral("C:"), QStringLiteral("D:")};  // 8 characters and the final null
  struct Case {
    uint32_t capacity;
    uint32_t result;
    bool written;
  };
  for (const Case& c : {Case{9, 8, true}, Case{8, 9, false}, Case{1, 9, false}, Case{0, 9, false}}) {
    SCOPED_TRACE(c.capacity);
    std::array<char16_t, 16> buffer;
    buffer.fill(kUntouched);
    EXPECT_EQ(PutLogicalDriveStrings(names, c.capacity, buffer.data()), c.result);
    const std::u16string expected = c.written ? std::u16string(u"C:\\\0D:\\\0\0", 9) : std::u16string();
    EXPECT_EQ(std::u16string(buffer.data(), expected.size()), expected);
    EXPECT_EQ(buffer[expected.size()], kUntouched);  // nothing past what was written
  }
}

TEST(LogicalDriveStrings, NoVolumesGiveTheFinalNullAlone) {
  std::array<char16_t, 4> buffer;
  buffer.fill(kUntouched);
  EXPECT_EQ(PutLogicalDriveStrings({}, buffer.size(), buffer.data()), 0u);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(buffer[1], kUntouched);
}

}  // namespace
}  // namespace bramlex::platform
