#include "platform/linux/ata_pass_through.h"

#include "platform/ata_commands.h"
#include "platform/linux/erase_requests.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace bramlex::platform::linuxbackend {
namespace {

// Sector count and sector number are 1. The cylinder defaults are the S.M.A.R.T. signature, so
// other commands pass 0, 0 instead.
IDEREGS Registers(uint8_t features, uint8_t driveHead, uint8_t command, uint8_t cylLow = 0x4F, uint8_t cylHigh = 0xC2) {
  return IDEREGS{features, 1, 1, cylLow, cylHigh, driveHead, command, 0};
}

// A S.M.A.R.T. sub-command with its sector number register (the routine or the log address).
IDEREGS SmartWith(uint8_t features, uint8_t sectorNumber) {
  IDEREGS r = Registers(features, 0xA0, 0xB0);
  r.bSectorNumberReg = sectorNumber;
  return r;
}

TEST(AtaPassThrough, CommandBlocksCarryTheRegisters) {
  const IDEREGS identify = Registers(0x00, 0xB0, 0xEC, 0, 0);
  // The second byte carries the protocol, 0x08 here and 0x06 for the command without data below.
  // From the fourth byte on, each register up to the cylinder ones is preceded by a byte for its
  // previous value, zero for these 28-bit commands.
  const std::array<uint8_t, 16> long16 = {0x85, 0x08, 0x0E, 0, 0x00, 0, 1, 0, 1, 0, 0x00, 0, 0x00, 0xB0, 0xEC, 0};
  EXPECT_EQ(AtaPassThrough16(identify, AtaProtocol::PioDataIn), long16);
  // The short form has no room for previous values, so the registers follow one another directly.
  const std::array<uint8_t, 12> short12 = {0xA1, 0x08, 0x0E, 0x00, 1, 1, 0x00, 0x00, 0xB0, 0xEC, 0, 0};
  EXPECT_EQ(AtaPassThrough12(identify, AtaProtocol::PioDataIn), short12);

  const IDEREGS enable = Registers(0xD8, 0xA0, 0xB0);
  // The third byte is 0 because no data is transferred.
  const std::array<uint8_t, 16> nonData = {0x85, 0x06, 0x00, 0, 0xD8, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0};
  EXPECT_EQ(AtaPassThrough16(enable, AtaProtocol::NonData), nonData);
}

TEST(AtaPassThrough, OnlyTheProgramsCommandsAreCarried) {
  struct Case {
    IDEREGS registers;
    std::optional<AtaProtocol> expected;
  };
  // The sub-command alone does not decide: 0xD5 passes for log 0x06 but not 0x01, and 0xD4 passes
  // for four routines only. A command that is not listed as wanted must give nullopt.
  const Case cases[] = {
      {Registers(0x00, 0xA0, 0xEC, 0, 0), AtaProtocol::PioDataIn},  // IDENTIFY DEVICE
      {Registers(0xD0, 0xA0, 0xB0), AtaProtocol::PioDataIn},        // READ DATA
      {Registers(0xD1, 0xA0, 0xB0), AtaProtocol::PioDataIn},        // READ THRESHOLDS
      {Registers(0xD8, 0xA0, 0xB0), AtaProtocol::NonData},          // ENABLE OPERATIONS
      {Registers(0xD9, 0xB0, 0xB0), AtaProtocol::NonData},          // DISABLE OPERATIONS
      {Registers(0xDA, 0xA0, 0xB0), AtaProtocol::NonData},          // RETURN STATUS
      {SmartWith(0xD5, 0x06), AtaProtocol::PioDataIn},              // READ LOG of the self-test log
      {SmartWith(0xD5, 0x01), std::nullopt},                        // READ LOG of any other log
      {SmartWith(0xD4, 0x01), AtaProtocol::NonData},                // short self-test, off-line
      {SmartWith(0xD4, 0x02), AtaProtocol::NonData},                // extended self-test
      {SmartWith(0xD4, 0x03), AtaProtocol::NonData},                // conveyance self-test
      {SmartWith(0xD4, 0x7F), AtaProtocol::NonData},                // abort
      {SmartWith(0xD4, 0x00), std::nullopt},                        // off-line data collection
      {SmartWith(0xD4, 0x81), std::nullopt},                        // captive short self-test
      {SmartWith(0xD4, 0x04), std::nullopt},                        // selective self-test
      {Registers(0xD6, 0xA0, 0xB0), std::nullopt},                  // WRITE LOG: never
      {Registers(0xD0, 0xA0, 0xB0, 0x00, 0x00), std::nullopt},      // S.M.A.R.T. without its signature
      {Registers(0x00, 0xA0, 0x30, 0, 0), std::nullopt},            // WRITE SECTORS
      {Registers(0x00, 0xA0, 0xF4, 0, 0), std::nullopt},            // SECURITY ERASE UNIT
  };
  for (const Case& c : cases) {
    // Cast to int, as a uint8_t would be printed as a character.
    EXPECT_EQ(ProtocolOfCommand(c.registers), c.expected)
        << int(c.registers.bCommandReg) << "/" << int(c.registers.bFeaturesReg);
  }
}

// Descriptor-format sense with the ATA status return descriptor.
std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t error, uint8_t status) {
  // The 14 counts the bytes after the 8-byte header, 22 in all. The error is at index 11 and the
  // status at index 21, the last byte.
  return {0x72, key, asc, ascq, 0, 0, 0, 14, 0x09, 0x0C, 0x00, error, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, status};
}

