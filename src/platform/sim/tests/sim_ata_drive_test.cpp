#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_structs.h"

namespace bramlex::platform::sim {
namespace {

std::string Hex(uint8_t first, size_t size = 512) {
  std::string hex;
  char digits[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x ", static_cast<uint8_t>(first + i));
    hex += digits;
  }
  return hex;
}

// Sends one S.M.A.R.T. driver request; returns the reply and the count reported.
std::pair<std::vector<uint8_t>, uint32_t> Send(SimMachine& machine, Handle h, uint32_t code, uint8_t feature,
                                               uint8_t command, uint8_t driveHead, uint32_t bufferSize) {
  SENDCMDINPARAMS in{};
  in.cBufferSize = bufferSize;
  in.irDriveRegs = IDEREGS{feature, 1, 1, 0x4F, 0xC2, driveHead, command, 0};
  std::vector<uint8_t> out(1039, 0);
  uint32_t returned = 0;
  EXPECT_TRUE(machine.DeviceIoControl(h, code, &in, 32, out.data(), 1039, &returned));
  return {out, returned};
}

TEST(SimAtaDrive, FixtureDriveAnswersAtaCommandsAndKeepsItsSmartState) {
  const std::string json = R"({"drives": [{"number": 1, "length": 1048576, "busType": 3,
      "identifyHex": ")" + Hex(0x10) +
                           R"(", "smartHex": ")" + Hex(0x80) + R"(", "smartEnabled": false, "ataSlave": true}]})";
  auto machine = LoadSimMachineFromJson(QByteArray::fromStdString(json));
  const Handle h = machine->CreateFile(QStringLiteral("\\\\.\\PhysicalDrive1"), kGenericReadWrite, kShareNone);

  std::array<uint8_t, 28> version{};
  uint32_t returned = 0;
  ASSERT_TRUE(machine->DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, version.data(), 28, &returned));
  EXPECT_EQ(ReadLayout<GETVERSIONINPARAMS>(version).bIDEDeviceMap, 0x02) << "the slave position";

  auto [identify, identifyCount] = Send(*machine, h, SMART_RCV_DRIVE_DATA, 0, 0xEC, 0xB0, 512);
  EXPECT_EQ(identifyCount, 528u);
  EXPECT_EQ(identify[16], 0x10);
  EXPECT_EQ(identify[16 + 511], static_cast<uint8_t>(0x10 + 511));

  // READ DATA while S.M.A.R.T. is off: the driver completes the request with the device's refusal in the status.
  auto [refused, refusedCount] = Send(*machine, h, SMART_RCV_DRIVE_DATA, 0xD0, 0xB0, 0xB0, 512);
  EXPECT_EQ(refusedCount, 16u);
  const auto status = ReadLayout<SENDCMDOUTPARAMS>(refused).DriverStatus;
  EXPECT_EQ(status.bDriverError, 1);
  EXPECT_EQ(status.bIDEError, 0x04);

  Send(*machine, h, SMART_SEND_DRIVE_COMMAND, 0xD8, 0xB0, 0xB0, 0);
  auto [data, dataCount] = Send(*machine, h, SMART_RCV_DRIVE_DATA, 0xD0, 0xB0, 0xB0, 512);
  EXPECT_EQ(dataCount, 528u);
  EXPECT_EQ(data[16], 0x80);

  Send(*machine, h, SMART_SEND_DRIVE_COMMAND, 0xD9, 0xB0, 0xB0, 0);
  EXPECT_EQ(Send(*machine, h, SMART_RCV_DRIVE_DATA, 0xD0, 0xB0, 0xB0, 512).second, 16u);

  // The master position is empty.
  SENDCMDINPARAMS in{};
  in.cBufferSize = 512;
  in.irDriveRegs.bDriveHeadReg = 0xA0;
  in.irDriveRegs.bCommandReg = 0xEC;
  std::vector<uint8_t> out(528);
  EXPECT_FALSE(machine->DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &in, 33, out.data(), 528, &returned));
}

TEST(SimAtaDrive, FixtureFieldsAreChecked) {
  const std::string cases[] = {
      R"({"drives": [{"number": 0, "identifyHex": ")" + Hex(0, 511) + R"("}]})",
      R"({"drives": [{"number": 0, "identifyHex": ")" + Hex(0) + R"(", "smartHex": "00 01"}]})",
      R"({"drives": [{"number": 0, "smartHex": ")" + Hex(0) + R"("}]})",
      R"({"drives": [{"number": 0, "smartEnabled": true}]})",
  };
  for (const std::string& json : cases) {
    EXPECT_THROW(LoadSimMachineFromJson(QByteArray::fromStdString(json)), FixtureError) << json.substr(0, 60);
  }
}

}  // namespace
}  // namespace bramlex::platform::sim
