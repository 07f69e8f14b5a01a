#include <gtest/gtest.h>

#include "platform/ata_command48.h"
#include "platform/erase_structs.h"
#include "platform/nvme_erase_protocol.h"
#include "platform/sim/sim_fixture.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform::sim {
namespace {

TEST(SimMachine, DriveAnswersItsFactsAndOpensOnlyExistingPaths) {
  SimMachine machine;
  SimDrive& drive = machine.AddDrive(2, 1 << 20, 4096);
  drive.vendor = "ATA";
  drive.serial = "BADC";

  EXPECT_EQ(machine.CreateFile("\\\\.\\PhysicalDrive1", kGenericRead, kShareReadWrite), kInvalidHandle);
  EXPECT_EQ(machine.GetLastError(), ERROR_FILE_NOT_FOUND);
  const Handle h = machine.CreateFile("\\\\.\\PhysicalDrive2", kGenericRead, kShareReadWrite);
  ASSERT_NE(h, kInvalidHandle);

  std::array<uint8_t, 512> out{};
  uint32_t returned = 0;
  ASSERT_TRUE(machine.DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, out.data(), 512, out.data(), 512, &returned));
  EXPECT_EQ(ReadLayout<DISK_GEOMETRY>(out).BytesPerSector, 4096u);

  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  out.fill(0);
  ASSERT_TRUE(
      machine.DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out.data(), 512, &returned));
  const auto descriptor = ReadLayout<STORAGE_DEVICE_DESCRIPTOR>(out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + descriptor.VendorIdOffset)), "ATA");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + descriptor.SerialNumberOffset)), "BADC");
  EXPECT_EQ(descriptor.Size, returned);

  EXPECT_FALSE(machine.DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, out.data(), 28, &returned));
  EXPECT_EQ(machine.GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(machine.RequestsWithCode(SMART_GET_VERSION).size(), 1u);
  EXPECT_TRUE(machine.CloseHandle(h));
  EXPECT_EQ(machine.OpenHandleCount(), 0);
}

TEST(SimMachine, WritesFaultsAndVanishing) {
  SimMachine machine;
  SimDrive& drive = machine.AddDrive(0, 8192);
  drive.writeFaults.push_back({1024, 1536, ERROR_IO_DEVICE});
  drive.vanishAfterWrites = 2;
  const Handle h = machine.CreateFile("\\\\.\\PhysicalDrive0", kGenericReadWrite, kShareNone);
  uint32_t written = 0;
  ASSERT_TRUE(machine.DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &written));
  std::vector<uint8_t> zeros(4096, 0);
  int64_t position = 0;

  ASSERT_TRUE(machine.SetFilePointerEx(h, 0, &position));
  ASSERT_TRUE(machine.WriteFile(h, zeros.data(), 1024, &written));
  EXPECT_EQ(written, 1024u);
  EXPECT_FALSE(machine.WriteFile(h, zeros.data(), 512, &written));  // at 1024: the fault
  EXPECT_EQ(machine.GetLastError(), ERROR_IO_DEVICE);
  EXPECT_FALSE(machine.WriteFile(h, zeros.data(), 100, &written));  // not whole sectors
  EXPECT_EQ(machine.GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(machine.SetFilePointerEx(h, 2048, &position));
  ASSERT_TRUE(machine.WriteFile(h, zeros.data(), 512, &written));  // second good write: gone after it
  EXPECT_FALSE(machine.WriteFile(h, zeros.data(), 512, &written));
  EXPECT_EQ(machine.GetLastError(), ERROR_DEV_NOT_EXIST);

  EXPECT_TRUE(drive.content.IsZero(0, 1024));
  EXPECT_FALSE(drive.content.IsZero(0, 1025));
  EXPECT_TRUE(drive.content.IsZero(2048, 2560));
  EXPECT_FALSE(drive.content.WasWritten(1024, 2048));
  EXPECT_EQ(drive.content.Read(1020, 8, drive.fillByte), (std::vector<uint8_t>{0, 0, 0, 0, 0xA5, 0xA5, 0xA5, 0xA5}));
  EXPECT_EQ(machine.writes.size(), 5u);
}