// Fixed-format sense: the information field holds error, status, device, count.
std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t error, uint8_t status) {
  // 18 bytes: an 8-byte header and the 10 it announces. Error and status sit at indexes 3 and 4,
  // the sense codes only at 12 and 13.
  return {0x70, 0, key, error, status, 0xA0, 1, 10, 0, 1, 0x4F, 0xC2, asc, ascq, 0, 0, 0, 0};
}

TEST(AtaPassThrough, ParsesBothSenseFormats) {
  const auto descriptor = ParseSense(DescriptorSense(0x01, 0x00, 0x1D, 0x04, 0x51));
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->key, 0x01);
  EXPECT_EQ(descriptor->ascq, 0x1D);
  EXPECT_EQ(descriptor->ataError, 0x04);
  EXPECT_EQ(descriptor->ataStatus, 0x51);

  const auto fixed = ParseSense(FixedSense(0x01, 0x00, 0x1D, 0x04, 0x51));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->key, 0x01);
  EXPECT_EQ(fixed->ataError, 0x04);
  EXPECT_EQ(fixed->ataStatus, 0x51);

  // A descriptor list that claims more than is there is read as far as it goes.
  std::vector<uint8_t> truncated = DescriptorSense(0x01, 0x00, 0x1D, 0, 0x50);
  // Keeps the error byte at index 11 but cuts off the status at 21, so parsing succeeds and
  // ataStatus stays empty.
  truncated.resize(12);
  const auto cut = ParseSense(truncated);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->ataStatus);
  // A response code of neither format, and no bytes at all, give no result.
  EXPECT_FALSE(ParseSense(std::vector<uint8_t>{0x7F, 0, 0}));
  EXPECT_FALSE(ParseSense({}));
}

TEST(AtaPassThrough, JudgesReplies) {
  struct Case {
    const char* what;
    std::vector<uint8_t> sense;
    uint8_t scsiStatus;
    uint16_t hostStatus;
    bool ok;
    int err;
  };
  // Sense 00/1D arrives with a check condition even when the command went well, so the ATA status
  // decides: 0x50 is success, 0x51 has the error bit set. An aborted command fails by its key even
  // with zero ATA registers, and a host status of 0x03 is a timeout although the SCSI status is
  // good.
  const Case cases[] = {
      {"descriptor, recovered 00/1D, status ready", DescriptorSense(0x01, 0x00, 0x1D, 0x00, 0x50), 0x02, 0, true, 0},
      {"descriptor, status with ERR", DescriptorSense(0x01, 0x00, 0x1D, 0x04, 0x51), 0x02, 0, false, -EIO},
      {"fixed, recovered 00/1D, status ready", FixedSense(0x01, 0x00, 0x1D, 0x00, 0x50), 0x02, 0, true, 0},
      {"fixed, status with ERR", FixedSense(0x01, 0x00, 0x1D, 0x04, 0x51), 0x02, 0, false, -EIO},
      {"aborted command", DescriptorSense(0x0B, 0x00, 0x00, 0x04, 0x51), 0x02, 0, false, -EIO},
      {"fixed aborted command", FixedSense(0x0B, 0x00, 0x00, 0x00, 0x00), 0x02, 0, false, -EIO},
      {"illegal request (no pass-through)", FixedSense(0x05, 0x20, 0x00, 0, 0), 0x02, 0, false, -EIO},
      {"good status, no sense", {}, 0x00, 0, true, 0},
      {"check condition without sense", {}, 0x02, 0, false, -EIO},
      {"transport timed out", {}, 0x00, 0x03, false, -ETIMEDOUT},
  };
  for (const Case& c : cases) {
    const AtaOutcome outcome = JudgeReply({c.scsiStatus, c.hostStatus, 0, c.sense});
    EXPECT_EQ(outcome.ok, c.ok) << c.what;
    EXPECT_EQ(outcome.err, c.err) << c.what;
  }
}

