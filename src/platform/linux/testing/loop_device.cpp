/*
 * Sets up real kernel state for tests (loop devices, mounts, swap, busy files) through system
 * calls and shell commands, and takes it down again in destructors. A test binds a loop device
 * first and passes its path on to the formatting, mounting, swap or open helpers. Objects that use
 * a device must be destroyed before it, which reverse order of declaration gives. A setup step
 * that fails shows in ok(), so tests check that before going on. The process environment is shared
 * state: TMPDIR decides where image files and mount directories are created, so a SmallTmpfs must
 * exist before the loop devices meant to live in it.
 */
#include "platform/linux/testing/loop_device.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/swap.h>
#include <unistd.h>

#include "platform/linux/mount_table.h"

namespace bramlex::platform::linuxbackend::testing {

std::string LoopDevicesUnavailable() {
  if (geteuid() != 0) return "needs root to create loop devices and mount file systems";
  if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no /dev/loop-control: the kernel has no loop support";
  return {};
}

LoopDevice::LoopDevice(int64_t bytes, LoopOptions options) {
  QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/bramlex-loop-XXXXXX";
  const int imageFd = mkstemp(pattern.data());
  if (imageFd < 0) return;
  // Kept before the resize is tried, so that the destructor deletes the file even when a later
  // step fails.
  image_ = QString::fromLocal8Bit(pattern);
  // Sets the size without writing data: the image is sparse and takes pages only as they are
  // written.
  if (ftruncate(imageFd, bytes) != 0) {
    close(imageFd);
    return;
  }
  Bind(imageFd, options);
  // The kernel holds its own reference to a bound backing file, so this descriptor is no longer
  // needed.
  close(imageFd);
}

LoopDevice::LoopDevice(const QString& backingDevice) {
  const int backingFd = open(backingDevice.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  if (backingFd < 0) return;
  Bind(backingFd, {});
  close(backingFd);
}

// Takes a free loop number, opens its node and binds `backingFd` to it. On success fd_ stays open
// for the life of the object; on failure it stays -1. The caller keeps ownership of `backingFd`.
bool LoopDevice::Bind(int backingFd, LoopOptions options) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) return false;
  // Another test may take the same free device between asking and binding: ask again.
  for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) break;
    const QString path = QStringLiteral("/dev/loop%1").arg(number);
    int fd = -1;
    // Up to 50 tries 20 ms apart, about one second for each number offered.
    for (int wait = 0; wait < 50 && fd < 0; ++wait) {  // the node may appear a moment later
      fd = open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
      if (fd < 0) QThread::msleep(20);
    }
    if (fd < 0) continue;
    loop_config config{};
    config.fd = static_cast<uint32_t>(backingFd);
    config.block_size = options.logicalBlockSize;
    config.info.lo_flags =
        (options.partitionScan ? LO_FLAGS_PARTSCAN : 0) | (options.readOnly ? LO_FLAGS_READ_ONLY : 0);
    // Binds file, block size and flags in one call, so the device is never visible with only some
    // of them set. It fails if another process bound this number first, and the next attempt asks
    // for a new one.
    if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      fd_ = fd;
      path_ = path;
      attached_ = true;
    } else {
      close(fd);
    }
  }
  close(control);
  return fd_ >= 0;
}

LoopDevice::~LoopDevice() {
  if (fd_ >= 0) {
    // Skipped after a successful Detach(), which has already asked for this.
    if (attached_) ioctl(fd_, LOOP_CLR_FD, 0);
    close(fd_);
  }
  if (!image_.isEmpty()) QFile::remove(image_);
}

// Numbers follow the order of the list: {{1048576, 4194304}, {5242880, 1048576}} on /dev/loop7
// become loop7p1 and loop7p2. Stops at the first range the kernel refuses, leaving earlier ones in
// place. The list must not be empty, since success is judged by the node of its last partition.
bool LoopDevice::AddPartitions(const std::vector<std::pair<int64_t, int64_t>>& partitions) {
  if (fd_ < 0) return false;
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    blkpg_partition part{};
    part.start = partitions[i].first;
    part.length = partitions[i].second;
    part.pno = static_cast<int>(i + 1);
    blkpg_ioctl_arg arg{};
    arg.op = BLKPG_ADD_PARTITION;
    arg.datalen = sizeof part;
    arg.data = &part;
    if (ioctl(fd_, BLKPG, &arg) != 0) return false;
  }
  const QString last = QStringLiteral("%1p%2").arg(path_).arg(partitions.size());
  // The kernel's answer can come before the node exists, so wait up to about two seconds for it.
  for (int i = 0; i < 100 && access(last.toLocal8Bit().constData(), F_OK) != 0; ++i) QThread::msleep(20);
  return access(last.toLocal8Bit().constData(), F_OK) == 0;
}

void LoopDevice::Detach() {
  // fd_ stays open, so ok() remains true and the kernel completes the detach only after the last
  // close.
  if (fd_ >= 0 && attached_ && ioctl(fd_, LOOP_CLR_FD, 0) == 0) attached_ = false;
}

