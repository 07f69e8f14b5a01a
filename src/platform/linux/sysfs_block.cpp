/*
 * Answers questions about block devices by reading small attribute files and resolving symbolic
 * links below a sysfs root given to the constructor. Paths are built relative to that root, and
 * most lookups go through Read, ReadRaw or Exists. Nothing is cached, so two calls can see
 * different states of the machine. An attribute that cannot be read comes back as empty text,
 * which the callers turn into zero, false or nullopt. The one write is the rescan request.
 */
#include "platform/linux/sysfs_block.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {
namespace {

// A kind's position is its sort rank: hd disks come first, loop devices last. Names of no listed
// kind rank -1 and so sort ahead of them all.
const QStringList kKinds = {QStringLiteral("hd"),  QStringLiteral("sd"),  QStringLiteral("nvme"),
                            QStringLiteral("vd"),  QStringLiteral("xvd"), QStringLiteral("mmcblk"),
                            QStringLiteral("loop")};

int KindRank(const QString& name) {
  // The longest kind that prefixes the name ("xvda" is xvd, not vd).
  int best = -1;
  for (int i = 0; i < kKinds.size(); ++i) {
    if (name.startsWith(kKinds[i]) && (best < 0 || kKinds[i].size() > kKinds[best].size())) best = i;
  }
  return best;
}

// Runs of letters and of digits.
QStringList Runs(const QString& text) {
  // "0n12" gives "0", "n", "12". A run is never empty, which is why back().back() here and x[0] in
  // NaturalDiskLess need no check.
  QStringList runs;
  for (const QChar c : text) {
    if (!runs.isEmpty() && runs.back().back().isDigit() == c.isDigit()) {
      runs.back().append(c);
    } else {
      runs.append(QString(c));
    }
  }
  return runs;
}

// nullopt keeps empty or non-numeric text apart from a real 0.
std::optional<int> ParseInt(const QByteArray& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

// Orders by kind first, then compares the rest of the names run by run, digits as numbers. For
// nvme0n2 and nvme0n10 the runs are 0, n, 2 and 0, n, 10, so nvme0n2 comes first, where a plain
// text comparison would put it last.
bool NaturalDiskLess(const QString& a, const QString& b) {
  const int ka = KindRank(a), kb = KindRank(b);
  if (ka != kb) return ka < kb;
  const QString ra = ka >= 0 ? a.mid(kKinds[ka].size()) : a;
  const QString rb = kb >= 0 ? b.mid(kKinds[kb].size()) : b;
  const QStringList pa = Runs(ra), pb = Runs(rb);
  for (int i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    const QString& x = pa[i];
    const QString& y = pb[i];
    const bool dx = x[0].isDigit(), dy = y[0].isDigit();
    if (dx != dy) return dx;
    if (dx) {
      const qulonglong nx = x.toULongLong(), ny = y.toULongLong();
      if (nx != ny) return nx < ny;
    } else if (x.size() != y.size()) {
      return x.size() < y.size();  // sdz before sdaa
    }
    // Numbers of equal value can still differ as text, such as 1 and 01; comparing the text gives
    // them a fixed order too.
    if (x != y) return x < y;
  }
  // With all shared runs equal the shorter name goes first: nvme0n1 before nvme0n1p1.
  return pa.size() < pb.size();
}

SysfsBlock::SysfsBlock(QString root) : root_(std::move(root)) {}

// Left untrimmed for binary attributes such as VPD pages, where a byte that looks like white space
// at either end is data.
QByteArray SysfsBlock::ReadRaw(const QString& relative) const {
  QFile file(root_ + QLatin1Char('/') + relative);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// sysfs text usually ends in a newline; without it values compare directly with literals such as
// "1".
QByteArray SysfsBlock::Read(const QString& relative) const { return ReadRaw(relative).trimmed(); }

// Asks the kernel to look at the disk again, for instance after its capacity has changed. False
// when the attribute is absent or cannot be opened for writing.
bool SysfsBlock::RescanScsiDisk(const QString& disk) const {
  QFile file(root_ + QStringLiteral("/block/") + disk + QStringLiteral("/device/rescan"));
  return file.open(QIODevice::WriteOnly) && file.write("1") == 1;
}

bool SysfsBlock::Exists(const QString& relative) const {
  return QFileInfo::exists(root_ + QLatin1Char('/') + relative);
}

bool SysfsBlock::IsListableDisk(const QString& name) const {
  // Anchored at both ends, so only whole disks match: sda1, nvme0n1p1 and mmcblk0boot0 are turned
  // away.
  static const QRegularExpression pattern(
      QStringLiteral("^(sd[a-z]+|hd[a-z]+|vd[a-z]+|xvd[a-z]+|nvme\\d+n\\d+|mmcblk\\d+|loop\\d+)$"));
  if (!pattern.match(name).hasMatch()) return false;
  // A hidden block device has no node under /dev to open. Where the attribute is missing, the
  // empty text counts as not hidden.
  if (Read(QStringLiteral("block/%1/hidden").arg(name)) == "1") return false;
  // A loop device is a disk to wipe only over a file that can be written
  // (not a read-only image such as a squashfs package, not another disk).
  if (IsLoop(name)) return LoopBound(name) && !ReadOnly(name) && LoopOverWritableFile(name);
  if (IsOptical(name)) return false;
  return true;
}

QStringList SysfsBlock::DiskNames() const {
  QStringList names;
  const QDir dir(root_ + QStringLiteral("/block"));
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    if (IsListableDisk(name)) names.append(name);
  }
  std::sort(names.begin(), names.end(), NaturalDiskLess);
  return names;
}

std::optional<QString> SysfsBlock::NameOfDevice(dev_t dev) const {
  // For device 8:1 this is dev/block/8:1, a link to the device's directory, whose last component
  // is the kernel name (sda1). A number without a link resolves to an empty path and gives
  // nullopt.
  const QString link = QStringLiteral("%1/dev/block/%2:%3").arg(root_).arg(major(dev)).arg(minor(dev));
  const QString target = QFileInfo(link).canonicalFilePath();
  if (target.isEmpty()) return std::nullopt;
  return QFileInfo(target).fileName();
}

// The attribute reads "major:minor": "8:16" is split at the colon into 8 and 16.
std::optional<dev_t> SysfsBlock::DeviceOfName(const QString& name) const {
  const QByteArray text = Read(QStringLiteral("class/block/%1/dev").arg(name));
  const qsizetype colon = text.indexOf(':');
  if (colon < 0) return std::nullopt;
  const auto maj = ParseInt(text.left(colon));
  const auto min = ParseInt(text.mid(colon + 1));
  if (!maj || !min) return std::nullopt;
  return makedev(static_cast<unsigned>(*maj), static_cast<unsigned>(*min));
}

// A partition's directory lies inside its disk's, so the parent of .../block/sda/sda1 names the
// disk, sda. A name without a partition attribute, whether a whole disk or an unknown one, is
// returned unchanged.
QString SysfsBlock::WholeDiskOf(const QString& name) const {
  if (!Exists(QStringLiteral("class/block/%1/partition").arg(name))) return name;
  const QString path = QFileInfo(root_ + QStringLiteral("/class/block/") + name).canonicalFilePath();
  return QFileInfo(QFileInfo(path).path()).fileName();
}

// 0 stands for "not a partition", since the kernel numbers partitions from 1.
uint32_t SysfsBlock::PartitionNumber(const QString& name) const {
  return static_cast<uint32_t>(ParseInt(Read(QStringLiteral("class/block/%1/partition").arg(name))).value_or(0));
}

bool SysfsBlock::IsOptical(const QString& name) const {
  if (name.startsWith(QLatin1String("sr"))) return true;
  // SCSI peripheral type 5: CD/DVD.
  return Read(QStringLiteral("class/block/%1/device/type").arg(name)) == "5";
}

std::vector<PartitionExtent> SysfsBlock::Partitions(const QString& disk) const {
  std::vector<PartitionExtent> parts;
  const QDir dir(root_ + QStringLiteral("/block/") + disk);
  for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString base = QStringLiteral("block/%1/%2/").arg(disk, entry);
    // The disk's directory also holds folders such as queue and holders; only partitions carry
    // this attribute.
    if (!Exists(base + QStringLiteral("partition"))) continue;
    PartitionExtent part;
    part.name = entry;
    part.number = static_cast<uint32_t>(ParseInt(Read(base + QStringLiteral("partition"))).value_or(0));
    // sysfs counts partitions in 512-byte units whatever the sector size.
    part.startByte = Read(base + QStringLiteral("start")).toLongLong() * 512;
    // The length uses the same unit: a size of 2048 is 1048576 bytes, even on a disk with
    // 4096-byte sectors.
    part.lengthBytes = Read(base + QStringLiteral("size")).toLongLong() * 512;
    part.dev = DeviceOfName(entry).value_or(0);
    parts.push_back(part);
  }
  // The listing comes by name, which puts sda10 before sda2, and partition numbers need not follow
  // the layout; the result is in order of position on the disk.
  std::sort(parts.begin(), parts.end(),
            [](const PartitionExtent& a, const PartitionExtent& b) { return a.startByte < b.startByte; });
  return parts;
}

// The fully resolved path, empty when there is no such link. Its components show what the disk
// hangs on, and the bus checks search it for parts such as "/usb" and "/ata3/".
QString SysfsBlock::DeviceLink(const QString& disk) const {
  return QFileInfo(root_ + QStringLiteral("/block/%1/device").arg(disk)).canonicalFilePath();
}

// A SCSI device's directory is named host:channel:target:lun, so 2:0:1:0 gives host 2, channel 0,
// target 1 and LUN 0. Other devices' directories do not fit the pattern and give nullopt, which
// IsScsiDisk relies on.
std::optional<ScsiAddress> SysfsBlock::ScsiAddressOf(const QString& disk) const {
  static const QRegularExpression pattern(QStringLiteral("^(\\d+):(\\d+):(\\d+):(\\d+)$"));
  const auto match = pattern.match(QFileInfo(DeviceLink(disk)).fileName());
  if (!match.hasMatch()) return std::nullopt;
  return ScsiAddress{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                     match.captured(4).toInt()};
}

bool SysfsBlock::IsScsiDisk(const QString& disk) const {
  return disk.startsWith(QLatin1String("sd")) && ScsiAddressOf(disk).has_value();
}

// libata puts its port into the device path as a directory of its own, as in
// .../ata3/host2/target2:0:0/2:0:0:0.
bool SysfsBlock::IsLibata(const QString& disk) const {
  static const QRegularExpression ataPort(QStringLiteral("/ata\\d+/"));
  return IsScsiDisk(disk) && ataPort.match(DeviceLink(disk)).hasMatch();
}

QByteArray SysfsBlock::LibataIdentifyText(const QString& disk) const {
  static const QRegularExpression ataPort(QStringLiteral("/ata(\\d+)/"));
  const auto port = ataPort.match(DeviceLink(disk));
  const auto address = ScsiAddressOf(disk);
  if (!port.hasMatch() || !address) return {};
  // Without a port multiplier the channel is 0 and the target is the device
  // number on the link; behind one the channel is the multiplier port.
  const QString n = port.captured(1);
  // On port 3, channel 0 with target 1 gives dev3.1, while channel 2 gives dev3.2.0.
  const QString name = address->channel == 0 ? QStringLiteral("dev%1.%2").arg(n).arg(address->target)
                                             : QStringLiteral("dev%1.%2.0").arg(n).arg(address->channel);
  return ReadRaw(QStringLiteral("class/ata_device/%1/id").arg(name));
}

// The name settles every kind except sd, which many transports share. For those the resolved path
// and the host's class directories are tried in turn and the first match wins; plain SCSI is what
// remains when none fits.
uint8_t SysfsBlock::BusType(const QString& disk) const {
  if (IsLoop(disk)) return BusTypeFileBackedVirtual;
  if (disk.startsWith(QLatin1String("nvme"))) return BusTypeNvme;
  if (disk.startsWith(QLatin1String("vd")) || disk.startsWith(QLatin1String("xvd"))) return BusTypeVirtual;
  if (disk.startsWith(QLatin1String("mmcblk"))) {
    // Any other type, an unreadable one included, counts as SD.
    return Read(QStringLiteral("block/%1/device/type").arg(disk)) == "MMC" ? BusTypeMmc : BusTypeSd;
  }
  if (disk.startsWith(QLatin1String("hd"))) return BusTypeAta;
  const QString path = DeviceLink(disk);
  const auto address = ScsiAddressOf(disk);
  if (path.isEmpty() || !address) return BusTypeUnknown;
  const QString host = QStringLiteral("host%1").arg(address->host);
  if (path.contains(QLatin1String("/usb"))) return BusTypeUsb;
  if (Exists(QStringLiteral("class/sas_host/") + host) ||
      Exists(QStringLiteral("block/%1/device/sas_address").arg(disk))) {
    return BusTypeSas;
  }
  if (Exists(QStringLiteral("block/%1/device/ieee1394_id").arg(disk))) return BusType1394;
  if (Exists(QStringLiteral("class/iscsi_host/") + host)) return BusTypeiScsi;
  if (Exists(QStringLiteral("class/fc_host/") + host)) return BusTypeFibre;
  static const QRegularExpression ataPort(QStringLiteral("/ata(\\d+)/"));
  const auto port = ataPort.match(path);
  if (port.hasMatch()) {
    // Parallel and serial ATA disks both sit on an ataN port. The driver name settles the common
    // cases; otherwise a link speed such as "6.0 Gbps" shows SATA, and a missing or unknown speed
    // means ATA.
    const QByteArray driver = Read(QStringLiteral("class/scsi_host/%1/proc_name").arg(host));
    if (driver.startsWith("ahci") || driver.startsWith("sata")) return BusTypeSata;
    const QByteArray speed = Read(QStringLiteral("class/ata_link/link%1/sata_spd").arg(port.captured(1)));
    return speed.contains("Gbps") ? BusTypeSata : BusTypeAta;
  }
  return BusTypeScsi;
}

// Each kind of disk keeps its strings under different attributes. Fields without a source stay
// empty, as all of them do for loop and hd disks.
DeviceStrings SysfsBlock::Strings(const QString& disk) const {
  DeviceStrings s;
  const QString dev = QStringLiteral("block/%1/device/").arg(disk);
  if (disk.startsWith(QLatin1String("sd"))) {
    s.vendor = Read(dev + QStringLiteral("vendor"));
    s.product = Read(dev + QStringLiteral("model"));
    s.revision = Read(dev + QStringLiteral("rev"));
    // VPD page 0x80: a four-byte header, then the unit serial number.
    const QByteArray page = ReadRaw(dev + QStringLiteral("vpd_pg80"));
    if (page.size() > 4) {
      // The page length is big-endian: bytes 00 14 mean 20 characters from offset 4. If it claims
      // more than was read, mid() stops at the end of the page.
      const int length = (static_cast<uint8_t>(page[2]) << 8) | static_cast<uint8_t>(page[3]);
      s.serial = page.mid(4, length).trimmed();
    }
  } else if (disk.startsWith(QLatin1String("nvme"))) {
    s.product = Read(dev + QStringLiteral("model"));
    s.revision = Read(dev + QStringLiteral("firmware_rev"));
    s.serial = Read(dev + QStringLiteral("serial"));
  } else if (disk.startsWith(QLatin1String("vd")) || disk.startsWith(QLatin1String("xvd"))) {
    s.serial = Read(QStringLiteral("block/%1/serial").arg(disk));
  } else if (disk.startsWith(QLatin1String("mmcblk"))) {
    s.product = Read(dev + QStringLiteral("name"));
    s.revision = Read(dev + QStringLiteral("fwrev"));
    s.serial = Read(dev + QStringLiteral("serial"));
  }
  // trimmed() does not remove NUL bytes, so a serial padded with them is cut at the first one.
  const qsizetype nul = s.serial.indexOf('\0');
  if (nul >= 0) s.serial.truncate(nul);
  return s;
}

bool SysfsBlock::Removable(const QString& disk) const {
  return Read(QStringLiteral("block/%1/removable").arg(disk)) == "1";
}

// Reads through class/block, which lists partitions as well as disks, so either kind of name
// works.
bool SysfsBlock::ReadOnly(const QString& name) const {
  return Read(QStringLiteral("class/block/%1/ro").arg(name)) == "1";
}

// The attribute is in KiB: 1280 becomes 1310720 bytes. The result is 0 when it cannot be read.
uint32_t SysfsBlock::MaxTransferBytes(const QString& disk) const {
  return Read(QStringLiteral("block/%1/queue/max_hw_sectors_kb").arg(disk)).toUInt() * 1024u;
}

std::optional<int> SysfsBlock::SensorCelsius(const QString& disk) const {
  // A sensor sits under the device as hwmon/hwmonN (or hwmonN with older
  // drivers); an NVMe namespace's device is its controller, whose sensor
  // older kernels hang on the controller's PCI device.
  const QString device = root_ + QStringLiteral("/block/") + disk + QStringLiteral("/device");
  // The first sensor with a plausible reading wins; one that cannot be read or parsed is passed
  // over for the next.
  for (const QString& parent : {device + QStringLiteral("/hwmon"), device, device + QStringLiteral("/device/hwmon")}) {
    const QDir dir(parent);
    for (const QString& sensor : dir.entryList({QStringLiteral("hwmon*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile input(dir.filePath(sensor) + QStringLiteral("/temp1_input"));
      if (!input.open(QIODevice::ReadOnly)) continue;
      bool ok = false;
      const int64_t millidegrees = input.readAll().trimmed().toLongLong(&ok);
      constexpr int64_t kLimit = 1'000'000'000;  // far beyond any sensor, and within int
      if (ok && millidegrees > -kLimit && millidegrees < kLimit) {
        // Division truncates toward zero, so the half added takes the sign of the value: 41500
        // gives 42 and -1500 gives -2.
        return static_cast<int>((millidegrees + (millidegrees < 0 ? -500 : 500)) / 1000);
      }
    }
  }
  return std::nullopt;
}

// The kernel shows backing_file only while something is attached to the loop device.
bool SysfsBlock::LoopBound(const QString& disk) const {
  return Exists(QStringLiteral("block/%1/loop/backing_file").arg(disk));
}

bool SysfsBlock::LoopOverWritableFile(const QString& disk) const {
  // The backing path is used as it stands, not below root_. stat() follows symbolic links, and the
  // regular-file test rules out a loop over another block device. A file deleted since is reported
  // with " (deleted)" after its name, so stat() normally fails and the answer is false.
  const QByteArray backing = Read(QStringLiteral("block/%1/loop/backing_file").arg(disk));
  struct stat st {};
  return !backing.isEmpty() && stat(backing.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(backing.constData(), W_OK) == 0;
}

// With autoclear set, the kernel detaches the backing file by itself at the last close of the loop
// device.
bool SysfsBlock::LoopAutoclear(const QString& disk) const {
  return Read(QStringLiteral("block/%1/loop/autoclear").arg(disk)) == "1";
}

// A disk that has vanished counts as offline. One that is present but has no state attribute, or
// any state other than "offline", counts as online.
bool SysfsBlock::Offline(const QString& disk) const {
  if (!Exists(QStringLiteral("block/") + disk)) return true;
  return Read(QStringLiteral("block/%1/device/state").arg(disk)) == "offline";
}

}  // namespace bramlex::platform::linuxbackend