// A bridge that does not know ATA PASS-THROUGH (16) says so with ILLEGAL
// REQUEST, invalid operation code: the 12-byte form is tried then; any other
// failure is the drive's own answer and is not sent again.
TEST(AtaPassThrough, TellsARefusedFormFromTheDrivesOwnFailure) {
  EXPECT_TRUE(JudgeReply({0x02, 0, 0, FixedSense(0x05, 0x20, 0x00, 0, 0)}).formRefused);
  EXPECT_TRUE(JudgeReply({0x02, 0, 0, DescriptorSense(0x05, 0x20, 0x00, 0, 0)}).formRefused);
  EXPECT_FALSE(JudgeReply({0x02, 0, 0, FixedSense(0x05, 0x24, 0x00, 0, 0)}).formRefused);
  EXPECT_FALSE(JudgeReply({0x02, 0, 0, DescriptorSense(0x0B, 0x00, 0x00, 0x04, 0x51)}).formRefused);
  EXPECT_FALSE(JudgeReply({0x02, 0, 0, DescriptorSense(0x01, 0x00, 0x1D, 0x04, 0x51)}).formRefused);
}

// READ NATIVE MAX ADDRESS (EXT) asks for the registers back; SET MAX never passes.
TEST(AtaPassThrough, RegisterQueriesAreOnlyTheNativeMaxReads) {
  const IDEREGS nativeMax{0, 0, 0, 0, 0, 0xE0, 0xF8, 0};
  const IDEREGS nativeMaxExt{0, 0, 0, 0, 0, 0xE0, 0x27, 0};
  EXPECT_TRUE(IsRegisterQuery(nativeMax, false));
  EXPECT_TRUE(IsRegisterQuery(nativeMaxExt, true));
  EXPECT_FALSE(IsRegisterQuery(nativeMax, true));
  EXPECT_FALSE(IsRegisterQuery(nativeMaxExt, false));
  for (const uint8_t setMax : {uint8_t{0xF9}, uint8_t{0x37}}) {
    EXPECT_FALSE(IsRegisterQuery(IDEREGS{0, 1, 0, 0, 0, 0xE0, setMax, 0}, false));
    EXPECT_FALSE(IsRegisterQuery(IDEREGS{0, 1, 0, 0, 0, 0xE0, setMax, 0}, true));
  }

  const std::array<uint8_t, 16> ext = {0x85, 0x07, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x27, 0};
  EXPECT_EQ(AtaRegisterQuery16(IDEREGS{}, nativeMaxExt, true), ext);
  const std::array<uint8_t, 16> short28 = {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0xF8, 0};
  EXPECT_EQ(AtaRegisterQuery16(IDEREGS{}, nativeMax, false), short28);
  // RETURN STATUS through a bridge that takes only the 12-byte form: CK_COND there too.
  const std::array<uint8_t, 12> status12 = {0xA1, 0x06, 0x20, 0xDA, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0};
  EXPECT_EQ(AtaRegisterQuery12(Registers(0xDA, 0xA0, 0xB0)), status12);
}

