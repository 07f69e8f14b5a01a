/*
 * Drives ProbeDevice against one simulated drive and checks the requests it sends, the facts it
 * derives and the debug lines it writes. The fixture opens the drive, probes it and closes it
 * again; tests shape the answers through the drive's fields, a fixed reply per control code, or a
 * handler that inspects the request. Refusals fall into three groups: geometry or length refused
 * with a code fails the probe, a refused device query with a code ends the program, and a refused
 * adapter query or a refusal with code 0 leads to default values.
 */
#include "discovery/probe.h"

#include <gtest/gtest.h>

#include "discovery/tests/test_text.h"

#include "common/testing/recording_views.h"
#include "discovery/session.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

using testing_text::U;

using platform::sim::IoctlReply;
using platform::sim::SimDrive;
using testing::LogHarness;

class ProbeTest : public ::testing::Test {
 protected:
  // The serial is stored as a drive reports it, with the characters of each pair exchanged: "BADC"
  // comes out as "ABCD". The returned reference lets a test change the drive before it is probed.
  SimDrive& Drive(int64_t length = 500107862016, uint32_t bytesPerSector = 512) {
    SimDrive& d = machine.AddDrive(0, length, bytesPerSector);
    d.vendor = "ATA";
    d.product = "ST3500418AS";
    d.revision = "CC38";
    d.serial = "BADC";
    return d;
  }
  // Opens and closes the handle itself, because ProbeDevice does neither. The status is returned
  // unchecked so that tests of failures can use it too.
  int64_t Probe(TIdentifyDeviceData& out) {
    const platform::Handle drive =
        machine.CreateFile("\\\\.\\PhysicalDrive0", platform::kGenericRead, platform::kShareReadWrite);
    EXPECT_NE(drive, platform::kInvalidHandle);
    const int64_t status = ProbeDevice(session, drive, out);
    machine.CloseHandle(drive);
    return status;
  }
  TIdentifyDeviceData ProbeOk() {
    TIdentifyDeviceData out;
    EXPECT_EQ(Probe(out), kProbeSucceeded);
    return out;
  }

  platform::sim::SimMachine machine;
  LogHarness h;
  testing::ThrowingErrorBoxes boxes;
  Session session{machine, h.logs, boxes};
};

TEST_F(ProbeTest, AsksGeometryLengthAdapterAndDeviceInThatOrder) {
  // With a device map present the version request is answered, so no SCSI inquiry follows as a
  // sixth request.
  Drive().ideDeviceMap = 0x01;
  ProbeOk();
  ASSERT_EQ(machine.requests.size(), 5u);  // the fifth asks for the slave position of the SATA drive
  EXPECT_EQ(machine.requests[0].code, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY);
  // The whole 512-byte buffer goes in as input, so the zeros show that it was cleared before the
  // call.
  EXPECT_EQ(machine.requests[0].input, std::vector<uint8_t>(512, 0));
  EXPECT_EQ(machine.requests[0].outSize, 512u);
  EXPECT_EQ(machine.requests[1].code, platform::IOCTL_DISK_GET_LENGTH_INFO);
  EXPECT_EQ(machine.requests[1].input, std::vector<uint8_t>(512, 0));  // zeroed again after the geometry
  for (size_t i : {2u, 3u}) {
    const auto& r = machine.requests[i];
    EXPECT_EQ(r.code, platform::IOCTL_STORAGE_QUERY_PROPERTY);
    // Property queries pass just the 12-byte query structure as input, while the answer still gets
    // the full 512-byte buffer.
    ASSERT_EQ(r.input.size(), 12u);
    const auto q = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(r.input);
    EXPECT_EQ(q.PropertyId, i == 2 ? platform::StorageAdapterProperty : platform::StorageDeviceProperty);
    EXPECT_EQ(q.QueryType, platform::PropertyStandardQuery);
    EXPECT_EQ(r.outSize, 512u);
  }
  EXPECT_EQ(machine.requests[4].code, platform::SMART_GET_VERSION);
  EXPECT_EQ(machine.OpenHandleCount(), 0);
}

