#include "platform/linux/mount_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bramlex::platform::linuxbackend {
namespace {

// mountinfo writes blank, tab, newline and backslash as \ooo.
QString Unescape(const QByteArray& field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int value = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out.append(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return QString::fromUtf8(out);
}

struct FlagName {
  const char* name;
  unsigned long flag;
};

constexpr FlagName kMountFlags[] = {
    {"ro", MS_RDONLY},         {"nosuid", MS_NOSUID},         {"nodev", MS_NODEV},
    {"noexec", MS_NOEXEC},     {"noatime", MS_NOATIME},       {"nodiratime", MS_NODIRATIME},
    {"relatime", MS_RELATIME}, {"strictatime", MS_STRICTATIME}, {"nosymfollow", 256 /* MS_NOSYMFOLLOW */},
    {"sync", MS_SYNCHRONOUS},  {"dirsync", MS_DIRSYNC},       {"lazytime", MS_LAZYTIME},
};

int Errno() { return errno != 0 ? errno : EIO; }

}  // namespace

std::vector<MountEntry> ParseMountInfo(const QByteArray& text) {
  std::vector<MountEntry> entries;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    // id parent major:minor root point options [optional fields...] - type source superoptions
    const qsizetype dash = f.indexOf("-");
    if (f.size() < 10 || dash < 6 || dash + 3 >= f.size()) continue;
    MountEntry e;
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
    e.id = f[0].toInt(&ok1);
    e.parentId = f[1].toInt(&ok2);
    const QList<QByteArray> mm = f[2].split(':');
    if (mm.size() != 2) continue;
    const unsigned maj = mm[0].toUInt(&ok3), min = mm[1].toUInt(&ok4);
    if (!ok1 || !ok2 || !ok3 || !ok4) continue;
    e.dev = makedev(maj, min);
    e.root = Unescape(f[3]);
    e.mountPoint = Unescape(f[4]);
    e.mountOptions = QString::fromUtf8(f[5]);
    e.fsType = Unescape(f[dash + 1]);
    e.superOptions = Unescape(f[dash + 3]);
    entries.push_back(e);
  }
  return entries;
}

std::vector<MountEntry> ReadMountTable() {
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ParseMountInfo(file.readAll());
}

