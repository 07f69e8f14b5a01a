#include "platform/linux/disk_claim.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/device_node.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/swap_areas.h"

namespace bramlex::platform::linuxbackend {
namespace {

// udev holds a shared lock for the moment it probes a disk that changed.
constexpr int kLockAttempts = 40;
constexpr unsigned long kLockRetryMs = 25;

// One block device of the disk: its number and the identity of its /dev node.
struct Target {
  dev_t dev = 0;
  dev_t nodeFs = 0;
  ino_t nodeInode = 0;
};

std::vector<Target> TargetsOf(const SysfsBlock& sysfs, const QString& disk) {
  std::vector<Target> targets;
  const auto add = [&](const QString& name, dev_t dev) {
    Target target{dev, 0, 0};
    struct stat st {};
    const QString node = DeviceNode(name, dev);
    if (!node.isEmpty() && stat(node.toLocal8Bit().constData(), &st) == 0) {
      target.nodeFs = st.st_dev;
      target.nodeInode = st.st_ino;
    }
    targets.push_back(target);
  };
  if (const auto dev = sysfs.DeviceOfName(disk)) add(disk, *dev);
  for (const PartitionExtent& part : sysfs.Partitions(disk)) add(part.name, part.dev);
  return targets;
}

// The loop driver reports its backing file's device in the kernel's own encoding.
dev_t DecodeKernelDev(uint64_t encoded) {
  const auto maj = static_cast<unsigned>((encoded & 0xfff00u) >> 8);
  const auto min = static_cast<unsigned>((encoded & 0xffu) | ((encoded >> 12) & 0xfff00u));
  return makedev(maj, min);
}

bool BacksOnto(const SysfsBlock& sysfs, const QString& loop, const std::vector<Target>& targets) {
  const QByteArray backing = sysfs.Read(QStringLiteral("block/%1/loop/backing_file").arg(loop));
  struct stat st {};
  if (!backing.isEmpty() && stat(backing.constData(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return false;  // a file: on a file system, which is mounted if it is on the disk
    if (S_ISBLK(st.st_mode)) {
      return std::any_of(targets.begin(), targets.end(), [&](const Target& t) { return t.dev == st.st_rdev; });
    }
  }
  // The path is gone or lies in another mount namespace: ask the loop driver
  // which node it reads from.
  const auto loopDev = sysfs.DeviceOfName(loop);
  const QString node = loopDev ? DeviceNode(loop, *loopDev) : QString();
  if (node.isEmpty()) return false;
  const int fd = open(node.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  loop_info64 info{};
  const bool known = ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
  close(fd);
  if (!known) return false;
  const dev_t fileSystem = DecodeKernelDev(info.lo_device);
  return std::any_of(targets.begin(), targets.end(), [&](const Target& t) {
    return t.nodeInode != 0 && t.nodeFs == fileSystem && t.nodeInode == info.lo_inode;
  });
}

bool MountedHere(dev_t dev) {
  for (const MountEntry& mount : ReadMountTable()) {
    const std::vector<dev_t> devices = BlockDevicesOfMount(mount);
    if (std::find(devices.begin(), devices.end(), dev) != devices.end()) return true;
  }
  return false;
}

// -EBUSY when someone else holds the node exclusively, 0 when it is free, or
// another -errno. The test takes the node's exclusive claim for as long as the
// open lasts and reads nothing: a read-only close makes udev probe nothing.
int ExclusiveUse(const QString& node) {
  const int fd = open(node.toLocal8Bit().constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -errno;
  close(fd);
  return 0;
}

// The whole-disk node is held exclusively by someone else, not merely through
// a claimed partition or a mount of the disk's own file system here.
bool WholeDiskHeld(const SysfsBlock& sysfs, const QString& disk, const QString& node, dev_t dev) {
  if (ExclusiveUse(node) != -EBUSY) return false;
  if (MountedHere(dev)) return false;
  // A claimed partition keeps the whole disk from being claimed: the disk is
  // held as a whole only when every partition is free.
  for (const PartitionExtent& part : sysfs.Partitions(disk)) {
    const QString partNode = DeviceNode(part.name, part.dev);
    if (partNode.isEmpty() || ExclusiveUse(partNode) == -EBUSY) return false;
  }
  return true;
}

// The devices built on block device `relative` (its holders in sysfs), a
// device-mapper one with its name.
QStringList StackedOn(const SysfsBlock& sysfs, const QString& relative) {
  QStringList devices;
  const QDir holders(sysfs.Root() + QLatin1Char('/') + relative + QStringLiteral("/holders"));
  for (const QString& name : holders.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    const QByteArray mapped = sysfs.Read(QStringLiteral("block/%1/dm/name").arg(name));
    devices << (mapped.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, QString::fromLocal8Bit(mapped)));
  }
  return devices;
}

// Swap is on block device `dev` itself (a swap file lies on a file system, which is mounted).
bool SwapOn(dev_t dev, const QString& procRoot) {
  for (const SwapArea& area : ActiveSwapAreas(procRoot)) {
    struct stat st {};
    if (area.partition && stat(QFile::encodeName(area.path).constData(), &st) == 0 && S_ISBLK(st.st_mode) &&
        st.st_rdev == dev) {
      return true;
    }
  }
  return false;
}

}  // namespace

QStringList LoopDevicesOver(const SysfsBlock& sysfs, const QString& disk) {
  const std::vector<Target> targets = TargetsOf(sysfs, disk);
  QStringList loops;
  const QStringList names = QDir(sysfs.Root() + QStringLiteral("/block"))
                                .entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
  for (const QString& name : names) {
    if (name != disk && sysfs.LoopBound(name) && BacksOnto(sysfs, name, targets)) loops.append(name);
  }
  return loops;
}

bool HeldByOthers(const SysfsBlock& sysfs, const QString& disk, const QString& node, dev_t dev) {
  return !LoopDevicesOver(sysfs, disk).isEmpty() || WholeDiskHeld(sysfs, disk, node, dev);
}

std::vector<DriveHolder> UnmountedPartHolders(const SysfsBlock& sysfs, const QString& disk, const QString& node,
                                              dev_t dev, const QString& procRoot) {
  std::vector<DriveHolder> holders;
  // What holds one part; `heldExclusively` is asked only when neither swap nor a device on it explains it.
  const auto inspect = [&](const QString& name, bool whole, const QString& relative, dev_t partDev,
                           const auto& heldExclusively) {
    if (MountedHere(partDev)) return;
    const QStringList stacked = StackedOn(sysfs, relative);
    for (const QString& device : stacked) holders.push_back({name, whole, DriveHolder::Kind::Stacked, device});
    const bool swap = SwapOn(partDev, procRoot);
    if (swap) holders.push_back({name, whole, DriveHolder::Kind::Swap, {}});
    if (stacked.isEmpty() && !swap && heldExclusively()) {
      holders.push_back({name, whole, DriveHolder::Kind::Exclusive, {}});
    }
  };
  for (const PartitionExtent& part : sysfs.Partitions(disk)) {
    const QString partNode = DeviceNode(part.name, part.dev);
    inspect(part.name, false, QStringLiteral("block/%1/%2").arg(disk, part.name), part.dev,
            [&] { return !partNode.isEmpty() && ExclusiveUse(partNode) == -EBUSY; });
  }
  inspect(disk, true, QStringLiteral("block/") + disk, dev, [&] { return WholeDiskHeld(sysfs, disk, node, dev); });
  for (const QString& loop : LoopDevicesOver(sysfs, disk)) {
    holders.push_back({disk, true, DriveHolder::Kind::Stacked, loop});
  }
  return holders;
}

int ClaimWholeDisk(const SysfsBlock& sysfs, const QString& disk, const QString& node, dev_t dev, bool readOnly) {
  const int fd = open(node.toLocal8Bit().constData(), (readOnly ? O_RDONLY : O_RDWR | O_DIRECT) | O_EXCL | O_CLOEXEC);
  if (fd < 0) return -errno;
  const auto giveUp = [fd](int negErrno) {
    close(fd);
    return negErrno;
  };
  if (!IsOpenOn(fd, dev)) return giveUp(-ENODEV);
  int attempt = 0;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || ++attempt >= kLockAttempts) return giveUp(-EBUSY);
    QThread::msleep(kLockRetryMs);
  }
  if (!LoopDevicesOver(sysfs, disk).isEmpty()) return giveUp(-EBUSY);
  return fd;
}

}  // namespace bramlex::platform::linuxbackend