TEST_F(ProbeTest, SectorsSectorSizeAndLargestTransfer) {
  // The sector count is length / sector size, and the transfer is the adapter's byte limit /
  // sector size: 65536 / 4096 = 16, while 131072 / 512 = 256 meets the cap of 250. A reported
  // sector size of 0 or 256 gives no sectors and falls back to 512 for the rest, hence 65536 / 512
  // = 128.
  struct Case {
    uint32_t bytesPerSector;
    int64_t length;
    uint32_t maxTransfer;
    int64_t lba, sectorSize, sectorsTransfer;
  } cases[] = {
      {512, 500107862016, 131072, 976773168, 512, 250},  // 256 is capped at 250
      {4096, 4000787030016, 65536, 976754646, 4096, 16},
      {0, 500107862016, 65536, 0, 512, 128},  // no sector size: counted in 512-byte sectors
      {256, 1000000, 65536, 0, 512, 128},
      {512, 0, 0, 0, 512, 0},
  };
  for (const auto& c : cases) {
    // Drive() adds number 0 again, so the drive of the previous case has to go first.
    machine.drives.clear();
    SimDrive& d = Drive(c.length, c.bytesPerSector);
    d.maxTransferLength = c.maxTransfer;
    const TIdentifyDeviceData r = ProbeOk();
    EXPECT_EQ(r.LBA, c.lba) << c.bytesPerSector << " " << c.length;
    EXPECT_EQ(r.SectorSize, c.sectorSize) << c.bytesPerSector;
    EXPECT_EQ(r.MaximumSectorsTransfer, c.sectorsTransfer) << c.maxTransfer << " " << c.bytesPerSector;
  }
}

TEST_F(ProbeTest, ModelFirmwareAndSerialTexts) {
  // Vendor and product are trimmed one by one and joined with a blank, which stays when one of
  // them is empty: " WDC WD5000AAKS", "Kingston ". If both are empty, a general name takes their
  // place; blank firmware becomes "0000" and a blank serial "000000". In the last row the trailing
  // code 1 is trimmed like a blank, and bytes above 127 keep their codes as characters.
  struct Case {
    QByteArray vendor, product, revision, serial;
    QString model, fw, sn;
  } cases[] = {
      {"ATA", "ST3500418AS", "CC38", "BADC", "ATA ST3500418AS", "CC38", "ABCD"},
      {"  ATA\t", "  ST3500418AS  ", " CC38 ", "BADC", "ATA ST3500418AS", "CC38", "ABCD"},
      {"", "WDC WD5000AAKS", "01.03B01", "ABC", " WDC WD5000AAKS", "01.03B01", U(u"BA\u0000C")},
      {"Kingston", "", "PMAP", "  ", "Kingston ", "PMAP", "000000"},
      {"", "", "    ", "", "Устройство хранения", "0000", "000000"},
      {"\xE9", "\xFF\x01", "", "\xE9\x41", U(u"\u00E9 \u00FF"), "0000", U(u"A\u00E9")},
  };
  for (const auto& c : cases) {
    machine.drives.clear();
    SimDrive& d = Drive();
    d.vendor = c.vendor;
    d.product = c.product;
    d.revision = c.revision;
    d.serial = c.serial;
    const TIdentifyDeviceData r = ProbeOk();
    EXPECT_EQ(r.Model, c.model) << c.product.toStdString();
    EXPECT_EQ(r.FW, c.fw) << c.revision.toStdString();
    EXPECT_EQ(r.SN, c.sn) << c.serial.toStdString();
  }
}

TEST_F(ProbeTest, FortyCharacterSerialIsDecodedAndLogged) {
  // Forty hexadecimal digits stand for twenty characters, themselves exchanged in pairs: 2D44
  // reads "-D" and ends as "D-", 4357 reads "CW" and ends as "WC". The blanks from the leading 20s
  // are trimmed away.
  Drive().serial = "2020202057202D44435756413231343336353837";
  h.logs.DebugMode = true;
  EXPECT_EQ(ProbeOk().SN, "WD-WCAV12345678");
  // The decoding writes its lines last, after the transfer size, so the end of the log shows that
  // both stages ran.
  const QStringList tail = h.view.debug.mid(h.view.debug.size() - 4);
  EXPECT_EQ(tail, QStringList({h.Stamped("MaxTransfer: 250"), h.Stamped("Выполнение WinXP SN trick..."),
                               h.Stamped("Этап 1..."), h.Stamped("Этап 2...")}));
}

TEST_F(ProbeTest, SlavePositionIsAskedOnlyOnAtaAndSataBuses) {
  // In the map, bits 1, 3 and 7 count as slaves here and bits 0 and 4 do not. The target id
  // matters only when the version request gets no answer; with neither available the drive counts
  // as a master.
  struct Case {
    uint8_t bus;
    std::optional<uint8_t> deviceMap, targetId;
    uint8_t slave;
  } cases[] = {
      {11, 0x01, std::nullopt, 0},  // primary master only
      {11, 0x02, std::nullopt, 1},
      {3, 0x08, std::nullopt, 1},
      {3, 0x80, 1, 1},
      {3, 0x10, 1, 0},           // the version answered: the inquiry is not asked
      {11, std::nullopt, 1, 1},  // an odd target is a slave
      {11, std::nullopt, 2, 0},
      {3, std::nullopt, std::nullopt, 0},
      {7, 0x02, 1, 0},  // USB: never asked
      {1, 0xFF, 1, 0},
  };
  for (const auto& c : cases) {
    machine.drives.clear();
    // Without this, version requests from earlier cases would spoil the check that other buses are
    // never asked.
    machine.requests.clear();
    SimDrive& d = Drive();
    d.busType = c.bus;
    d.ideDeviceMap = c.deviceMap;
    d.inquiryTargetId = c.targetId;
    const TIdentifyDeviceData r = ProbeOk();
    EXPECT_EQ(r.BusType, c.bus);
    EXPECT_EQ(r.IsIDESlave, c.slave) << int(c.bus) << " " << int(c.deviceMap.value_or(0)) << " "
                                     << int(c.targetId.value_or(0));
    if (c.bus != 3 && c.bus != 11) {
      EXPECT_TRUE(machine.RequestsWithCode(platform::SMART_GET_VERSION).empty());
    }
  }
}

