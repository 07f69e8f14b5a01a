#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "ata/ata_transport.h"
#include "platform/sim/sim_ata_drive.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

using platform::sim::IoctlReply;
using platform::sim::IoctlRequest;
using platform::sim::SimMachine;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSmartGetVersion = 0x00074080;
constexpr uint32_t kSmartSend = 0x0007C084;
constexpr uint32_t kSmartReceive = 0x0007C088;
constexpr uint32_t kScsiMiniport = 0x0004D008;

// The command parameters as the driver sees them, written out byte by byte:
// buffer size (4 bytes), the seven registers and a zero, the drive number, zeros.
Bytes CommandBytes(uint32_t bufferSize, std::array<uint8_t, 7> registers, uint8_t driveNumber, size_t length) {
  Bytes bytes(length, 0);
  bytes[0] = bufferSize & 0xFF;
  bytes[1] = (bufferSize >> 8) & 0xFF;
  std::copy(registers.begin(), registers.end(), bytes.begin() + 4);
  bytes[12] = driveNumber;
  return bytes;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

AtaDataBlock Filled(uint8_t value) {
  AtaDataBlock block;
  block.fill(value);
  return block;
}

AtaDataBlock BlockAt(const Bytes& bytes, size_t offset) {
  AtaDataBlock block{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 512, block.begin());
  return block;
}

struct TransportTest : ::testing::Test {
  SimMachine machine;
  platform::Handle handle = platform::kInvalidHandle;

  void SetUp() override {
    machine.AddDrive(0, 1LL << 30);
    handle =
        machine.CreateFile(QStringLiteral("\\\\.\\PhysicalDrive0"), platform::kGenericReadWrite, platform::kShareNone);
    ASSERT_NE(handle, platform::kInvalidHandle);
  }
  platform::sim::SimDrive& drive() { return machine.drives[0]; }
  static IoctlReply Reply(Bytes data, std::optional<uint32_t> returned = std::nullopt) {
    return IoctlReply{true, 0, std::move(data), returned};
  }
};

TEST_F(TransportTest, NonDataCommandsSendTheirRegistersWithoutDataRoom) {
  struct Case {
    bool enable;
    uint8_t slave;
    uint8_t feature;
    uint8_t driveHead;
  };
  for (const Case c :
       {Case{true, 0, 0xD8, 0xA0}, Case{true, 1, 0xD8, 0xB0}, Case{false, 0, 0xD9, 0xA0}, Case{false, 1, 0xD9, 0xB0}}) {
    SCOPED_TRACE(testing::Message() << "feature " << int(c.feature) << " slave " << int(c.slave));
    machine.requests.clear();
    drive().replies[kSmartSend] = Reply({});
    EXPECT_TRUE(c.enable ? SmartEnableOperations(machine, handle, c.slave)
                         : SmartDisableOperations(machine, handle, c.slave));
    ASSERT_EQ(machine.requests.size(), 1u);
    const IoctlRequest& r = machine.requests[0];
    EXPECT_EQ(r.code, kSmartSend);
    EXPECT_EQ(r.input, CommandBytes(0, {c.feature, 1, 1, 0x4F, 0xC2, c.driveHead, 0xB0}, c.slave, 32));
    EXPECT_EQ(r.outSize, 527u);

    drive().replies[kSmartSend] = IoctlReply::Fail(platform::ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(c.enable ? SmartEnableOperations(machine, handle, c.slave)
                          : SmartDisableOperations(machine, handle, c.slave));
  }
}

TEST_F(TransportTest, ReadDataTakesTheLast512BytesReported) {
  struct Case {
    uint32_t reported;
    bool firstAttemptHolds;
    size_t dataOffset;  // in the reply that holds
    uint8_t slave;
  };
  // 511 bytes are too few and 1040 more than the reply room: the second request form follows.
  for (const Case c : {Case{528, true, 16, 0}, Case{600, true, 88, 1}, Case{512, true, 0, 0}, Case{511, false, 16, 1},
                       Case{1040, false, 16, 0}}) {
    SCOPED_TRACE(c.reported);
    machine.requests.clear();
    const Bytes first = Pattern(1039, 3);
    const Bytes second = Pattern(528, 101);
    drive().replies[kSmartReceive] = Reply(first, c.reported);
    drive().replies[kSmartSend] = Reply(second);
    AtaDataBlock data = Filled(0x5A);

    ASSERT_TRUE(SmartReadAttributes(machine, handle, c.slave, data));
    EXPECT_EQ(data, BlockAt(c.firstAttemptHolds ? first : second, c.dataOffset));

    const uint8_t driveHead = c.slave ? 0xB0 : 0xA0;
    const Bytes expectedInput = CommandBytes(512, {0xD0, 1, 1, 0x4F, 0xC2, driveHead, 0xB0}, c.slave, 32);
    ASSERT_EQ(machine.requests.size(), c.firstAttemptHolds ? 1u : 2u);
    EXPECT_EQ(machine.requests[0].code, kSmartReceive);
    for (const IoctlRequest& r : machine.requests) {
      EXPECT_EQ(r.input, expectedInput);
      EXPECT_EQ(r.outSize, 1039u);
    }
    if (!c.firstAttemptHolds) {
      EXPECT_EQ(machine.requests[1].code, kSmartSend);
    }
  }
}

TEST_F(TransportTest, FailedCommandsLeaveTheCallersBlockAlone) {
  drive().replies[kSmartReceive] = IoctlReply::Fail(platform::ERROR_INVALID_FUNCTION);
  drive().replies[kSmartSend] = Reply(Pattern(528, 9), 100);
  drive().replies[kSmartGetVersion] = Reply(Pattern(24, 1));
  drive().replies[kScsiMiniport] = Reply(Pattern(572, 5), 555);
  AtaDataBlock data = Filled(0x5A);

  EXPECT_FALSE(SmartReadAttributes(machine, handle, 1, data));
  EXPECT_FALSE(AtaIdentifyDevice(machine, handle, 1, data));
  EXPECT_EQ(data, Filled(0x5A));

  EXPECT_FALSE(SmartReceiveData(machine, handle, 0, SmartRegisters(0xD0, 0), data));
  EXPECT_EQ(data, Filled(0x5A));
}

TEST_F(TransportTest, IdentifyThroughTheSmartInterfaceAcceptsAnyReportedCount) {
  for (const uint8_t slave : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(int(slave));
    machine.requests.clear();
    const Bytes reply = Pattern(528, 40 + slave);
    drive().replies[kSmartGetVersion] = Reply(Pattern(24, 0));
    drive().replies[kSmartReceive] = Reply(reply, 0);
    AtaDataBlock data{};

    ASSERT_TRUE(AtaIdentifyDevice(machine, handle, slave, data));
    EXPECT_EQ(data, BlockAt(reply, 16));

    ASSERT_EQ(machine.requests.size(), 2u);
    EXPECT_EQ(machine.requests[0].code, kSmartGetVersion);
    EXPECT_TRUE(machine.requests[0].input.empty());
    EXPECT_EQ(machine.requests[0].outSize, 28u);
    EXPECT_EQ(machine.requests[1].code, kSmartReceive);
    // The drive number stays 0 for a slave; the drive/head register selects it.
    const uint8_t driveHead = slave ? 0xB0 : 0xA0;
    EXPECT_EQ(machine.requests[1].input, CommandBytes(512, {0, 1, 1, 0, 0, driveHead, 0xEC}, 0, 33));
    EXPECT_EQ(machine.requests[1].outSize, 528u);
  }
}

// The miniport request, written out byte by byte.
Bytes MiniportRequestBytes(uint8_t slave) {
  Bytes bytes(572, 0);
  const Bytes control = {28, 0, 0,    0,    'S',  'C',  'S', 'I', 'D', 'I', 'S',  'K',  120, 0,
                         0,  0, 0x01, 0x05, 0x1B, 0x00, 0,   0,   0,   0,   0x20, 0x02, 0,   0};
  std::copy(control.begin(), control.end(), bytes.begin());
  const Bytes command = CommandBytes(512, {0, 1, 1, 0, 0, uint8_t(slave ? 0xB0 : 0xA0), 0xEC}, slave, 33);
  std::copy(command.begin(), command.end(), bytes.begin() + 28);
  return bytes;
}

TEST_F(TransportTest, IdentifyFallsBackToTheMiniportRequest) {
  struct Case {
    const char* name;
    bool versionAnswers;
    uint8_t slave;
    uint32_t reported;
    bool holds;
  };
  for (const Case c : {Case{"version refused", false, 0, 572, true}, Case{"receive refused", true, 0, 572, true},
                       Case{"slave, least reply", false, 1, 556, true}, Case{"short reply", true, 1, 555, false}}) {
    SCOPED_TRACE(c.name);
    machine.requests.clear();
    drive().replies[kSmartGetVersion] =
        c.versionAnswers ? Reply(Pattern(24, 0)) : IoctlReply::Fail(platform::ERROR_INVALID_FUNCTION);
    drive().replies[kSmartReceive] = IoctlReply::Fail(platform::ERROR_INVALID_PARAMETER);
    const Bytes reply = Pattern(572, 77);
    drive().replies[kScsiMiniport] = Reply(reply, c.reported);
    AtaDataBlock data = Filled(0x5A);

    EXPECT_EQ(AtaIdentifyDevice(machine, handle, c.slave, data), c.holds);
    EXPECT_EQ(data, c.holds ? BlockAt(reply, 44) : Filled(0x5A));

    std::vector<uint32_t> codes;
    for (const IoctlRequest& r : machine.requests) codes.push_back(r.code);
    const std::vector<uint32_t> expected = c.versionAnswers
                                               ? std::vector<uint32_t>{kSmartGetVersion, kSmartReceive, kScsiMiniport}
                                               : std::vector<uint32_t>{kSmartGetVersion, kScsiMiniport};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(machine.requests.back().input, MiniportRequestBytes(c.slave));
    EXPECT_EQ(machine.requests.back().outSize, 572u);
  }
}

// The simulated ATA disk answers the program's requests as a Windows driver does.
TEST_F(TransportTest, CommandsReachASimulatedAtaDisk) {
  auto device = std::make_shared<platform::sim::SimAtaDevice>();
  Bytes identify = Pattern(512, 11);
  identify[2 * 85] &= 0xFE;  // word 85 bit 0: S.M.A.R.T. is off
  const Bytes smart = Pattern(512, 99);
  std::copy(identify.begin(), identify.end(), device->identify.begin());
  std::copy(smart.begin(), smart.end(), device->smartData.begin());
  device->smartEnabled = false;
  device->slave = true;
  drive().handler = platform::sim::AtaDriveHandler(device);

  AtaDataBlock data = Filled(0x5A);
  EXPECT_FALSE(AtaIdentifyDevice(machine, handle, 0, data)) << "the master position is empty";
  ASSERT_TRUE(AtaIdentifyDevice(machine, handle, 1, data));
  EXPECT_EQ(data, BlockAt(identify, 0));

  data = Filled(0x5A);
  EXPECT_FALSE(SmartReadAttributes(machine, handle, 1, data)) << "S.M.A.R.T. is off";
  EXPECT_EQ(data, Filled(0x5A));
  ASSERT_TRUE(SmartEnableOperations(machine, handle, 1));
  EXPECT_TRUE(device->smartEnabled);
  ASSERT_TRUE(SmartReadAttributes(machine, handle, 1, data));
  EXPECT_EQ(data, BlockAt(smart, 0));
  ASSERT_TRUE(AtaIdentifyDevice(machine, handle, 1, data));
  EXPECT_EQ(data[2 * 85] & 1, 1) << "IDENTIFY tells that S.M.A.R.T. is on now";
  ASSERT_TRUE(SmartDisableOperations(machine, handle, 1));
  EXPECT_FALSE(device->smartEnabled);

  // A driver without the S.M.A.R.T. interface: IDENTIFY through the port driver.
  machine.requests.clear();
  drive().handler = [inner = platform::sim::AtaDriveHandler(device)](const IoctlRequest& r) {
    return r.code == kScsiMiniport ? inner(r) : std::optional<IoctlReply>(IoctlReply::Fail(1));
  };
  data = Filled(0x5A);
  ASSERT_TRUE(AtaIdentifyDevice(machine, handle, 1, data));
  EXPECT_EQ(data, BlockAt(identify, 0));
  EXPECT_EQ(machine.requests.back().code, kScsiMiniport);
}

}  // namespace
}  // namespace bramlex::ata