// A disk that lies: writes over its lost ranges succeed and store nothing
// there; the same disk with "vanishAfterWrites": 0 takes no write at all.
TEST(SimFixture, SlowWritesMoveTheClockByTheMiBWritten) {
  auto machine = LoadSimMachineFromJson(R"({"drives": [{"number": 0, "length": 8388608,
      "slowWrites": [{"begin": 0, "end": 8388608, "msPerMiB": 4}, {"begin": 4194304, "end": 5242880, "msPerMiB": 40}]}]})");
  ASSERT_TRUE(machine);
  const Handle h = machine->CreateFile("\\\\.\\PhysicalDrive0", kGenericReadWrite, kShareNone);
  uint32_t written = 0;
  ASSERT_TRUE(machine->DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &written));
  const std::vector<uint8_t> zeros(2 * 1048576, 0);
  int64_t position = 0;
  ASSERT_TRUE(machine->SetFilePointerEx(h, 0, &position));
  ASSERT_TRUE(machine->WriteFile(h, zeros.data(), 2 * 1048576, &written));
  EXPECT_EQ(machine->clockMs, 8);
  ASSERT_TRUE(machine->SetFilePointerEx(h, 4194304, &position));
  ASSERT_TRUE(machine->WriteFile(h, zeros.data(), 1048576, &written));
  EXPECT_EQ(machine->clockMs, 8 + 4 + 40);
  machine->CloseHandle(h);
}

TEST(SimFixture, LostWritesStoreNothingAndVanishingAtZeroLetsNoWriteThrough) {
  const auto machine = LoadSimMachineFromJson(R"({"drives": [
    {"number": 0, "length": 8192, "lostWrites": [{"begin": 1024, "end": 1536}, {"begin": 3072, "end": 4096}]},
    {"number": 1, "length": 8192, "vanishAfterWrites": 0}]})");
  const std::vector<uint8_t> zeros(8192, 0);
  uint32_t written = 0;
  const Handle liar = machine->CreateFile("\\\\.\\PhysicalDrive0", kGenericReadWrite, kShareNone);
  ASSERT_TRUE(machine->DeviceIoControl(liar, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &written));
  ASSERT_TRUE(machine->WriteFile(liar, zeros.data(), 8192, &written));
  EXPECT_EQ(written, 8192u);
  const SimDrive& drive = machine->drives[0];
  EXPECT_EQ(drive.content.WrittenRanges(),
            (std::vector<std::pair<int64_t, int64_t>>{{0, 1024}, {1536, 3072}, {4096, 8192}}));
  EXPECT_EQ(drive.content.Read(1020, 8, drive.fillByte), (std::vector<uint8_t>{0, 0, 0, 0, 0xA5, 0xA5, 0xA5, 0xA5}));

  const Handle gone = machine->CreateFile("\\\\.\\PhysicalDrive1", kGenericReadWrite, kShareNone);
  ASSERT_TRUE(machine->DeviceIoControl(gone, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &written));
  EXPECT_FALSE(machine->WriteFile(gone, zeros.data(), 512, &written));
  EXPECT_EQ(machine->GetLastError(), 55u);
  EXPECT_TRUE(machine->drives[1].content.WrittenRanges().empty());
}

std::vector<uint8_t> AtaEraseRequest(const AtaCommand48& command) {
  ATA_PASS_THROUGH_EX head{};
  head.Length = sizeof head;
  head.AtaFlags = command.command == kAtaCommandSanitize ? ATA_FLAGS_48BIT_COMMAND : 0;
  head.TimeOutValue = 60;
  const TaskFiles files = ToTaskFiles(command);
  head.PreviousTaskFile = files.previous;
  head.CurrentTaskFile = files.current;
  const auto bytes = LayoutBytes(head);
  return {bytes.begin(), bytes.end()};
}

