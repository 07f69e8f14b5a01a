/*
 * Builds a made-up sysfs tree and checks what SysfsBlock and DescribeDisk read from it: the disk
 * list and its order, bus types, partitions, identity strings and temperatures. The fixture fills
 * the tree before each test; a test then adds or overwrites its own entries and opens a SysfsBlock
 * on the tree's root. Identity strings are checked through the serialized device descriptor, so
 * its header and offsets are tested along with them.
 */
#include "platform/linux/sysfs_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/sysmacros.h>

#include "platform/linux/disk_description.h"
#include "platform/linux/testing/fake_sysfs.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {
namespace {

using testing::FakeSysfs;

// Relative to the tree's root and ending in a slash, so device paths are appended directly and an
// absolute path needs the root and a slash in front.
const QString kPci = QStringLiteral("devices/pci0000:00/");

// A machine with a disk of every kind the backend tells apart.
class MachineTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // SATA behind AHCI, and its IDENTIFY copy.
    t.Disk("sda", 8, 0, kPci + "0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0");
    t.File("class/scsi_host/host0/proc_name", "ahci\n");
    t.File("block/sda/device/vendor", "ATA     \n");
    // Sixteen characters, the width of the SCSI inquiry product field, so the model is cut short
    // here. That lets the identity tests tell this text from the full model name.
    t.File("block/sda/device/model", "WDC WD5000AAKS-0\n");
    t.File("block/sda/device/rev", "1A01\n");
    // The last two numbers are start and length in 512-byte sectors. sda2 follows directly: 2048 +
    // 1024000 = 1026048.
    t.Partition("sda", "sda1", 1, 8, 1, 2048, 1024000);
    t.Partition("sda", "sda2", 2, 8, 2, 1026048, 2048000);
    // PATA slave on an IDE controller.
    t.Disk("sdb", 8, 16, kPci + "0000:00:01.1/ata3/host2/target2:0:1/2:0:1:0");
    // Both sda and sdb sit below an ataN node; the driver name differs, ahci there and ata_piix
    // here, and the expected buses are SATA and ATA.
    t.File("class/scsi_host/host2/proc_name", "ata_piix\n");
    t.File("class/ata_link/link3/sata_spd", "<unknown>\n");
    // USB stick with a unit serial in VPD page 0x80.
    t.Disk("sdc", 8, 32, kPci + "0000:00:14.0/usb1/1-1/1-1:1.0/host4/target4:0:0/4:0:0:0");
    t.File("block/sdc/device/vendor", "SanDisk \n");
    t.File("block/sdc/device/model", "Cruzer Blade    \n");
    t.File("block/sdc/device/rev", "1.00\n");
    // Four header bytes, with page code 0x80 and length 0x0b, then 11 characters of serial: 15 in
    // all. The size is passed because the leading zero byte would otherwise end the string, and
    // the literal is split so that \x0b does not swallow the hex digits "4C53" after it.
    t.File("block/sdc/device/vpd_pg80", QByteArray("\x00\x80\x00\x0b"
                                                   "4C530001230",
                                                   15));
    t.File("block/sdc/removable", "1\n");
    // SAS, and SCSI behind virtio.
    t.Disk("sdd", 8, 48, kPci + "0000:03:00.0/host5/port-5:0/end_device-5:0/target5:0:0/5:0:0:0");
    // The file is empty; writing it makes class/sas_host/host5 exist.
    t.File("class/sas_host/host5/device_dummy", "");
    t.Disk("sde", 8, 64, kPci + "0000:00:05.0/virtio2/host6/target6:0:0/6:0:0:0");
    // NVMe, virtio, loop and memory cards.
    t.Disk("nvme0n1", 259, 0, kPci + "0000:02:00.0/nvme/nvme0");
    t.File("block/nvme0n1/device/model", "Samsung SSD 970 EVO Plus 1TB            \n");
    t.File("block/nvme0n1/device/serial", "S4EWNX0N123456      \n");
    t.File("block/nvme0n1/device/firmware_rev", "2B2QEXM7\n");
    t.Disk("vda", 254, 0, kPci + "0000:00:04.0/virtio1");
    t.File("block/vda/serial", "QM00001\n");
    t.Loop("loop0", 0);
    t.Disk("mmcblk0", 179, 0, kPci + "0000:00:1e.6/mmc_host/mmc0/mmc0:0001");
    t.File("block/mmcblk0/device/type", "SD\n");
    t.Disk("mmcblk1", 179, 8, kPci + "0000:00:1e.7/mmc_host/mmc1/mmc1:0001");
    // The two cards have the same form of device path, so this type text is what separates MMC
    // from SD.
    t.File("block/mmcblk1/device/type", "MMC\n");
  }
  FakeSysfs t;
};

