// The simulated SAS disk: what changes the medium only under the claim, a
// sanitize followed through REQUEST SENSE to the contents its kind leaves,
// and a format to a new block size.

#include "platform/sim/sim_scsi_drive.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform::sim {
namespace {

struct Answer {
  bool ok = false;
  uint32_t error = 0;
  uint8_t status = 0;
  uint8_t key = 0, asc = 0, ascq = 0;
  std::vector<uint8_t> data;
};

class SimScsi : public ::testing::Test {
 protected:
  SimScsi() {
    SimDrive& drive = machine_.AddDrive(0, 1000 * 520, 520);
    drive.fillByte = 0x11;
    device_->erase = std::make_shared<SimEraseDrive>(machine_, 0);
    device_->erase->sanitize = SimSanitizeConfig{};
    device_->erase->sanitize->crypto = true;
    device_->erase->sanitize->overwrite = true;
    device_->erase->Start();
    drive.handler = ScsiDriveHandler(machine_, 0, device_);
    handle_ = machine_.CreateFile(QStringLiteral("\\\\.\\PhysicalDrive0"), kGenericReadWrite, kShareNone);
  }
  ~SimScsi() override { machine_.CloseHandle(handle_); }

  Answer Send(const ScsiCdb& cdb, std::vector<uint8_t> out = {}, uint32_t in = 0) {
    SCSI_PASS_THROUGH_DIRECT_WITH_SENSE block{};
    std::vector<uint8_t> data = in > 0 ? std::vector<uint8_t>(in) : out;
    block.Sptd.Length = sizeof block.Sptd;
    block.Sptd.CdbLength = cdb.length;
    std::copy(cdb.bytes.begin(), cdb.bytes.begin() + cdb.length, block.Sptd.Cdb);
    block.Sptd.DataIn = in > 0 ? SCSI_IOCTL_DATA_IN : out.empty() ? SCSI_IOCTL_DATA_UNSPECIFIED : SCSI_IOCTL_DATA_OUT;
    block.Sptd.DataTransferLength = static_cast<uint32_t>(data.size());
    block.Sptd.DataBuffer = data.empty() ? nullptr : data.data();
    block.Sptd.SenseInfoLength = kScsiSenseBufferSize;
    block.Sptd.SenseInfoOffset = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer);
    uint32_t returned = 0;
    Answer a;
    a.ok = machine_.DeviceIoControl(handle_, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block, sizeof block,
                                    &returned);
    a.error = a.ok ? 0 : machine_.GetLastError();
    a.status = block.Sptd.ScsiStatus;
    if (block.Sptd.SenseInfoLength >= 14) {
      a.key = block.SenseBuffer[2] & 0x0F;
      a.asc = block.SenseBuffer[12];
      a.ascq = block.SenseBuffer[13];
    }
    data.resize(block.Sptd.DataTransferLength);
    a.data = data;
    return a;
  }
  bool Claim() {
    uint32_t n = 0;
    return machine_.DeviceIoControl(handle_, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n);
  }
  std::vector<uint8_t> Sector(int64_t lba) {
    return machine_.drives[0].content.Read(lba * machine_.drives[0].bytesPerSector, 16, machine_.drives[0].fillByte);
  }

  SimMachine machine_;
  std::shared_ptr<SimScsiDevice> device_ = std::make_shared<SimScsiDevice>();
  Handle handle_ = kInvalidHandle;
};