// The drive's own erase reaches a drive only through the handle that holds
// the claim on it; the status question goes without.
TEST(SimMachine, TheDrivesOwnEraseChangesTheDriveOnlyUnderTheClaim) {
  const std::string zeros(1024, '0');  // 512 bytes
  const auto machine = LoadSimMachineFromJson(QByteArray::fromStdString(
      R"({"drives": [{"number": 0, "length": 1048576, "busType": 17, "nvmeControllerHex": ")" + zeros +
      R"(", "sanitize": {"methods": ["block"], "formatSecureErase": ["user-data"]}},
        {"number": 1, "length": 1048576, "identifyHex": ")" +
      zeros + R"(", "sanitize": {"methods": ["block"]}, "security": {}}]})"));
  const auto reinitialize = LayoutBytes(ReinitializeMediaRequest(StorageSanitizeMethodBlockErase, 60));
  struct Case {
    const char* what;
    uint32_t drive;
    uint32_t code;
    std::vector<uint8_t> input;
    bool question;
  } cases[] = {
      {"Format NVM", 0, IOCTL_STORAGE_PROTOCOL_COMMAND,
       ProtocolCommandBytes(FormatCommand(1, 0, kFormatSesUserData), 60), false},
      {"NVMe sanitize", 0, IOCTL_STORAGE_REINITIALIZE_MEDIA, {reinitialize.begin(), reinitialize.end()}, false},
      {"SANITIZE STATUS EXT", 1, IOCTL_ATA_PASS_THROUGH,
       AtaEraseRequest({kSanitizeStatusExt, 0, 0, 0x40, kAtaCommandSanitize}), true},
      {"SECURITY ERASE PREPARE", 1, IOCTL_ATA_PASS_THROUGH,
       AtaEraseRequest({0, 0, 0, 0x40, kAtaCommandSecurityErasePrepare}), false},
      {"SANITIZE BLOCK ERASE EXT", 1, IOCTL_ATA_PASS_THROUGH,
       AtaEraseRequest({kSanitizeBlockEraseExt, 0, kBlockEraseSignature, 0x40, kAtaCommandSanitize}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Handle h =
        machine->CreateFile(QStringLiteral("\\\\.\\PhysicalDrive%1").arg(c.drive), kGenericReadWrite, kShareNone);
    std::vector<uint8_t> out(c.input.size() + 512);
    uint32_t returned = 0;
    const auto send = [&] {
      return machine->DeviceIoControl(h, c.code, c.input.data(), static_cast<uint32_t>(c.input.size()), out.data(),
                                      static_cast<uint32_t>(out.size()), &returned);
    };
    const uint8_t before = machine->drives[c.drive].fillByte;
    EXPECT_EQ(send(), c.question);
    if (!c.question) {
      EXPECT_EQ(machine->GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(machine->drives[c.drive].fillByte, before) << "nothing erased";
    }
    ASSERT_TRUE(machine->DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned));
    EXPECT_TRUE(send()) << machine->GetLastError();
    machine->CloseHandle(h);
  }
  EXPECT_EQ(machine->drives[0].fillByte, 0) << "the format under the claim zeroed the drive";
}

TEST(SimMachine, VolumesLockAndUnlockWithTheirHandles) {
  SimMachine machine;
  machine.AddDrive(0, 1 << 20);
  machine.AddVolume("C:", 0, 1);
  machine.AddVolume("D:", 0, 2).lockError = ERROR_ACCESS_DENIED;

  char16_t strings[64];
  const uint32_t length = machine.GetLogicalDriveStrings(64, strings);
  EXPECT_EQ(std::u16string(strings, length), std::u16string(u"C:\\\0D:\\\0", 8));
  EXPECT_EQ(machine.GetLogicalDriveStrings(8, strings), 9u);  // too small: the length needed

  const Handle c = machine.CreateFile("\\\\.\\C:", kGenericRead, kShareReadWrite);
  uint32_t returned = 0;
  std::array<uint8_t, 1024> out{};
  ASSERT_TRUE(machine.DeviceIoControl(c, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, out.data(), 1024, &returned));
  EXPECT_EQ(ReadLayout<STORAGE_DEVICE_NUMBER>(out).PartitionNumber, 1u);
  ASSERT_TRUE(machine.DeviceIoControl(c, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned));
  const Handle d = machine.CreateFile("\\\\.\\D:", kGenericRead, kShareReadWrite);
  EXPECT_FALSE(machine.DeviceIoControl(d, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned));
  machine.CloseHandle(c);
  machine.CloseHandle(d);
  EXPECT_EQ(
      machine.events,
      QStringList({"open \\\\.\\C:", "lock C:", "open \\\\.\\D:", "unlock C:", "close \\\\.\\C:", "close \\\\.\\D:"}));
  EXPECT_FALSE(machine.volumes[0].locked);
}

TEST(SimFixture, LoadsDrivesVolumesSystemAndScriptedReplies) {
  const auto machine = LoadSimMachineFromJson(R"({
    "system": {"major": 10, "minor": 0, "build": 19045, "servicePack": "", "wow64": "absent", "setupLibrary": false},
    "drives": [{"number": 3, "length": 1048576, "bytesPerSector": 512, "busType": 7,
                "vendor": "", "product": "Stick", "serial": "A\u00e9\u0000B",
                "replies": {"0x2D1400": {"error": 1117}},
                "writeFaults": [{"begin": 0, "end": 512, "error": 21}]}],
    "volumes": [{"name": "E:", "drive": 3, "partition": 1, "lockError": 5}]
  })");
  ASSERT_EQ(machine->drives.size(), 1u);
  const SimDrive& drive = machine->drives[0];
  EXPECT_EQ(drive.number, 3u);
  EXPECT_EQ(drive.busType, 7);
  EXPECT_EQ(drive.serial, QByteArray("A\xE9\0B", 4));
  EXPECT_FALSE(drive.replies.at(IOCTL_STORAGE_QUERY_PROPERTY).ok);
  EXPECT_EQ(drive.writeFaults[0].error, 21u);
  EXPECT_EQ(machine->volumes[0].lockError, 5u);
  EXPECT_EQ(machine->version.majorVersion, 10u);
  EXPECT_EQ(machine->wow64, Wow64Answer::EntryPointAbsent);
  EXPECT_FALSE(machine->setupLibraryPresent);
  EXPECT_THROW(LoadSimMachineFromJson("{\"drives\": [{}]}"), FixtureError);
}

