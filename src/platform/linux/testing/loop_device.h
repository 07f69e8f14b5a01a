#pragma once
// Real block devices for tests: loop devices over sparse image files under
// /tmp that the test creates, and detaches and deletes when it ends (also
// when it fails). They need root and loop support; Unavailable() says why
// they cannot be had.

#include <QFile>
#include <QProcess>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bramlex::platform::linuxbackend::testing {

// Empty when loop devices can be created here, else the reason.
std::string LoopDevicesUnavailable();

struct LoopOptions {
  uint32_t logicalBlockSize = 0;  // 0: the default 512
  bool partitionScan = false;
  bool readOnly = false;
};

class LoopDevice {
 public:
  explicit LoopDevice(int64_t bytes, LoopOptions options = {});
  // A loop device stacked on the block device `backingDevice`.
  explicit LoopDevice(const QString& backingDevice);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool ok() const { return fd_ >= 0; }
  const QString& path() const { return path_; }    // /dev/loopN
  QString name() const { return path_.mid(5); }    // loopN
  const QString& image() const { return image_; }  // the backing file

  // Adds partitions 1, 2, ... over the given byte ranges {start, length}
  // straight to the kernel (BLKPG), whichever partition tables it can read.
  bool AddPartitions(const std::vector<std::pair<int64_t, int64_t>>& partitions);

  // Asks the kernel to detach the device now (it goes once nobody has it open).
  void Detach();
  // The image grown to `bytes` and the kernel told (LOOP_SET_CAPACITY): a
  // medium put into an empty bay, on a node that stays the test's own throughout.
  bool Grow(int64_t bytes);

  // Bytes of the backing file.
  std::vector<uint8_t> Read(int64_t offset, int64_t length) const;
  void Fill(uint8_t value);
  // SHA-256 of the backing file: what proves that a refused run wrote nothing.
  QByteArray Checksum() const;

 private:
  bool Bind(int backingFd, LoopOptions options);

  QString image_;
  QString path_;
  int fd_ = -1;
  bool attached_ = false;
};

// A file system mounted on a directory under /tmp for the life of the object.
class TempMount {
 public:
  TempMount(const QString& device, const QString& fsType, unsigned long flags = 0, const QString& data = {});
  // A second mount point of an already mounted file system (a bind mount of `source`).
  TempMount(const QString& bindSource);
  ~TempMount();
  TempMount(const TempMount&) = delete;
  TempMount& operator=(const TempMount&) = delete;

  bool ok() const { return ok_; }
  const QString& dir() const { return dir_; }

 private:
  QString dir_;
  bool ok_ = false;
};

// True when every byte is `value`.
bool AllBytes(const std::vector<uint8_t>& bytes, uint8_t value);

bool MakeExt4(const QString& device);
// An ext4 file system made on `device`, with one file on it.
bool MakeExt4WithFile(const QString& device, const QString& fileName);

// The ext4 file system of MakeExt4WithFile mounted read-only without its
// journal (so not one byte of the disk changes) and kept busy by that file,
// held open, for the life of the object.
class BusyReadOnlyMount {
 public:
  BusyReadOnlyMount(const QString& device, const QString& fileName);
  bool ok() const { return mount_.ok() && held_.isOpen(); }
  const QString& dir() const { return mount_.dir(); }

 private:
  TempMount mount_;
  QFile held_;
};

// A disk whose ext4 file system is in use and mounted twice for the life of
// the object: read-only and busy (a BusyReadOnlyMount), and again at a second
// mount point bound to the first, the innermost, which an unmount takes first.
struct TwiceMountedBusyDisk {
  explicit TwiceMountedBusyDisk(int64_t bytes);
  bool ok() const { return loop.ok() && first && first->ok() && second && second->ok(); }

  LoopDevice loop;
  std::unique_ptr<BusyReadOnlyMount> first;
  std::unique_ptr<TempMount> second;
  static constexpr const char* kHeldFile = "held-open.txt";
};

// Swap made on `device` and in use for the life of the object.
class ActiveSwap {
 public:
  explicit ActiveSwap(const QString& device);
  ~ActiveSwap();
  ActiveSwap(const ActiveSwap&) = delete;
  ActiveSwap& operator=(const ActiveSwap&) = delete;
  bool ok() const { return ok_; }
  // True when the kernel lists `device` among the active swap areas.
  static bool Active(const QString& device);

 private:
  QString device_;
  bool ok_ = false;
};

// The ext4 file system on `device` mounted read-only (without its journal, so
// that no byte changes) for the life of the object, in a mount namespace of its
// own that holds this mount alone: a detached mount (fsmount), which the kernel
// keeps in an anonymous namespace. It is in no process's mount table, yet the
// device is in use. (A namespace made by unshare would be a copy of every mount
// of the machine: it would keep other tests' file systems in use after they
// unmount them.)
class MountInOtherNamespace {
 public:
  explicit MountInOtherNamespace(const QString& device);
  ~MountInOtherNamespace();
  MountInOtherNamespace(const MountInOtherNamespace&) = delete;
  MountInOtherNamespace& operator=(const MountInOtherNamespace&) = delete;
  bool ok() const { return mount_ >= 0; }

 private:
  int mount_ = -1;  // the detached mount
};

// `device` held open exclusively (O_EXCL), as another program holds a disk,
// for the life of the object.
// A child process ("sleep") that keeps the file `path` open, as its standard
// input, for the life of the object: a volume busy through another process.
class FileHeldByChild {
 public:
  explicit FileHeldByChild(const QString& path);
  ~FileHeldByChild();
  FileHeldByChild(const FileHeldByChild&) = delete;
  FileHeldByChild& operator=(const FileHeldByChild&) = delete;
  bool ok() const { return process_.state() == QProcess::Running; }
  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
};

class ExclusiveOpen {
 public:
  explicit ExclusiveOpen(const QString& device);
  ~ExclusiveOpen();
  ExclusiveOpen(const ExclusiveOpen&) = delete;
  ExclusiveOpen& operator=(const ExclusiveOpen&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A small tmpfs that holds the image files of the loop devices made while it
// lives (TMPDIR points into it). Once Fill() has taken every free page, a
// write to a hole punched in an image (PunchHole) fails there: a disk with
// a media error.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(int64_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool ok() const { return mounted_; }
  bool Fill();

 private:
  QString dir_;
  QByteArray savedTmpdir_;
  bool hadTmpdir_ = false;
  bool mounted_ = false;
};

// Gives back the pages of bytes [offset, offset + length) of an image file.
bool PunchHole(const QString& image, int64_t offset, int64_t length);

// Runs a shell command; its standard output, or an empty text when it fails.
QString RunShell(const QString& command, bool* succeeded = nullptr);

// True when `dir` is a mount point now (per /proc/self/mountinfo).
bool IsMountPoint(const QString& dir);
// The per-mount options of the mount at `dir` ("rw,nosuid,noatime"), empty when none.
QString MountOptionsAt(const QString& dir);

// Sets BRAMLEX_DRIVES to the given devices for the life of the object.
class DrivesSetting {
 public:
  explicit DrivesSetting(const QStringList& devices);
  ~DrivesSetting();
};

}  // namespace bramlex::platform::linuxbackend::testing