TEST(NaturalDiskOrder, OrdersNamesAsPeopleCountThem) {
  QStringList names = {"sdaa", "loop10",  "nvme1n1", "sdb",     "xvda", "sdz",     "loop2",
                       "vda",  "nvme0n1", "hda",     "mmcblk0", "sda",  "nvme0n2", "nvme10n1"};
  // Families come in a fixed order that is not alphabetical: nvme before vda, and loop last.
  // Within a family, shorter letter suffixes come first (sdz before sdaa) and numbers compare by
  // value (loop2 before loop10).
  std::sort(names.begin(), names.end(), NaturalDiskLess);
  EXPECT_EQ(names, QStringList({"hda", "sda", "sdb", "sdz", "sdaa", "nvme0n1", "nvme0n2", "nvme1n1", "nvme10n1", "vda",
                                "xvda", "mmcblk0", "loop2", "loop10"}));
}

TEST_F(MachineTree, ListsWholeDisksOnlyInNaturalOrder) {
  t.Disk("sdz", 65, 144, kPci + "z/host9/target9:0:0/9:0:0:0");
  t.Disk("sdaa", 65, 160, kPci + "aa/host9/target9:0:1/9:0:1:0");
  // An NVMe node marked hidden must stay out of the list, although it shares its controller path
  // with nvme0n1.
  t.Disk("nvme0c0n1", 259, 5, kPci + "0000:02:00.0/nvme/nvme0");
  t.File("block/nvme0c0n1/hidden", "1\n");
  t.Disk("loop1", 7, 1);  // no backing file: not attached
  t.Loop("loop10", 10);
  t.Loop("loop11", 11);  // a read-only image, as packages are mounted from
  t.File("block/loop11/ro", "1\n");
  t.Loop("loop12", 12);  // over something that is no regular file
  t.File("block/loop12/loop/backing_file", "/dev/null\n");
  t.Loop("loop13", 13);  // over a file that is gone
  t.File("block/loop13/loop/backing_file", "/nonexistent/image (deleted)\n");
  int minor = 0;
  // The counter gives these devices distinct numbers under the one major.
  for (const char* other : {"ram0", "zram0", "dm-0", "md0", "sr0", "mmcblk0boot0", "nbd0"}) t.Disk(other, 1, minor++);
  const SysfsBlock sysfs(t.Root());
  // Of the loop devices, loop0 and loop10 remain; loop1 and loop11 to loop13 each fail one
  // condition.
  EXPECT_EQ(sysfs.DiskNames(), QStringList({"sda", "sdb", "sdc", "sdd", "sde", "sdz", "sdaa", "nvme0n1", "vda",
                                            "mmcblk0", "mmcblk1", "loop0", "loop10"}));
}

TEST_F(MachineTree, TellsEachDisksBusTheWayItIsAttached) {
  const SysfsBlock sysfs(t.Root());
  // The nearest transport decides: sde is a SCSI disk behind virtio and counts as SCSI, while vda
  // sits directly on virtio and counts as virtual.
  const std::pair<const char*, uint8_t> cases[] = {
      {"sda", BusTypeSata},   {"sdb", BusTypeAta},      {"sdc", BusTypeUsb},     {"sdd", BusTypeSas},
      {"sde", BusTypeScsi},   {"nvme0n1", BusTypeNvme}, {"vda", BusTypeVirtual}, {"loop0", BusTypeFileBackedVirtual},
      {"mmcblk0", BusTypeSd}, {"mmcblk1", BusTypeMmc},
  };
  for (const auto& [name, bus] : cases) EXPECT_EQ(sysfs.BusType(name), bus) << name;
  EXPECT_TRUE(sysfs.IsLibata("sda"));
  EXPECT_TRUE(sysfs.IsLibata("sdb"));
  EXPECT_FALSE(sysfs.IsLibata("sdc"));
  EXPECT_FALSE(sysfs.IsScsiDisk("nvme0n1"));
  ASSERT_TRUE(sysfs.ScsiAddressOf("sdb"));
  // The address reads host:channel:target:lun, so 2:0:1:0 gives target 1, the slave.
  EXPECT_EQ(sysfs.ScsiAddressOf("sdb")->target, 1);
  EXPECT_EQ(sysfs.MaxTransferBytes("sda"), 32767u * 1024);
}