// A wrong value is refused with the drive and the key it sits under.
TEST(SimFixture, WrongValuesNameTheirDriveAndKey) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"drives": [{"number": 2, "replies": {"0x7C0zz": {"error": 1}}}]})", "drive 2, replies, key \"0x7C0zz\""},
      {R"({"drives": [{"number": 2, "replies": {"12": {"error": "x"}}}]})", "drive 2, reply 12, key \"error\""},
      {R"({"drives": [{"number": 1}, {"number": 5, "length": "big"}]})", "drive 5, key \"length\""},
      {R"({"drives": [{"length": 5}]})", "drive at 0, key \"number\""},
      // Numbers out of their key's range never wrap into another value.
      {R"({"drives": [{"number": 5, "length": 9223372036854775808}]})", "drive 5, key \"length\": out of range"},
      {R"({"drives": [{"number": 5, "length": 18446744073709551615}]})", "drive 5, key \"length\": out of range"},
      {R"({"drives": [{"number": 5, "length": 1e308}]})", "drive 5, key \"length\": out of range"},
      {R"({"drives": [{"number": 5, "length": 1.5}]})", "drive 5, key \"length\": not a whole number"},
      {R"({"drives": [{"number": 5, "length": -512}]})", "drive 5, key \"length\": a size in bytes"},
      {R"({"drives": [{"number": 5, "length": 9223372036854775807}]})", "drive 5, key \"length\": at most"},
      {R"({"drives": [{"number": 5, "length": 9223372036854710273}]})", "drive 5, key \"length\": at most"},
      {R"({"drives": [{"number": 4294967296}]})", "drive at 0, key \"number\": out of range"},
      {R"({"drives": [{"number": 5, "busType": 256}]})", "drive 5, key \"busType\": out of range"},
      {R"({"drives": [{"number": 5, "claimError": -1}]})", "drive 5, key \"claimError\": out of range"},
      {R"({"drives": [{"number": 5, "failingSeeks": [1e300]}]})", "drive 5, key \"failingSeeks\": out of range"},
      {R"({"drives": [{"number": 3, "vanishAfterWrites": -1}]})", "drive 3, key \"vanishAfterWrites\""},
      {R"({"drives": [{"number": 3, "lostWrites": [{"begin": 0}]}]})", "drive 3, lostWrites[0], key \"end\""},
      {R"({"drives": [{"number": 3, "writeFaults": {}}]})", "drive 3, key \"writeFaults\": not an array"},
      {R"({"drives": [{"number": 3, "holders": [{"part": "p1", "kind": "md"}]}]})",
       "drive 3, holders[0], key \"kind\": \"swap\", \"stacked\" or \"exclusive\""},
      {R"({"drives": [{"number": 3, "holders": [{"kind": "swap"}]}]})", "drive 3, holders[0], key \"part\""},
      {R"({"drives": [{"number": 4, "identifyHex": "00 01"}]})", "drive 4, key \"identifyHex\": holds 512 bytes"},
      {R"({"drives": [{"number": 4, "product": "\u0416"}]})", "drive 4, key \"product\""},
      {R"({"volumes": [{"name": "C:", "lockError": "x"}]})", "volume at 0, key \"lockError\""},
      {R"({"system": {"wow64": "maybe"}})", "system, key \"wow64\""},
      {R"({"drives": 7})", "machine, key \"drives\": not an array"},
  };
  for (const auto& c : cases) {
    try {
      LoadSimMachineFromJson(c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const FixtureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Nesting is refused with a message long before it could exhaust the stack.
TEST(SimFixture, DeepNestingIsRefused) {
  for (const int depth : {40, 1'000'000}) {
    const std::string text = R"({"drives": [{"number": 0, "x": )" + std::string(size_t(depth), '[') +
                             std::string(size_t(depth), ']') + "}]}";
    try {
      LoadSimMachineFromJson(QByteArray::fromStdString(text));
      ADD_FAILURE() << "accepted nesting " << depth;
    } catch (const FixtureError& e) {
      EXPECT_NE(std::string(e.what()).find("nested deeper than 32 levels"), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(LoadSimMachineFromJson(R"({"drives": [{"number": 0, "x": [[[[[[]]]]]]}]})"));
}

}  // namespace
}  // namespace bramlex::platform::sim
