#include "platform/linux/mount_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <linux/btrfs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bramlex::platform::linuxbackend {
namespace {

struct TableFree {
  void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};
struct IterFree {
  void operator()(libmnt_iter* i) const { mnt_free_iter(i); }
};
struct ContextFree {
  void operator()(libmnt_context* c) const { mnt_free_context(c); }
};

QString Text(const char* value) { return value != nullptr ? QString::fromUtf8(value) : QString(); }

std::vector<MountEntry> EntriesOf(libmnt_table* table) {
  std::vector<MountEntry> entries;
  const std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) return entries;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
    MountEntry e;
    e.id = mnt_fs_get_id(fs);
    e.parentId = mnt_fs_get_parent_id(fs);
    e.dev = mnt_fs_get_devno(fs);
    e.root = Text(mnt_fs_get_root(fs));
    e.mountPoint = Text(mnt_fs_get_target(fs));
    e.mountOptions = Text(mnt_fs_get_vfs_options(fs));
    e.fsType = Text(mnt_fs_get_fstype(fs));
    e.superOptions = Text(mnt_fs_get_fs_options(fs));
    e.optionalFields = Text(mnt_fs_get_optional_fields(fs));
    entries.push_back(e);
  }
  return entries;
}

// Malformed lines are left out.
int SkipBadLine(libmnt_table*, const char*, int) { return 1; }

// -errno of the call that just failed.
int Errno() { return errno != 0 ? -errno : -EIO; }

}  // namespace

std::vector<MountEntry> ParseMountInfo(const QByteArray& text) {
  const std::unique_ptr<libmnt_table, TableFree> table(mnt_new_table());
  if (!table || text.isEmpty()) return {};
  mnt_table_set_parser_errcb(table.get(), SkipBadLine);
  QByteArray copy = text;
  FILE* stream = fmemopen(copy.data(), static_cast<size_t>(copy.size()), "r");
  if (stream == nullptr) return {};
  mnt_table_parse_stream(table.get(), stream, "mountinfo");
  fclose(stream);
  return EntriesOf(table.get());
}

std::vector<MountEntry> ReadMountTable() {
  const std::unique_ptr<libmnt_table, TableFree> table(mnt_new_table());
  if (!table) return {};
  mnt_table_set_parser_errcb(table.get(), SkipBadLine);
  if (mnt_table_parse_file(table.get(), "/proc/self/mountinfo") != 0) return {};
  return EntriesOf(table.get());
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
  snprintf(uuid, sizeof uuid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1], u[2],
           u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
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

QByteArray DeviceMountOptions(const MountEntry& entry) {
  QStringList kept;
  for (const QString& option : entry.superOptions.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (option != QLatin1String("seclabel")) kept.append(option);  // seclabel is only shown
  }
  return kept.join(QLatin1Char(',')).toUtf8();
}

unsigned long MountPointFlags(const MountEntry& entry) {
  unsigned long flags = 0;
  mnt_optstr_get_flags(entry.mountOptions.toUtf8().constData(), &flags, mnt_get_builtin_optmap(MNT_LINUX_MAP));
  return flags;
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
    const auto top =
        std::find_if(table.rbegin(), table.rend(), [&](const MountEntry& e) { return e.mountPoint == it->mountPoint; });
    if (top->id != it->id) return -EBUSY;
    // Straight umount2 rather than libmount's context: never through a
    // symbolic link planted on the way to the mount point.
    if (umount2(it->mountPoint.toLocal8Bit().constData(), UMOUNT_NOFOLLOW) != 0) return Errno();
    saved.push_back(SavedMount{*it, devicePath});
  }
  return -EBUSY;
}

namespace {

// mount(8)'s work without fstab, mtab, helpers or path rewriting: exactly this source, here, with these options.
int MountExactly(const QByteArray& source, const QByteArray& target, const QByteArray& fsType,
                 const QByteArray& options) {
  const std::unique_ptr<libmnt_context, ContextFree> cxt(mnt_new_context());
  if (!cxt) return -ENOMEM;
  mnt_context_disable_helpers(cxt.get(), 1);
  mnt_context_disable_mtab(cxt.get(), 1);
  mnt_context_disable_canonicalize(cxt.get(), 1);
  mnt_context_disable_swapmatch(cxt.get(), 1);
  mnt_context_set_optsmode(cxt.get(), MNT_OMODE_IGNORE | MNT_OMODE_NOTAB);
  mnt_context_set_source(cxt.get(), source.constData());
  mnt_context_set_target(cxt.get(), target.constData());
  if (!fsType.isEmpty()) mnt_context_set_fstype(cxt.get(), fsType.constData());
  mnt_context_set_options(cxt.get(), options.constData());
  const int rc = mnt_context_mount(cxt.get());
  if (rc == 0 && mnt_context_get_status(cxt.get()) == 1) return 0;
  if (mnt_context_syscall_called(cxt.get())) {
    const int err = mnt_context_get_syscall_errno(cxt.get());
    if (err != 0) return -err;
  }
  return rc < 0 ? rc : -EINVAL;
}

// Where the folder `root` of the file system on `dev` can be reached now: a
// mount point of that file system whose own root contains it.
QString ReachableNow(dev_t dev, const QString& root) {
  for (const MountEntry& e : ReadMountTable()) {
    if (e.dev != dev) continue;
    const QString base = e.root == QLatin1String("/") ? QString() : e.root;
    if (root != base && !root.startsWith(base + QLatin1Char('/'))) continue;
    QString path = e.mountPoint + root.mid(base.size());
    if (path.startsWith(QLatin1String("//"))) path.remove(0, 1);
    return path;
  }
  return {};
}

int BindFrom(const QString& source, const QByteArray& target) {
  return MountExactly(source.toLocal8Bit(), target, {}, "bind");
}

int MountOne(const SavedMount& m) {
  const MountEntry& e = m.entry;
  const QByteArray target = e.mountPoint.toLocal8Bit();
  const QByteArray device = m.devicePath.toLocal8Bit();
  const QByteArray fsType = e.fsType.toLocal8Bit();
  // Mounted elsewhere still (or again): bind from there, since mounting the
  // device anew could clash with how the file system is mounted.
  const QString reachable = ReachableNow(e.dev, e.root);
  int err = 0;
  if (!reachable.isEmpty()) {
    err = BindFrom(reachable, target);
  } else if (e.root == QLatin1String("/") || e.fsType == QLatin1String("btrfs")) {
    // btrfs names its subvolume in its options.
    err = MountExactly(device, target, fsType, DeviceMountOptions(e));
  } else {
    // Only a folder of it was mounted: mount it aside for the moment, bind the folder.
    QByteArray scratch = QDir::tempPath().toLocal8Bit() + "/bramlex-remount-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) return Errno();
    err = MountExactly(device, scratch, fsType, DeviceMountOptions(e));
    if (err == 0) {
      err = BindFrom(QString::fromLocal8Bit(scratch) + e.root, target);
      umount2(scratch.constData(), UMOUNT_NOFOLLOW);
    }
    rmdir(scratch.constData());
  }
  if (err != 0) return err;
  // This mount point's own flags (read-only, nosuid, atime ...).
  if (mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MountPointFlags(e), nullptr) != 0) {
    return Errno();
  }
  return 0;
}

}  // namespace

std::vector<RemountFailure> RemountSaved(const std::vector<SavedMount>& saved) {
  std::vector<RemountFailure> failures;
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    const int err = MountOne(*it);
    if (err != 0) failures.push_back({it->entry.mountPoint, err});
  }
  return failures;
}

}  // namespace bramlex::platform::linuxbackend