TEST_F(MachineTree, PartitionsAndTheirDisks) {
  const SysfsBlock sysfs(t.Root());
  EXPECT_EQ(sysfs.WholeDiskOf("sda2"), "sda");
  EXPECT_EQ(sysfs.WholeDiskOf("sda"), "sda");
  EXPECT_EQ(sysfs.PartitionNumber("sda2"), 2u);
  // Zero means that the name is a whole disk, not a partition.
  EXPECT_EQ(sysfs.PartitionNumber("sda"), 0u);
  EXPECT_EQ(sysfs.NameOfDevice(makedev(8, 2)), "sda2");
  EXPECT_EQ(sysfs.DeviceOfName("sda1"), makedev(8, 1));
  EXPECT_FALSE(sysfs.NameOfDevice(makedev(8, 7)));
  const auto parts = sysfs.Partitions("sda");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "sda1");
  // Sectors become bytes: 2048 * 512 = 1048576.
  EXPECT_EQ(parts[0].startByte, 2048 * 512);
  EXPECT_EQ(parts[1].lengthBytes, 2048000LL * 512);
}

// Produces IDENTIFY data as sysfs prints it: 256 words of four hex digits, eight to a line.
// Serial, firmware and model go to words 10, 23 and 27; the rest stay zero.
QByteArray IdentifyText(const QByteArray& serial, const QByteArray& firmware, const QByteArray& model) {
  std::array<uint16_t, 256> words{};
  auto put = [&](int first, int count, const QByteArray& text) {
    // Padding goes in front, so a 15-character serial in its 20-byte field starts with five spaces
    // that the reader has to strip.
    const QByteArray padded = text.rightJustified(count * 2, ' ');
    for (int i = 0; i < count; ++i) {
      // The first character of a pair takes the high byte, so "WD" becomes 0x5744. The uint8_t
      // casts keep a negative char from spreading its sign bits over the word.
      words[static_cast<size_t>(first + i)] =
          static_cast<uint16_t>((uint8_t(padded[2 * i]) << 8) | uint8_t(padded[2 * i + 1]));
    }
  };
  put(10, 10, serial);
  put(23, 4, firmware);
  put(27, 20, model);
  QByteArray text;
  for (size_t i = 0; i < words.size(); ++i)
    text += QByteArray::number(words[i], 16).rightJustified(4, '0') + ((i + 1) % 8 ? " " : "\n");
  return text;
}

// Holds copies, since the descriptor bytes they are read from are gone once Described returns.
struct Strings {
  QByteArray vendor, product, revision, serial;
};

// Serializes the description and reads the strings back through the header's offsets. No fallback
// identity is passed, so the strings come from the tree alone.
Strings Described(const SysfsBlock& sysfs, const QString& disk) {
  const DiskDescription d = DescribeDisk(sysfs, disk, std::nullopt);
  const std::vector<uint8_t> bytes = DeviceDescriptorBytes(d);
  const auto header = ReadLayout<STORAGE_DEVICE_DESCRIPTOR>(bytes);
  EXPECT_EQ(header.Size, bytes.size());
  EXPECT_EQ(header.BusType, d.busType);
  // Offset 0 marks an absent string and is returned as empty; otherwise the text runs to its
  // terminating zero.
  auto at = [&](uint32_t offset) {
    return offset == 0 ? QByteArray() : QByteArray(reinterpret_cast<const char*>(bytes.data() + offset));
  };
  return {at(header.VendorIdOffset), at(header.ProductIdOffset), at(header.ProductRevisionOffset),
          at(header.SerialNumberOffset)};
}

