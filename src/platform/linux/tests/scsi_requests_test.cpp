// The SCSI pass-through's allow-list on Linux: exactly the command blocks the
// program sends pass, with the direction and the data they take; what
// changes the medium passes only on a claimed disk.

#include "platform/linux/scsi_requests.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {
namespace {

struct Request {
  SCSI_PASS_THROUGH_DIRECT sptd{};
  std::vector<uint8_t> data;

  Request(const ScsiCdb& cdb, uint8_t direction, std::vector<uint8_t> buffer) : data(std::move(buffer)) {
    sptd.Length = sizeof sptd;
    sptd.CdbLength = cdb.length;
    std::copy(cdb.bytes.begin(), cdb.bytes.begin() + cdb.length, sptd.Cdb);
    sptd.DataIn = direction;
    sptd.DataTransferLength = static_cast<uint32_t>(data.size());
    sptd.DataBuffer = data.empty() ? nullptr : data.data();
    sptd.SenseInfoOffset = 60;
    sptd.SenseInfoLength = 32;
  }
  int Check(bool claimed, uint32_t blockIoSize = 0) const {
    const auto result = CheckScsiRequest(sptd, 96, claimed, blockIoSize);
    return std::holds_alternative<int>(result) ? std::get<int>(result) : 0;
  }
};

std::vector<uint8_t> Bytes(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }

TEST(ScsiRequests, OnlyTheProgramsCommandsPassAndWhatChangesTheMediumOnlyUnderTheClaim) {
  const auto overwrite = SanitizeOverwriteZerosParameters();
  const auto format = FormatUnitParameters();
  std::vector<uint8_t> modeSelect(20, 0);
  modeSelect[7] = 8;
  const ScsiCdb read16Two = Read16Cdb(40000, 2);
  struct Case {
    const char* what;
    Request request;
    int unclaimed, claimed;
  } cases[] = {
      {"INQUIRY", {InquiryCdb(), SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(36)}, 0, 0},
      {"VPD 0x83", {InquiryVpdCdb(0x83), SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(252)}, 0, 0},
      {"VPD 0xB2 (not read)", {InquiryVpdCdb(0xB2), SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(252)}, -EINVAL, -EINVAL},
      {"LOG SENSE 0x2F", {LogSenseCdb(0x2F, 4), SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(4)}, 0, 0},
      {"LOG SENSE 0x30 (not read)",
       {LogSenseCdb(0x30, 4), SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(4)},
       -EINVAL,
       -EINVAL},
      {"INQUIRY with a data-out phase",
       {InquiryCdb(), SCSI_IOCTL_DATA_OUT, std::vector<uint8_t>(36)},
       -EINVAL,
       -EINVAL},
      {"INQUIRY asking more than it allows",
       {InquiryCdb(), SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(64)},
       -EINVAL,
       -EINVAL},
      {"short self-test", {SendDiagnosticCdb(kScsiSelfTestBackgroundShort), SCSI_IOCTL_DATA_UNSPECIFIED, {}}, 0, 0},
      {"foreground self-test", {SendDiagnosticCdb(0x05), SCSI_IOCTL_DATA_UNSPECIFIED, {}}, -EINVAL, -EINVAL},
      {"crypto erase", {SanitizeCdb(kSanitizeCryptoErase, 0), SCSI_IOCTL_DATA_UNSPECIFIED, {}}, -EBUSY, 0},
      {"exit failure mode (not sent)",
       {SanitizeCdb(kSanitizeExitFailureMode, 0), SCSI_IOCTL_DATA_UNSPECIFIED, {}},
       -EINVAL,
       -EINVAL},
      {"overwrite with zeros", {SanitizeCdb(kSanitizeOverwrite, 8), SCSI_IOCTL_DATA_OUT, Bytes(overwrite)}, -EBUSY, 0},
      {"overwrite with another pattern",
       {SanitizeCdb(kSanitizeOverwrite, 8), SCSI_IOCTL_DATA_OUT, {0x1F, 0, 0, 4, 0xAA, 0xAA, 0xAA, 0xAA}},
       -EINVAL,
       -EINVAL},
      {"FORMAT UNIT", {FormatUnitCdb(), SCSI_IOCTL_DATA_OUT, Bytes(format)}, -EBUSY, 0},
      {"FORMAT UNIT with an initialization pattern",
       {FormatUnitCdb(), SCSI_IOCTL_DATA_OUT, {0, 0x8A, 0, 0}},
       -EINVAL,
       -EINVAL},
      {"MODE SELECT", {ModeSelect10Cdb(20), SCSI_IOCTL_DATA_OUT, modeSelect}, -EBUSY, 0},
      {"READ (16) of one block", {Read16Cdb(40000, 1), SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(512)}, 0, 0},
      {"READ (16) of two blocks", {read16Two, SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(1024)}, -EINVAL, -EINVAL},
      {"READ (16) without data in",
       {Read16Cdb(0, 1), SCSI_IOCTL_DATA_OUT, std::vector<uint8_t>(512)},
       -EINVAL,
       -EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.request.Check(false), c.unclaimed);
    EXPECT_EQ(c.request.Check(true), c.claimed);
  }
  // A command block that differs from the program's in a single bit is refused.
  Request changed(SanitizeCdb(kSanitizeCryptoErase, 0), SCSI_IOCTL_DATA_UNSPECIFIED, {});
  changed.sptd.Cdb[1] |= kSanitizeAuse;
  EXPECT_EQ(changed.Check(true), -EINVAL);
}

// A disk of 520-byte blocks is written and read block by block through the
// pass-through, with exactly the bytes of its blocks; any other disk is not.
TEST(ScsiRequests, BlocksGoThroughThePassThroughOnlyToADiskThatNeedsItWithTheirExactLength) {
  const std::vector<uint8_t> eight(8 * 520);
  struct Case {
    const char* what;
    Request request;
    uint32_t blockIoSize;
    int unclaimed, claimed;
  } cases[] = {
      {"WRITE (16), 520-byte disk", {Write16Cdb(1000, 8), SCSI_IOCTL_DATA_OUT, eight}, 520, -EBUSY, 0},
      {"READ (16), 520-byte disk", {Read16Cdb(1000, 8), SCSI_IOCTL_DATA_IN, eight}, 520, 0, 0},
      {"SYNCHRONIZE CACHE", {SynchronizeCache10Cdb(), SCSI_IOCTL_DATA_UNSPECIFIED, {}}, 520, 0, 0},
      {"WRITE (16), a disk the block device carries",
       {Write16Cdb(1000, 8), SCSI_IOCTL_DATA_OUT, std::vector<uint8_t>(8 * 512)},
       512,
       -EINVAL,
       -EINVAL},
      {"WRITE (16), block size unknown", {Write16Cdb(1000, 8), SCSI_IOCTL_DATA_OUT, eight}, 0, -EINVAL, -EINVAL},
      {"WRITE (16), a block short",
       {Write16Cdb(1000, 8), SCSI_IOCTL_DATA_OUT, std::vector<uint8_t>(7 * 520)},
       520,
       -EINVAL,
       -EINVAL},
      {"READ (16) into less room than its blocks",
       {Read16Cdb(1000, 8), SCSI_IOCTL_DATA_IN, std::vector<uint8_t>(7 * 520)},
       520,
       -EINVAL,
       -EINVAL},
      {"WRITE (16) of no blocks", {Write16Cdb(1000, 0), SCSI_IOCTL_DATA_OUT, {}}, 520, -EINVAL, -EINVAL},
      {"WRITE (16) above the largest transfer",
       {Write16Cdb(0, 127), SCSI_IOCTL_DATA_OUT, std::vector<uint8_t>(127 * 520)},
       520,
       -EINVAL,
       -EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.request.Check(false, c.blockIoSize), c.unclaimed);
    EXPECT_EQ(c.request.Check(true, c.blockIoSize), c.claimed);
  }
  // FUA, or a group number, makes it another command.
  Request fua(Write16Cdb(0, 1), SCSI_IOCTL_DATA_OUT, std::vector<uint8_t>(520));
  fua.sptd.Cdb[1] = 0x08;
  EXPECT_EQ(fua.Check(true, 520), -EINVAL);
}

TEST(ScsiRequests, TheReplyGoesBackWithItsStatusSenseAndLength) {
  std::vector<uint8_t> block(96, 0);
  SCSI_PASS_THROUGH_DIRECT sptd{};
  sptd.Length = sizeof sptd;
  sptd.SenseInfoOffset = 60;
  sptd.SenseInfoLength = 32;
  sptd.DataTransferLength = 252;
  const auto sense = FixedSense(kSenseNotReady, 0x04, 0x1B, 0x4000);
  const uint32_t bytes = CompleteScsiRequest(block, sptd, kScsiStatusCheckCondition, sense, 18);
  const auto back = ReadLayout<SCSI_PASS_THROUGH_DIRECT>(std::span<const uint8_t>(block));
  EXPECT_EQ(back.ScsiStatus, kScsiStatusCheckCondition);
  EXPECT_EQ(back.SenseInfoLength, 18);
  EXPECT_EQ(back.DataTransferLength, 18u);
  EXPECT_EQ(block[60 + 12], 0x04);
  EXPECT_EQ(bytes, 78u);
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
