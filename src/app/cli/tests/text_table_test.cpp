#include "app/cli/text_table.h"

#include <gtest/gtest.h>

namespace bramlex::cli {
namespace {

TEST(AlignedTable, PadsEveryColumnButTheLastToItsWidestCell) {
  const QStringList lines = AlignedTable({
      {"N", "Шина", "Модель", "Объем"},
      {"0", "SATA", "BRAMLEX AHCI, DISK", "83,88 Mб"},
      {"12", "USB", "X", "0 байт"},
  });
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("N   Шина  Модель              Объем"));
  EXPECT_EQ(lines[1], QStringLiteral("0   SATA  BRAMLEX AHCI, DISK  83,88 Mб"));
  EXPECT_EQ(lines[2], QStringLiteral("12  USB   X                   0 байт"));
}

TEST(AlignedTable, EmptyTableHasNoLines) { EXPECT_TRUE(AlignedTable({}).isEmpty()); }

}  // namespace
}  // namespace bramlex::cli