std::vector<dev_t> BlockDevicesOfMount(const MountEntry& entry) {
  if (major(entry.dev) != 0) return {entry.dev};
  if (entry.fsType != QLatin1String("btrfs")) return {};
  // btrfs shows an anonymous device number; its member devices are listed
  // under /sys/fs/btrfs/<fsid>/devices.
  const int fd = open(entry.mountPoint.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  btrfs_ioctl_fs_info_args info{};
  const int rc = ioctl(fd, BTRFS_IOC_FS_INFO, &info);
  close(fd);
  if (rc != 0) return {};
  char uuid[37];
  const uint8_t* u = info.fsid;
  snprintf(uuid, sizeof uuid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
           u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  std::vector<dev_t> devices;
  const QDir dir(QStringLiteral("/sys/fs/btrfs/%1/devices").arg(QLatin1String(uuid)));
  for (const QFileInfo& member : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
    QFile devFile(member.canonicalFilePath() + QStringLiteral("/dev"));
    if (!devFile.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> mm = devFile.readAll().trimmed().split(':');
    if (mm.size() == 2) devices.push_back(makedev(mm[0].toUInt(), mm[1].toUInt()));
  }
  return devices;
}

unsigned long MountFlags(const MountEntry& entry) {
  unsigned long flags = 0;
  for (const QString& option : entry.mountOptions.split(QLatin1Char(','))) {
    for (const FlagName& f : kMountFlags) {
      if (option == QLatin1String(f.name)) flags |= f.flag;
    }
  }
  for (const QString& option : entry.superOptions.split(QLatin1Char(','))) {
    if (option == QLatin1String("ro")) flags |= MS_RDONLY;
    if (option == QLatin1String("sync")) flags |= MS_SYNCHRONOUS;
    if (option == QLatin1String("dirsync")) flags |= MS_DIRSYNC;
    if (option == QLatin1String("lazytime")) flags |= MS_LAZYTIME;
  }
  return flags;
}

QByteArray MountData(const MountEntry& entry) {
  QStringList kept;
  for (const QString& option : entry.superOptions.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    // The generic flags travel as mount flags; seclabel is only shown.
    if (option == QLatin1String("rw") || option == QLatin1String("ro") || option == QLatin1String("sync") ||
        option == QLatin1String("dirsync") || option == QLatin1String("lazytime") ||
        option == QLatin1String("seclabel")) {
      continue;
    }
    kept.append(option);
  }
  return kept.join(QLatin1Char(',')).toUtf8();
}

int UnmountDevice(dev_t dev, const QString& devicePath, std::vector<SavedMount>& saved) {
  // Later mounts lie on top of earlier ones: the last entry of the table that
  // carries the device is its innermost mount point. The table is read again
  // after every unmount, since one mount point may hold several mounts.
  for (int round = 0; round < 1000; ++round) {
    const std::vector<MountEntry> table = ReadMountTable();
    const auto it = std::find_if(table.rbegin(), table.rend(), [&](const MountEntry& e) {
      const std::vector<dev_t> devices = BlockDevicesOfMount(e);
      return std::find(devices.begin(), devices.end(), dev) != devices.end();
    });
    if (it == table.rend()) return 0;
    // umount(2) takes a path, and a path names its topmost mount: refuse when
    // another file system covers this one.
    const auto top = std::find_if(table.rbegin(), table.rend(),
                                  [&](const MountEntry& e) { return e.mountPoint == it->mountPoint; });
    if (top->id != it->id) return EBUSY;
    if (umount2(it->mountPoint.toLocal8Bit().constData(), UMOUNT_NOFOLLOW) != 0) return Errno();
    saved.push_back(SavedMount{*it, devicePath});
  }
  return EBUSY;
}

namespace {

int MountOne(const SavedMount& m, const std::vector<SavedMount>& restored) {
  const MountEntry& e = m.entry;
  const QByteArray target = e.mountPoint.toLocal8Bit();
  const QByteArray data = MountData(e);
  const unsigned long flags = MountFlags(e);
  // btrfs names its subvolume in the options; others mount their root and
  // bind the directory that was mounted.
  if (e.root == QLatin1String("/") || e.fsType == QLatin1String("btrfs")) {
    if (mount(m.devicePath.toLocal8Bit().constData(), target.constData(), e.fsType.toLocal8Bit().constData(), flags,
              data.isEmpty() ? nullptr : data.constData()) != 0) {
      return Errno();
    }
    return 0;
  }
  QString source;
  QByteArray scratch;
  for (const SavedMount& r : restored) {
    if (r.entry.dev == e.dev && r.entry.root == QLatin1String("/")) source = r.entry.mountPoint;
  }
  if (source.isEmpty()) {
    scratch = QDir::tempPath().toLocal8Bit() + "/bramlex-remount-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) return Errno();
    if (mount(m.devicePath.toLocal8Bit().constData(), scratch.constData(), e.fsType.toLocal8Bit().constData(),
              flags & MS_RDONLY, data.isEmpty() ? nullptr : data.constData()) != 0) {
      const int err = Errno();
      rmdir(scratch.constData());
      return err;
    }
    source = QString::fromLocal8Bit(scratch);
  }
  int err = 0;
  const QByteArray from = (source + e.root).toLocal8Bit();
  if (mount(from.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0) {
    err = Errno();
  } else if (mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | flags, nullptr) != 0) {
    err = Errno();
  }
  if (!scratch.isEmpty()) {
    umount2(scratch.constData(), 0);
    rmdir(scratch.constData());
  }
  return err;
}

}  // namespace

int RemountSaved(const std::vector<SavedMount>& saved) {
  int first = 0;
  std::vector<SavedMount> restored;
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    const int err = MountOne(*it, restored);
    if (err == 0) {
      restored.push_back(*it);
    } else if (first == 0) {
      first = err;
    }
  }
  return first;
}

}  // namespace bramlex::platform::linuxbackend
