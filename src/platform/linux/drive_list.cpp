#include "platform/linux/drive_list.h"

#include <sys/stat.h>

#include "platform/linux/device_node.h"

namespace bramlex::platform::linuxbackend {
namespace {

uint64_t DiskSequence(const SysfsBlock& sysfs, const QString& name) {
  return sysfs.Read(QStringLiteral("block/%1/diskseq").arg(name)).toULongLong();
}

}  // namespace

DriveNumbers::DriveNumbers(const std::vector<DriveEntry>& drives) {
  for (const DriveEntry& drive : drives) {
    if (!Add(drive)) break;
  }
}

bool DriveNumbers::Add(const DriveEntry& drive) {
  const std::size_t count = count_.load(std::memory_order_relaxed);
  if (count == kCapacity) return false;
  (*entries_)[count] = drive;
  count_.store(count + 1, std::memory_order_release);
  return true;
}

bool SameDisk(const DriveEntry& a, const DriveEntry& b) {
  return a.present && b.present && a.name == b.name && a.dev == b.dev && a.diskSequence == b.diskSequence;
}

std::vector<DriveEntry> ListDrives(const SysfsBlock& sysfs, const std::optional<QString>& explicitList) {
  std::vector<DriveEntry> drives;
  if (explicitList) {
    const QString setting = QStringLiteral("BRAMLEX_DRIVES=\"") + *explicitList + QStringLiteral("\": ");
    for (const QString& path : explicitList->split(QLatin1Char(':'))) {
      if (path.isEmpty()) {
        throw DriveListError((setting + QStringLiteral("пустой элемент списка (лишнее двоеточие); "
                                                       "номера устройств сдвинулись бы."))
                                 .toStdString());
      }
      DriveEntry entry;
      entry.devicePath = path;
      const auto refuse = [&](const QString& why) {
        throw DriveListError((setting + path + QStringLiteral(" — ") + why).toStdString());
      };
      if (!path.startsWith(QLatin1Char('/'))) refuse(QStringLiteral("не абсолютный путь."));
      struct stat st {};
      if (stat(path.toLocal8Bit().constData(), &st) != 0) refuse(QStringLiteral("нет такого устройства."));
      if (!S_ISBLK(st.st_mode)) refuse(QStringLiteral("не блочное устройство."));
      // Whole disks only: a partition is a volume, never a drive.
      const auto name = sysfs.NameOfDevice(st.st_rdev);
      if (!name) refuse(QStringLiteral("устройство не найдено в /sys/class/block."));
      if (sysfs.WholeDiskOf(*name) != *name) refuse(QStringLiteral("раздел диска, а не весь диск."));
      entry.name = *name;
      entry.dev = st.st_rdev;
      entry.diskSequence = DiskSequence(sysfs, entry.name);
      entry.present = true;
      for (const DriveEntry& earlier : drives) {
        if (earlier.devicePath == path || (entry.present && earlier.present && earlier.dev == entry.dev)) {
          throw DriveListError((setting + QStringLiteral("одно и то же устройство указано дважды (") +
                                earlier.devicePath + QStringLiteral(" и ") + path + QStringLiteral(")."))
                                   .toStdString());
        }
      }
      drives.push_back(entry);
    }
    return drives;
  }
  for (const QString& name : sysfs.DiskNames()) {
    DriveEntry entry;
    entry.name = name;
    if (const auto dev = sysfs.DeviceOfName(name)) {
      entry.dev = *dev;
      entry.devicePath = DeviceNode(name, *dev);
      entry.diskSequence = DiskSequence(sysfs, name);
      entry.present = !entry.devicePath.isEmpty();
    }
    drives.push_back(entry);
  }
  return drives;
}

}  // namespace bramlex::platform::linuxbackend