// Works only for a device over an image file; with a stacked device image_ is empty and truncate
// fails.
bool LoopDevice::Grow(int64_t bytes) {
  return fd_ >= 0 && attached_ && truncate(image_.toLocal8Bit().constData(), bytes) == 0 &&
         ioctl(fd_, LOOP_SET_CAPACITY, 0) == 0;
}

std::vector<uint8_t> LoopDevice::Read(int64_t offset, int64_t length) const {
  // Starts as zeros, so whatever cannot be read, such as a range past the end of the image, comes
  // back as 0.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(length), 0);
  QFile file(image_);
  if (file.open(QIODevice::ReadOnly) && file.seek(offset)) {
    file.read(reinterpret_cast<char*>(bytes.data()), length);
  }
  return bytes;
}

QByteArray LoopDevice::Checksum() const {
  QFile file(image_);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
  return hash.result();
}

void LoopDevice::Fill(uint8_t value) {
  QFile file(image_);
  // ReadWrite rather than WriteOnly, which would truncate the image and lose the size the loop
  // below depends on.
  if (!file.open(QIODevice::ReadWrite)) return;
  const QByteArray chunk(1 << 20, static_cast<char>(value));
  const qint64 size = file.size();
  // Writes 1 MiB at a time and cuts the last piece to fit: a 2.5 MiB image gets 1, 1 and 0.5 MiB,
  // so its size does not change.
  for (qint64 at = 0; at < size; at += chunk.size())
    file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - at));
  // QFile's own buffer must reach the kernel before fsync can put it on storage.
  file.flush();
  fsync(file.handle());
}

namespace {

QString MakeMountDir() {
  QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/bramlex-mnt-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? QString::fromLocal8Bit(pattern) : QString();
}

}  // namespace

TempMount::TempMount(const QString& device, const QString& fsType, unsigned long flags, const QString& data) {
  dir_ = MakeMountDir();
  if (dir_.isEmpty()) return;
  const QByteArray d = data.toLocal8Bit();
  ok_ = mount(device.toLocal8Bit().constData(), dir_.toLocal8Bit().constData(), fsType.toLocal8Bit().constData(), flags,
              d.isEmpty() ? nullptr : d.constData()) == 0;
}

TempMount::TempMount(const QString& bindSource) {
  dir_ = MakeMountDir();
  if (dir_.isEmpty()) return;
  ok_ = mount(bindSource.toLocal8Bit().constData(), dir_.toLocal8Bit().constData(), nullptr, MS_BIND, nullptr) == 0;
}