TEST_F(ProbeTest, RefusedAdapterQueryGivesItsDefaults) {
  // Only the adapter query is refused.
  Drive().handler = [](const platform::sim::IoctlRequest& r) -> std::optional<IoctlReply> {
    const auto q = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(r.input);
    if (r.code == platform::IOCTL_STORAGE_QUERY_PROPERTY && q.PropertyId == platform::StorageAdapterProperty) {
      return IoctlReply::Fail(platform::ERROR_INVALID_FUNCTION);
    }
    return std::nullopt;
  };
  // The map names a slave, yet the expected answer is 0: without an adapter descriptor the bus is
  // not known to be ATA or SATA, so the question is not put.
  machine.drives[0].ideDeviceMap = 0x02;
  const TIdentifyDeviceData r = ProbeOk();
  EXPECT_EQ(r.BusType, 201);
  // The default matches a limit of 65536 bytes in 512-byte sectors.
  EXPECT_EQ(r.MaximumSectorsTransfer, 128);
  EXPECT_EQ(r.IsIDESlave, 0);
  EXPECT_EQ(r.Model, "ATA ST3500418AS");
}

TEST_F(ProbeTest, RefusalsWithAndWithoutAnErrorCode) {
  h.logs.DebugMode = true;
  struct Case {
    uint32_t code;
    IoctlReply reply;
    int64_t status;
    QStringList lastDebugLines;
  } cases[] = {
      {platform::IOCTL_DISK_GET_DRIVE_GEOMETRY,
       IoctlReply::Fail(platform::ERROR_NOT_READY),
       kProbeFailed,
       {h.Stamped("Получение геометрии...")}},
      {platform::IOCTL_DISK_GET_LENGTH_INFO,
       IoctlReply::Fail(platform::ERROR_ACCESS_DENIED),
       kProbeFailed,
       {h.Stamped("Получение длины диска..."), h.Stamped("Ошибка доступа к устройству: Отказано в доступе")}},
  };
  for (const auto& c : cases) {
    machine.drives.clear();
    h.view.debug.clear();
    Drive().replies[c.code] = c.reply;
    TIdentifyDeviceData untouched;
    // A marked model makes any write to the result visible, even one that stores default values.
    untouched.Model = "kept";
    TIdentifyDeviceData out = untouched;
    EXPECT_EQ(Probe(out), c.status);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(h.view.debug.mid(h.view.debug.size() - c.lastDebugLines.size()), c.lastDebugLines);
    // A refused length comes after three lines of the geometry step: its start, its completion and
    // the sector size. A refused geometry leaves its start line alone, without an error text.
    EXPECT_EQ(h.view.debug.size(), c.lastDebugLines.size() + (c.code == platform::IOCTL_DISK_GET_LENGTH_INFO ? 3 : 0));
  }
}

TEST_F(ProbeTest, GeometryAndLengthRefusedWithoutCodeCountAsAnsweredZeros) {
  h.logs.DebugMode = true;
  SimDrive& d = Drive();
  // A refusal with code 0 is taken for an answer, and the cleared buffer then reads as zeros. That
  // gives no sectors and the 512-byte fallback, while the log reports both steps as done.
  d.replies[platform::IOCTL_DISK_GET_DRIVE_GEOMETRY] = IoctlReply::Fail(0);
  d.replies[platform::IOCTL_DISK_GET_LENGTH_INFO] = IoctlReply::Fail(0);
  const TIdentifyDeviceData r = ProbeOk();
  EXPECT_EQ(r.LBA, 0);
  EXPECT_EQ(r.SectorSize, 512);
  EXPECT_EQ(h.view.debug.mid(0, 6), QStringList({h.Stamped("Получение геометрии..."), h.Stamped("Готово 0"),
                                                 h.Stamped("Размер сектора = 0"), h.Stamped("Получение длины диска..."),
                                                 h.Stamped("Готово 0"), h.Stamped("\"Длина\" носителя = 0")}));
}