// An erase command's answer: the registers where the sense carries them. A
// non-data command asked for them (CK_COND); a bridge that answers GOOD
// without them has not shown what the drive did, which is no success.
TEST(AtaPassThrough, EraseAnswersNeedTheRegistersTheyAskedFor) {
  struct Case {
    const char* what;
    AtaEraseForm form;
    uint8_t scsiStatus;
    std::vector<uint8_t> sense;
    int err;
    uint8_t status;
  };
  const Case cases[] = {
      {"non-data, registers returned", AtaEraseForm::NonData, 0x02, DescriptorSense(0x01, 0x00, 0x1D, 0x00, 0x50), 0,
       0x50},
      {"non-data, aborted with its registers", AtaEraseForm::NonData, 0x02,
       DescriptorSense(0x0B, 0x00, 0x00, 0x04, 0x51), 0, 0x51},
      {"non-data, GOOD without registers", AtaEraseForm::NonData, 0x00, {}, -ENODATA, 0},
      {"non-data, bare ABORTED COMMAND",
       AtaEraseForm::NonData,
       0x02,
       {0x70, 0, 0x0B, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0},
       -EIO,
       0},
      {"data-out, GOOD", AtaEraseForm::DataOut, 0x00, {}, 0, kAtaStatusReady},
      {"data-out, form refused", AtaEraseForm::DataOut, 0x02, FixedSense(0x05, 0x20, 0x00, 0, 0), -EIO, 0},
  };
  for (const Case& c : cases) {
    const AtaEraseAnswer answer = ReadAtaEraseReply(c.form, {c.scsiStatus, 0, 0, c.sense});
    EXPECT_EQ(answer.err, c.err) << c.what;
    if (c.err == 0) {
      EXPECT_EQ(answer.registers.command, c.status) << c.what;
    }
  }
}

TEST(AtaPassThrough, ReturnedRegistersComeFromTheSense) {
  // Descriptor: address 0x0000'3A38'6030 of a 48-bit command.
  const std::vector<uint8_t> descriptor = {0x72, 0x01, 0x00, 0x1D, 0,    0,    0,    14,   0x09, 0x0C, 0x01,
                                           0x00, 0x00, 0x00, 0x3A, 0x30, 0x00, 0x60, 0x00, 0x38, 0x40, 0x50};
  // The low three address bytes come from the current registers (0x30, 0x60, 0x38) and the next
  // one, 0x3A, from the previous sector number. Together they make 0x3A386030; without the
  // previous registers only 0x386030 would be left.
  const auto d = ParseSense(descriptor);
  ASSERT_TRUE(d && d->registers);
  EXPECT_EQ(d->registers->current.bSectorNumberReg, 0x30);
  EXPECT_EQ(d->registers->current.bCylLowReg, 0x60);
  EXPECT_EQ(d->registers->current.bCylHighReg, 0x38);
  EXPECT_EQ(d->registers->previous.bSectorNumberReg, 0x3A);
  EXPECT_EQ(d->registers->current.bDriveHeadReg, 0x40);
  EXPECT_EQ(d->registers->current.bCommandReg, 0x50);

  // Fixed: low, mid and high after the flags; the device register holds bits 24 to 27.
  std::vector<uint8_t> fixed = {0x70, 0, 0x01, 0x00, 0x50, 0xE3, 0, 10, 0x00, 0x30, 0x60, 0x38, 0x00, 0x1D, 0, 0, 0, 0};
  // The low half of 0xE3 gives address bits 24 to 27, so the whole address is 0x3386030. The
  // device register is still returned unmasked.
  const auto f = ParseSense(fixed);
  ASSERT_TRUE(f && f->registers);
  EXPECT_EQ(f->registers->current.bSectorNumberReg, 0x30);
  EXPECT_EQ(f->registers->current.bCylHighReg, 0x38);
  EXPECT_EQ(f->registers->current.bDriveHeadReg, 0xE3);
  // ... unless address bits above 23 were lost.
  fixed[8] = 0xA0;
  // The sense itself is still parsed; only the registers are withheld, so a caller does not take a
  // shortened address for the real one.
  const auto lost = ParseSense(fixed);
  ASSERT_TRUE(lost);
  EXPECT_FALSE(lost->registers);
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