bool AllBytes(const std::vector<uint8_t>& bytes, uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

bool MakeExt4(const QString& device) {
  bool formatted = false;
  // Inode tables and journal made at once: no kernel thread writes them in the
  // background later, so a mounted file system nobody writes keeps its bytes.
  RunShell("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + device, &formatted);
  return formatted;
}

bool MakeExt4WithFile(const QString& device, const QString& fileName) {
  if (!MakeExt4(device)) return false;
  TempMount writable(device, "ext4");
  QFile file(writable.dir() + "/" + fileName);
  // The mount is checked first, or the file would be created in the bare directory and keep it
  // from being removed. `file` is declared after `writable`, so it closes before the unmount.
  return writable.ok() && file.open(QIODevice::WriteOnly);
}

// held_ is declared after mount_ and so closes first; an open file would make the unmount fail as
// busy.
BusyReadOnlyMount::BusyReadOnlyMount(const QString& device, const QString& fileName)
    : mount_(device, "ext4", MS_RDONLY, "noload"), held_(mount_.dir() + "/" + fileName) {
  if (mount_.ok()) held_.open(QIODevice::ReadOnly);
}

// Each step needs the one before it. Members are destroyed in reverse: the bind mount, then the
// busy mount, then the loop device.
TwiceMountedBusyDisk::TwiceMountedBusyDisk(int64_t bytes) : loop(bytes) {
  if (!loop.ok() || !MakeExt4WithFile(loop.path(), kHeldFile)) return;
  first = std::make_unique<BusyReadOnlyMount>(loop.path(), kHeldFile);
  if (first->ok()) second = std::make_unique<TempMount>(first->dir());
}

TempMount::~TempMount() {
  if (dir_.isEmpty()) return;
  // Whatever the test left mounted here (the backend may have mounted it again).
  while (IsMountPoint(dir_) && umount2(dir_.toLocal8Bit().constData(), 0) == 0) {
  }
  rmdir(dir_.toLocal8Bit().constData());
}

ActiveSwap::ActiveSwap(const QString& device) : device_(device) {
  bool made = false;
  RunShell("mkswap -q " + device, &made);
  ok_ = made && swapon(device.toLocal8Bit().constData(), 0) == 0;
}

ActiveSwap::~ActiveSwap() {
  if (ok_) swapoff(device_.toLocal8Bit().constData());
}

bool ActiveSwap::Active(const QString& device) {
  QFile swaps("/proc/swaps");
  if (!swaps.open(QIODevice::ReadOnly)) return false;
  // Files in /proc report size 0, so the text is read whole instead of by size.
  for (const QByteArray& line : swaps.readAll().split('\n')) {
    // The space keeps /dev/loop1 from matching the line of /dev/loop10.
    if (line.startsWith(device.toLocal8Bit() + ' ')) return true;
  }
  return false;
}

MountInOtherNamespace::MountInOtherNamespace(const QString& device) {
  const int context = fsopen("ext4", FSOPEN_CLOEXEC);
  if (context < 0) return;
  const QByteArray source = device.toLocal8Bit();
  // The options must be set before FSCONFIG_CMD_CREATE, which makes the superblock from them.
  if (fsconfig(context, FSCONFIG_SET_STRING, "source", source.constData(), 0) == 0 &&
      fsconfig(context, FSCONFIG_SET_FLAG, "ro", nullptr, 0) == 0 &&
      fsconfig(context, FSCONFIG_SET_FLAG, "noload", nullptr, 0) == 0 &&
      fsconfig(context, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0) {
    // The mount is never attached to a directory; this descriptor alone keeps it alive.
    mount_ = fsmount(context, FSMOUNT_CLOEXEC, MOUNT_ATTR_RDONLY);
  }
  close(context);
}

MountInOtherNamespace::~MountInOtherNamespace() {
  // The last reference to the detached mount: the file system goes with it.
  if (mount_ >= 0) close(mount_);
}

FileHeldByChild::FileHeldByChild(const QString& path) {
  process_.setStandardInputFile(path);
  process_.start("sleep", {"3600"});
  process_.waitForStarted(20000);
}

FileHeldByChild::~FileHeldByChild() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(20000);
}

// On a block device, O_EXCL without O_CREAT fails with EBUSY while a mount or another exclusive
// opener holds it.
ExclusiveOpen::ExclusiveOpen(const QString& device)
    : fd_(open(device.toLocal8Bit().constData(), O_RDONLY | O_EXCL | O_CLOEXEC)) {}

ExclusiveOpen::~ExclusiveOpen() {
  if (fd_ >= 0) close(fd_);
}

// hadTmpdir_ tells an unset TMPDIR from an empty one, which savedTmpdir_ alone cannot, so the
// destructor can restore either.
SmallTmpfs::SmallTmpfs(int64_t bytes)
    : savedTmpdir_(qgetenv("TMPDIR")), hadTmpdir_(qEnvironmentVariableIsSet("TMPDIR")) {
  dir_ = MakeMountDir();
  if (dir_.isEmpty()) return;
  const QByteArray options = "size=" + QByteArray::number(static_cast<qint64>(bytes));
  mounted_ = mount("tmpfs", dir_.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) == 0;
  if (mounted_) qputenv("TMPDIR", dir_.toLocal8Bit());
}

SmallTmpfs::~SmallTmpfs() {
  if (hadTmpdir_) {
    qputenv("TMPDIR", savedTmpdir_);
  } else {
    qunsetenv("TMPDIR");
  }
  // The loop devices over its files may still be going: detach it lazily.
  if (mounted_) umount2(dir_.toLocal8Bit().constData(), MNT_DETACH);
  if (!dir_.isEmpty()) rmdir(dir_.toLocal8Bit().constData());
}

bool SmallTmpfs::Fill() {
  const int fd = open((dir_ + "/filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::vector<char> page(4096, 1);
  while (write(fd, page.data(), page.size()) > 0) {
  }
  // Read before close(), which may change errno. Only running out of space counts as full.
  const bool full = errno == ENOSPC;
  close(fd);
  return full;
}

// The range reads as zeros afterwards and the file size stays. Only whole pages are given back:
// with 4096-byte pages, offset 1000 and length 4096 free none, as both pages touched are only
// partly covered.
bool PunchHole(const QString& image, int64_t offset, int64_t length) {
  const int fd = open(image.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool punched = fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0;
  close(fd);
  return punched;
}

// Waits at most two minutes. An empty result can also be a success without output, so callers that
// must know pass `succeeded`.
QString RunShell(const QString& command, bool* succeeded) {
  QProcess process;
  process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  const bool ok =
      process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  if (succeeded != nullptr) *succeeded = ok;
  return ok ? QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed() : QString();
}

bool IsMountPoint(const QString& dir) {
  for (const MountEntry& e : ReadMountTable()) {
    if (e.mountPoint == dir) return true;
  }
  return false;
}

QString MountOptionsAt(const QString& dir) {
  QString options;
  for (const MountEntry& e : ReadMountTable()) {
    // No early return: with several mounts on `dir`, the last entry in the table wins.
    if (e.mountPoint == dir) options = e.mountOptions;
  }
  return options;
}

DrivesSetting::DrivesSetting(const QStringList& devices) {
  qputenv("BRAMLEX_DRIVES", devices.join(QLatin1Char(':')).toLocal8Bit());
}

// Removes the variable instead of restoring an earlier value, so these objects should not be
// nested.
DrivesSetting::~DrivesSetting() { qunsetenv("BRAMLEX_DRIVES"); }

}  // namespace bramlex::platform::linuxbackend::testing