TEST_F(MachineTree, LibataDisksReportTheirWholeIdentityFromIdentifyData) {
  t.File("class/ata_device/dev1.0/id", IdentifyText("WD-WCAV12345678", "01.01A01", "WDC WD5000AAKS-00V1A0"));
  // sdb is target 1 below ata3, hence dev3.1; sda is target 0 below ata1, hence dev1.0.
  t.File("class/ata_device/dev3.1/id", IdentifyText("QM00002", "2.5+", "QEMU HARDDISK"));
  const SysfsBlock sysfs(t.Root());
  const Strings sata = Described(sysfs, "sda");
  // The inquiry vendor "ATA" must not show up once IDENTIFY data supplies the identity.
  EXPECT_EQ(sata.vendor, "");
  EXPECT_EQ(sata.product, "WDC WD5000AAKS-00V1A0");
  EXPECT_EQ(sata.revision, "01.01A01");
  EXPECT_EQ(sata.serial, "DWW-AC1V325476 8");  // raw word order, padded to even length
  const Strings pataSlave = Described(sysfs, "sdb");
  EXPECT_EQ(pataSlave.product, "QEMU HARDDISK");
  EXPECT_EQ(pataSlave.serial, "MQ0000 2");
}

TEST_F(MachineTree, OtherBusesReportWhatSysfsHolds) {
  const SysfsBlock sysfs(t.Root());
  const Strings usb = Described(sysfs, "sdc");
  EXPECT_EQ(usb.vendor, "SanDisk");
  EXPECT_EQ(usb.product, "Cruzer Blade");
  EXPECT_EQ(usb.revision, "1.00");
  EXPECT_EQ(usb.serial, "C435001032 0");  // 4C530001230 padded and pair-swapped
  EXPECT_TRUE(DescribeDisk(sysfs, "sdc", std::nullopt).removable);

  const Strings nvme = Described(sysfs, "nvme0n1");
  EXPECT_EQ(nvme.product, "Samsung SSD 970 EVO Plus 1TB");
  EXPECT_EQ(nvme.revision, "2B2QEXM7");
  // Fourteen characters are already even, so pairs are swapped without padding: "S4EW" becomes
  // "4SWE".
  EXPECT_EQ(nvme.serial, "4SWEXNN0214365");

  EXPECT_EQ(Described(sysfs, "vda").serial, "MQ0000 1");
  const Strings loop = Described(sysfs, "loop0");
  EXPECT_EQ(loop.product, "");
  EXPECT_EQ(loop.serial, "");

  // Without libata's copy of IDENTIFY, the kernel's drive id block stands in.
  const DiskDescription fromDriveId =
      DescribeDisk(sysfs, "sda", AtaIdentityStrings{"WDC WD5000AAKS-00V1A0", "01.01A01", "WD-WCAV1234"});
  // This tree has no ata_device id file, so the passed strings are used, ahead of the shortened
  // inquiry model.
  EXPECT_EQ(fromDriveId.product, "WDC WD5000AAKS-00V1A0");
  EXPECT_EQ(fromDriveId.serial, "DWW-AC1V32 4");
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend

namespace bramlex::platform::linuxbackend {
namespace {

// The kernel's temperature sensors: drivetemp under a SATA disk's SCSI device,
// an NVMe controller's own under the namespace's device (or, with older
// kernels, under the controller's PCI device); millidegrees to whole degrees.
TEST_F(MachineTree, TheKernelsDriveSensorGivesWholeDegrees) {
  t.File("block/sda/device/hwmon/hwmon3/name", "drivetemp\n");
  t.File("block/sda/device/hwmon/hwmon3/temp1_input", "41500\n");
  t.File("block/nvme0n1/device/hwmon/hwmon1/temp1_input", "38499\n");
  t.File(kPci + "0000:00:04.0/hwmon/hwmon2/temp1_input", "-1500\n");  // vda: the older place
  // vda's sensor is placed under the PCI device and is reached through this link.
  t.Link("block/vda/device/device", t.Root() + "/" + kPci + "0000:00:04.0");
  t.File("block/sdb/device/hwmon/hwmon4/temp1_input", "not a number\n");
  const SysfsBlock sysfs(t.Root());
  // Halves round away from zero: 41500 gives 42 and -1500 gives -2, while 38499 stays at 38.
  EXPECT_EQ(sysfs.SensorCelsius("sda"), 42);
  EXPECT_EQ(sysfs.SensorCelsius("nvme0n1"), 38);
  EXPECT_EQ(sysfs.SensorCelsius("vda"), -2);
  // Unreadable text and a missing sensor both give no value, not zero degrees.
  EXPECT_EQ(sysfs.SensorCelsius("sdb"), std::nullopt);
  EXPECT_EQ(sysfs.SensorCelsius("loop0"), std::nullopt);
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
