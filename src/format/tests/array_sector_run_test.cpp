// A run over a disk of 520- or 528-byte sectors (a storage array's), which no
// block device carries: its sectors are written and read as WRITE (16) and
// READ (16) through the SCSI pass-through, its cache flushed by SYNCHRONIZE
// CACHE, and the run otherwise goes as on any disk.

#include <gtest/gtest.h>

#include <memory>

#include "format/device_requests.h"
#include "format/format_preparation.h"
#include "format/observed_platform.h"
#include "format/run_report.h"
#include "format/testing/format_rig.h"
#include "format/zero_fill.h"
#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"
#include "platform/sim/sim_scsi_drive.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::format {
namespace {

using platform::sim::WriteFault;
using testing::FormatRig;

constexpr int64_t kBlocks = 70'000;

struct ArrayDisk {
  explicit ArrayDisk(uint32_t size) : sector(size), rig(kBlocks * size, kBlocks, size, size) {
    rig.drive().handler =
        platform::sim::ScsiDriveHandler(rig.machine, 0, std::make_shared<platform::sim::SimScsiDevice>());
  }
  RunResult Start() {
    return StartLowLevelFormat(rig.session, rig.findings, rig.view, rig.clock, "[1]  SIM DISK 0",
                               ReportTarget::Nowhere());
  }
  // The operation codes of the pass-through requests, in order.
  std::vector<uint8_t> Commands() const {
    std::vector<uint8_t> codes;
    for (const auto& r : rig.machine.RequestsWithCode(platform::IOCTL_SCSI_PASS_THROUGH_DIRECT)) {
      codes.push_back(platform::ReadLayout<platform::SCSI_PASS_THROUGH_DIRECT>(r.input).Cdb[0]);
    }
    return codes;
  }
  int64_t Count(uint8_t opcode) const { return std::ranges::count(Commands(), opcode); }

  int64_t sector;
  FormatRig rig;
};

TEST(ArraySectorRun, AFullRunWritesEverySectorThroughThePassThroughAndReadsItBack) {
  for (const uint32_t sector : {520u, 528u}) {
    SCOPED_TRACE(sector);
    ArrayDisk disk(sector);
    disk.rig.view.verify = true;  // every written sector
    const RunResult result = disk.Start();

    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.bytesWritten, kBlocks * disk.sector);
    EXPECT_TRUE(disk.rig.drive().content.IsZero(0, kBlocks * disk.sector));
    // Each command moves whole sectors, no more than the largest transfer.
    for (const auto& write : disk.rig.machine.writes) {
      EXPECT_TRUE(write.ok);
      EXPECT_EQ(write.size % sector, 0u);
      EXPECT_LE(write.size, platform::kScsiBlockIoMaxBytes);
    }
    EXPECT_EQ(disk.Count(platform::kScsiWrite16), static_cast<int64_t>(disk.rig.machine.writes.size()));
    EXPECT_GE(disk.Count(platform::kScsiSynchronizeCache10), 1);
    ASSERT_TRUE(result.verify.has_value());
    EXPECT_EQ(result.verify->sectorsChecked, kBlocks);
    EXPECT_EQ(result.verify->nonzeroSectors, 0);
    EXPECT_GE(disk.Count(platform::kScsiRead16), 1);
    // The block device was never asked: it would refuse the writes.
    EXPECT_EQ(disk.rig.machine.flushes, 0);
  }
}

TEST(ArraySectorRun, QuickModeZeroesTheWholeSectorsOfItsTwoRanges) {
  ArrayDisk disk(520);
  disk.rig.view.readBack = ReadBackChoice::Default;  // a quick run's ranges, whole
  disk.rig.view.quick = true;
  const RunResult result = disk.Start();

  // 10,240,000 bytes end inside sector 19,692: it is written whole; the last
  // range begins on the sector boundary at or before the last 1,048,576 bytes.
  const int64_t firstEnd = 19'693 * 520;
  const int64_t size = kBlocks * 520;
  const int64_t lastBegin = (size - 1'048'576) / 520 * 520;
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  EXPECT_EQ(result.endByte, firstEnd);
  ASSERT_TRUE(result.endRange.has_value());
  EXPECT_EQ(*result.endRange, (ByteRange{lastBegin, size}));
  const auto& content = disk.rig.drive().content;
  EXPECT_TRUE(content.IsZero(0, firstEnd));
  EXPECT_TRUE(content.IsZero(lastBegin, size));
  EXPECT_FALSE(content.WasWritten(firstEnd, lastBegin));
  ASSERT_TRUE(result.verify.has_value());
  EXPECT_TRUE(result.verify->finished);
  EXPECT_EQ(result.verify->nonzeroSectors, 0);
}