TEST_F(ProbeTest, DeviceQueryRefusedWithACodeEndsTheProgram) {
  SimDrive& d = Drive();
  d.handler = [](const platform::sim::IoctlRequest& r) -> std::optional<IoctlReply> {
    const auto q = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(r.input);
    if (r.code == platform::IOCTL_STORAGE_QUERY_PROPERTY && q.PropertyId == platform::StorageDeviceProperty) {
      return IoctlReply::Fail(platform::ERROR_IO_DEVICE);
    }
    return std::nullopt;
  };
  TIdentifyDeviceData out;
  try {
    Probe(out);
    FAIL() << "the probe returned";
  } catch (const testing::ProgramEnded& e) {
    EXPECT_EQ(e.text, "Ошибка доступа к устройству: Запрос не был выполнен из-за ошибки ввода/вывода на устройстве");
    EXPECT_EQ(e.caption, "Error");
  }
  // The program ends before the facts gathered so far are handed over.
  EXPECT_EQ(out, TIdentifyDeviceData{});
}

TEST_F(ProbeTest, DeviceQueryRefusedWithoutCodeGivesTheEmptyTexts) {
  SimDrive& d = Drive();
  // Set so that the later false can only mean that the flag was not taken from the drive.
  d.removable = true;
  d.handler = [](const platform::sim::IoctlRequest& r) -> std::optional<IoctlReply> {
    const auto q = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(r.input);
    if (r.code == platform::IOCTL_STORAGE_QUERY_PROPERTY && q.PropertyId == platform::StorageDeviceProperty) {
      return IoctlReply::Fail(0);
    }
    return std::nullopt;
  };
  const TIdentifyDeviceData r = ProbeOk();
  EXPECT_EQ(r.Model, "Устройство хранения");
  EXPECT_EQ(r.FW, "0000");
  EXPECT_EQ(r.SN, "000000");
  EXPECT_FALSE(r.RemovableMedia);
  // The length was read before the device query, so the sector count survives its refusal.
  EXPECT_EQ(r.LBA, 976773168);
}

TEST_F(ProbeTest, HostileDescriptorsStayInsideTheBuffer) {
  // Sizes below the header, offsets past the buffer, strings without a
  // terminator and 0xFF filling: the probe reads what lies inside its 512 bytes.
  struct Case {
    // Size 0 or 16 leaves no room for a string, whatever the offsets say. With the largest Size
    // the buffer's end is the limit: offsets 512 and 600 yield nothing, 511 yields the one last
    // byte, and 500 yields the twelve bytes 500 to 511. The blank after those twelve is the joint
    // to an empty product.
    uint32_t size, vendor, product, revision, serial;
    uint8_t fill;
    QString model, fw, sn;
  } cases[] = {
      {0, 40, 44, 48, 52, 0xFF, "Устройство хранения", "0000", "000000"},
      {16, 4, 8, 12, 0, 0xFF, "Устройство хранения", "0000", "000000"},
      {0xFFFFFFFF, 600, 0xFFFFFFFF, 512, 511, 0xFF, "Устройство хранения", "0000", QString(QChar(0xFF))},
      {0xFFFFFFFF, 500, 0, 0, 0, 0xFF, QString(12, QChar(0xFF)) + " ", "0000", "000000"},
  };
  for (const auto& c : cases) {
    machine.drives.clear();
    SimDrive& d = Drive();
    d.handler = [c](const platform::sim::IoctlRequest& r) -> std::optional<IoctlReply> {
      const auto q = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(r.input);
      if (r.code != platform::IOCTL_STORAGE_QUERY_PROPERTY || q.PropertyId != platform::StorageDeviceProperty) {
        return std::nullopt;
      }
      // The filling comes first and the header is written over its start, so bytes after the
      // header hold no terminator when the fill is 0xFF.
      std::vector<uint8_t> bytes(512, c.fill);
      platform::STORAGE_DEVICE_DESCRIPTOR header{};
      header.Size = c.size;
      header.VendorIdOffset = c.vendor;
      header.ProductIdOffset = c.product;
      header.ProductRevisionOffset = c.revision;
      header.SerialNumberOffset = c.serial;
      platform::WriteLayout(std::span<uint8_t>(bytes), header);
      return IoctlReply{true, 0, bytes, std::nullopt};
    };
    const TIdentifyDeviceData r = ProbeOk();
    EXPECT_EQ(r.Model, c.model) << c.size << " " << c.vendor;
    EXPECT_EQ(r.FW, c.fw) << c.size << " " << c.revision;
    EXPECT_EQ(r.SN, c.sn) << c.size << " " << c.serial;
  }
}

}  // namespace
}  // namespace bramlex::discovery