TEST_F(SimScsi, WhatChangesTheMediumWaitsForTheClaim) {
  for (const auto& [cdb, out] : {std::pair{SanitizeCdb(kSanitizeCryptoErase, 0), std::vector<uint8_t>{}},
                                 std::pair{FormatUnitCdb(), std::vector<uint8_t>{0, 2, 0, 0}}}) {
    const Answer a = Send(cdb, out);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(Sector(0), std::vector<uint8_t>(16, 0x11));
  EXPECT_TRUE(Send(InquiryCdb(), {}, 36).ok);
}

TEST_F(SimScsi, ASanitizeShowsItsProgressThenLeavesItsContents) {
  ASSERT_TRUE(Claim());
  const auto params = SanitizeOverwriteZerosParameters();
  const Answer start = Send(SanitizeCdb(kSanitizeOverwrite, 8), {params.begin(), params.end()});
  ASSERT_TRUE(start.ok);
  EXPECT_EQ(start.status, kScsiStatusGood);
  const Answer during = Send(RequestSenseCdb(), {}, 252);
  EXPECT_EQ(during.data.at(2) & 0x0F, kSenseNotReady);
  EXPECT_EQ(during.data.at(12), 0x04);
  EXPECT_EQ(during.data.at(13), 0x1B);
  EXPECT_EQ(Send(InquiryCdb(), {}, 36).status, kScsiStatusGood);  // INQUIRY is answered meanwhile
  const Answer busy = Send(ReadCapacity16Cdb(), {}, 32);
  EXPECT_EQ(busy.status, kScsiStatusCheckCondition);
  EXPECT_EQ(busy.key, kSenseNotReady);
  machine_.Sleep(20000);
  const Answer after = Send(RequestSenseCdb(), {}, 252);
  EXPECT_EQ(after.data.at(2) & 0x0F, kSenseNoSense);
  EXPECT_EQ(Sector(500), std::vector<uint8_t>(16, 0x00));
}

TEST_F(SimScsi, AFormatTakesTheBlockSizeModeSelectAskedFor) {
  ASSERT_TRUE(Claim());
  Answer sense = Send(ModeSense10Cdb(), {}, 252);
  ASSERT_EQ(sense.status, kScsiStatusGood);
  std::vector<uint8_t> list(sense.data.begin(), sense.data.begin() + 16);
  list[0] = list[1] = list[2] = list[3] = 0;
  list[13] = 0x00;
  list[14] = 0x02;
  list[15] = 0x00;
  EXPECT_EQ(Send(ModeSelect10Cdb(16), list).status, kScsiStatusGood);
  const auto params = FormatUnitParameters();
  EXPECT_EQ(Send(FormatUnitCdb(), {params.begin(), params.end()}).status, kScsiStatusGood);
  EXPECT_EQ(Send(RequestSenseCdb(), {}, 252).data.at(13), 0x04);  // format in progress
  machine_.Sleep(31000);
  EXPECT_EQ(Send(RequestSenseCdb(), {}, 252).data.at(2) & 0x0F, kSenseNoSense);  // done
  EXPECT_EQ(machine_.drives[0].bytesPerSector, 512u);
  EXPECT_EQ(machine_.drives[0].length, 1000 * 512);
  const Answer capacity = Send(ReadCapacity16Cdb(), {}, 32);
  EXPECT_EQ(capacity.data.at(10), 0x02);  // 512 = 0x200
  EXPECT_EQ(Sector(0), std::vector<uint8_t>(16, 0x00));
}

// The block device carries no 520-byte blocks: they go as WRITE (16) and
// READ (16), which move exactly their blocks, write only under the claim, and
// stop at the drive's faults with a MEDIUM ERROR.
TEST_F(SimScsi, Blocks520BytesLongGoOnlyThroughThePassThrough) {
  ASSERT_TRUE(Claim());
  std::vector<uint8_t> two(2 * 520, 0x5A);
  uint32_t moved = 0;
  EXPECT_FALSE(machine_.WriteFile(handle_, two.data(), 1040, &moved));
  EXPECT_EQ(machine_.GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(machine_.ReadFile(handle_, two.data(), 1040, &moved));
  EXPECT_EQ(machine_.GetLastError(), ERROR_INVALID_PARAMETER);

  const Answer written = Send(Write16Cdb(10, 2), two);
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.status, kScsiStatusGood);
  EXPECT_EQ(Sector(10), std::vector<uint8_t>(16, 0x5A));
  EXPECT_EQ(Sector(12), std::vector<uint8_t>(16, 0x11));
  const Answer read = Send(Read16Cdb(9, 2), {}, 1040);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(std::count(read.data.begin(), read.data.end(), 0x11), 520);
  EXPECT_EQ(std::count(read.data.begin(), read.data.end(), 0x5A), 520);

  // A buffer of another length than the blocks is refused before the drive sees it.
  EXPECT_EQ(Send(Read16Cdb(9, 2), {}, 1000).error, ERROR_INVALID_PARAMETER);
  const Answer outside = Send(Write16Cdb(999, 2), two);
  EXPECT_EQ(outside.key, kSenseIllegalRequest);
  EXPECT_EQ(outside.asc, 0x21);
  machine_.drives[0].writeFaults.push_back(WriteFault{500 * 520, 501 * 520, ERROR_CRC});
  const Answer failed = Send(Write16Cdb(499, 2), two);
  EXPECT_EQ(failed.status, kScsiStatusCheckCondition);
  EXPECT_EQ(failed.key, kSenseMediumError);
  EXPECT_EQ(Sector(499), std::vector<uint8_t>(16, 0x11));

  // Without the claim nothing is written.
  uint32_t n = 0;
  ASSERT_TRUE(machine_.DeviceIoControl(handle_, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &n));
  std::vector<uint8_t> one(520, 0x77);
  EXPECT_EQ(Send(Write16Cdb(20, 1), one).error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Sector(20), std::vector<uint8_t>(16, 0x11));
  EXPECT_TRUE(Send(Read16Cdb(20, 1), {}, 520).ok);
}

TEST(SimScsiBlocks, ADiskOf512ByteBlocksTakesNoReadOrWrite16) {
  SimMachine machine;
  machine.AddDrive(0, 1000 * 512, 512);
  machine.drives[0].handler = ScsiDriveHandler(machine, 0, std::make_shared<SimScsiDevice>());
  const Handle h = machine.CreateFile(QStringLiteral("\\\\.\\PhysicalDrive0"), kGenericReadWrite, kShareNone);
  uint32_t n = 0;
  ASSERT_TRUE(machine.DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n));
  std::vector<uint8_t> one(512, 0x77);
  SCSI_PASS_THROUGH_DIRECT_WITH_SENSE block{};
  const ScsiCdb cdb = Write16Cdb(0, 1);
  block.Sptd.Length = sizeof block.Sptd;
  block.Sptd.CdbLength = cdb.length;
  std::copy(cdb.bytes.begin(), cdb.bytes.begin() + cdb.length, block.Sptd.Cdb);
  block.Sptd.DataIn = SCSI_IOCTL_DATA_OUT;
  block.Sptd.DataTransferLength = 512;
  block.Sptd.DataBuffer = one.data();
  block.Sptd.SenseInfoLength = kScsiSenseBufferSize;
  block.Sptd.SenseInfoOffset = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer);
  ASSERT_TRUE(
      machine.DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block, sizeof block, &n));
  EXPECT_EQ(block.Sptd.ScsiStatus, kScsiStatusCheckCondition);
  EXPECT_EQ(block.SenseBuffer[2] & 0x0F, kSenseIllegalRequest);
  EXPECT_FALSE(machine.drives[0].content.WasWritten(0, 512));
  machine.CloseHandle(h);
}

}  // namespace
}  // namespace bramlex::platform::sim
