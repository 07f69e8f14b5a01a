#include <gtest/gtest.h>

#include <memory>

#include "ata/hidden_sectors.h"
#include "ata/testing/identify_words.h"
#include "platform/sim/sim_ata_drive.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

using platform::sim::SimAtaDevice;

// A 28-bit disk of `sectors` sectors, or a 48-bit one; with the host
// protected area feature unless told otherwise.
AtaDataBlock Identify(int64_t sectors, bool lba48, bool protectedAreaFeature = true, bool lba48Count = true) {
  testing::IdentifyWords words;
  words.Set(49, 1 << 9);
  words.Set(82, protectedAreaFeature ? 1 << 10 : 0);
  words.Set(83, static_cast<uint16_t>(lba48 ? 1 << 10 : 0));
  const int64_t count28 = lba48 ? std::min<int64_t>(sectors, 0x0FFFFFFF) : sectors;
  words.Set(60, static_cast<uint16_t>(count28)).Set(61, static_cast<uint16_t>(count28 >> 16));
  if (lba48 && lba48Count) {
    for (size_t w = 0; w < 4; ++w) words.Set(100 + w, static_cast<uint16_t>(sectors >> (16 * w)));
  }
  return words.block;
}

struct Case {
  const char* name;
  int64_t sectors;
  bool lba48;
  bool feature;
  std::optional<int64_t> nativeMax;
  bool refused;
  std::optional<int64_t> hidden;
  bool lba48Count = true;  // words 100 to 103 hold the count
};

class HiddenSectorCountTest : public ::testing::TestWithParam<Case> {};

TEST_P(HiddenSectorCountTest, ComparesTheNativeWithTheCurrentMaximum) {
  const Case& c = GetParam();
  platform::sim::SimMachine machine;
  auto device = std::make_shared<SimAtaDevice>();
  device->identify = Identify(c.sectors, c.lba48, c.feature, c.lba48Count);
  device->nativeMaxAddress = c.nativeMax;
  device->nativeMaxRefused = c.refused;
  machine.AddDrive(0, c.sectors * 512).handler = platform::sim::AtaDriveHandler(device);
  const auto handle = machine.CreateFile(QStringLiteral("\\\\.\\PhysicalDrive0"), platform::kGenericReadWrite, 0);

  EXPECT_EQ(HiddenSectorCount(machine, handle, 0), c.hidden);

  // One question, in the form that fits the disk; never a command that changes its size.
  const auto asked = machine.RequestsWithCode(platform::IOCTL_ATA_PASS_THROUGH);
  ASSERT_EQ(asked.size(), 1u);
  const auto request = platform::ReadLayout<platform::ATA_PASS_THROUGH_EX>(asked[0].input);
  EXPECT_EQ(request.CurrentTaskFile.bCommandReg, c.lba48 ? 0x27 : 0xF8);
  EXPECT_EQ((request.AtaFlags & platform::ATA_FLAGS_48BIT_COMMAND) != 0, c.lba48);
  EXPECT_EQ(request.CurrentTaskFile.bDriveHeadReg, 0xE0);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, HiddenSectorCountTest,
    ::testing::Values(Case{"lba28_with_hpa", 0x0123'4567, false, true, 0x0ABC'DEF0, false,
                           0x0ABC'DEF0 + 1 - 0x0123'4567},
                      Case{"lba48_with_hpa", 5'000'000'000, true, true, 5'000'002'047, false, 2048},
                      Case{"lba28_without_hpa", 1'000'000, false, true, std::nullopt, false, 0},
                      Case{"lba48_without_hpa", 976'773'168, true, true, std::nullopt, false, 0},
                      Case{"refused_with_the_feature", 1'000'000, false, true, std::nullopt, true, std::nullopt},
                      Case{"refused_without_the_feature", 1'000'000, true, false, std::nullopt, true, 0},
                      // The 48-bit feature set with an empty 48-bit count: the
                      // disk has the 28-bit count, as the IDENTIFY decoder reads it.
                      Case{"lba48_feature_without_its_count", 200'000, true, true, 209'999, false, 10'000, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(HiddenSectorCount, UnknownWhereTheDiskTakesNoAtaCommands) {
  platform::sim::SimMachine machine;
  machine.AddDrive(0, 1 << 20);
  const auto handle = machine.CreateFile(QStringLiteral("\\\\.\\PhysicalDrive0"), platform::kGenericReadWrite, 0);
  EXPECT_EQ(HiddenSectorCount(machine, handle, 0), std::nullopt);
}

}  // namespace
}  // namespace bramlex::ata