TEST(ArraySectorRun, ABadSectorIsNarrowedDownToItselfOnTheWritesAndOnTheReadBack) {
  ArrayDisk disk(520);
  disk.rig.drive().writeFaults.push_back(WriteFault{30'001 * 520, 30'002 * 520, platform::ERROR_CRC});
  disk.rig.drive().readFaults.push_back(WriteFault{50'003 * 520, 50'005 * 520, platform::ERROR_CRC});
  disk.rig.view.verify = true;
  const RunResult result = disk.Start();

  // The drive's MEDIUM ERROR is a media error: the block is tried again in halves.
  EXPECT_EQ(result.failed, (std::vector<FailedRange>{{30'001, 1, platform::ERROR_CRC}}));
  ASSERT_TRUE(result.verify.has_value());
  // Its first sector read once more as one block of exactly its bytes: the drive's sense goes with the range.
  EXPECT_EQ(result.verify->unreadable,
            (std::vector<FailedRange>{
                {50'003, 2, platform::ERROR_CRC, platform::ScsiSense{platform::kSenseMediumError, 0x11, 0x00}}}));
  EXPECT_TRUE(disk.rig.drive().content.IsZero(0, 30'001 * 520));
  EXPECT_TRUE(disk.rig.drive().content.IsZero(30'002 * 520, kBlocks * 520));
  // The report names the sector size the LBAs count in.
  const auto report = nlohmann::json::parse(RunReportJson(ReportedDeviceOf(disk.rig.session.Selected()), result));
  EXPECT_EQ(report["device"]["sector_size"], 520);
  EXPECT_EQ(report["device"]["bytes"], kBlocks * 520);
}

TEST(ArraySectorRun, TheDrivesAnswersBecomeTheErrorsOfABlockDevice) {
  const auto fixed = [](uint8_t key) {
    const auto s = platform::FixedSense(key, 0x11, 0x00);
    return std::vector<uint8_t>(s.begin(), s.end());
  };
  const std::vector<uint8_t> descriptorMedium{0x72, platform::kSenseMediumError, 0x11, 0x00, 0, 0, 0, 0};
  struct Case {
    uint8_t status;
    std::vector<uint8_t> sense;
    uint32_t error;
  } cases[] = {
      {platform::kScsiStatusGood, {}, 0},
      {platform::kScsiStatusCheckCondition, fixed(platform::kSenseRecoveredError), 0},
      {platform::kScsiStatusCheckCondition, fixed(platform::kSenseMediumError), platform::ERROR_CRC},
      {platform::kScsiStatusCheckCondition, descriptorMedium, platform::ERROR_CRC},
      {platform::kScsiStatusCheckCondition, fixed(platform::kSenseNotReady), platform::ERROR_NOT_READY},
      {platform::kScsiStatusCheckCondition, fixed(0x7), platform::ERROR_WRITE_PROTECT},
      {platform::kScsiStatusCheckCondition, fixed(platform::kSenseIllegalRequest), platform::ERROR_INVALID_PARAMETER},
      {platform::kScsiStatusCheckCondition, fixed(platform::kSenseHardwareError), platform::ERROR_IO_DEVICE},
      {platform::kScsiStatusCheckCondition, {}, platform::ERROR_IO_DEVICE},
      {platform::kScsiStatusBusy, {}, platform::ERROR_NOT_READY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sense));
    EXPECT_EQ(BlockIoError(c.status, c.sense), c.error);
  }
}

TEST(ArraySectorRun, ADriveThatGoesAwayAbortsTheRunWhereItWent) {
  ArrayDisk disk(520);
  disk.rig.drive().vanishAfterWrites = 40;
  const RunResult result = disk.Start();
  EXPECT_EQ(result.outcome, RunOutcome::Aborted);
  EXPECT_LT(result.reachedByte, kBlocks * 520);
  EXPECT_EQ(result.reachedByte % 520, 0);
}

// A batch's progress counts the blocks that went through the pass-through.
TEST(ArraySectorRun, TheBatchsCountersSeeThePassThroughsBlocks) {
  ArrayDisk disk(520);
  disk.rig.Claim();
  disk.rig.drive().writeFaults.push_back(WriteFault{100 * 520, 101 * 520, platform::ERROR_CRC});
  DiskCounters counters;
  ObservedPlatform observed(disk.rig.machine, counters);
  DeviceRequests device(observed, disk.rig.session.DeviceHandle, disk.rig.view, 520);
  std::vector<uint8_t> blocks(300 * 520, 0);
  EXPECT_TRUE(device.WriteAt(0, blocks.data(), 50 * 520).ok);
  EXPECT_TRUE(device.ReadAt(0, blocks.data(), 20 * 520).ok);
  EXPECT_FALSE(device.WriteAt(90 * 520, blocks.data(), 20 * 520).ok);
  EXPECT_EQ(counters.bytesWritten, 50 * 520);
  EXPECT_EQ(counters.bytesRead, 20 * 520);
  EXPECT_EQ(counters.failedWrites, 1);
}

}  // namespace
}  // namespace bramlex::format
