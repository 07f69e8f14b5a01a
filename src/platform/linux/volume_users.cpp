#include "platform/linux/volume_users.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/linux/mount_table.h"

namespace bramlex::platform::linuxbackend {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file system a path (or the file a /proc link stands for) lies on.
bool OnDevice(const QString& path, dev_t dev) {
  struct stat st {};
  return stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == dev;
}

QString LinkTarget(const QString& path) { return QFile::symLinkTarget(path); }

// A line of /proc/PID/maps whose device field ("08:01") is `dev`: the path it maps.
QString MappedFrom(const QByteArray& maps, dev_t dev) {
  const QByteArray wanted = QByteArray::number(major(dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(dev), 16).rightJustified(2, '0');
  for (const QByteArray& line : maps.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() >= 5 && fields[3] == wanted && fields[4] != "0") {
      return fields.size() >= 6 ? QString::fromLocal8Bit(fields.mid(5).join(' ')) : QString();
    }
  }
  return {};
}

// What of the file system process `pid` holds: a file, its working folder
// or root, a mapping; empty when nothing.
QString HeldByProcess(const QString& proc, dev_t dev) {
  for (const char* link : {"cwd", "root"}) {
    const QString path = proc + QLatin1Char('/') + QLatin1String(link);
    if (OnDevice(path, dev)) return LinkTarget(path);
  }
  const QDir fds(proc + QStringLiteral("/fd"));
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    const QString path = fds.filePath(fd);
    if (OnDevice(path, dev)) return LinkTarget(path);
  }
  const QByteArray maps = ReadAll(proc + QStringLiteral("/maps"));
  if (const QString mapped = MappedFrom(maps, dev); !mapped.isEmpty()) return mapped;
  return {};
}

bool MountsDevice(const MountEntry& entry, dev_t dev) { return entry.dev == dev; }

}  // namespace

std::vector<VolumeUser> FileSystemUsers(dev_t dev, const QString& procRoot, const QString& sysRoot) {
  std::vector<VolumeUser> users;
  const QString ownNamespace = LinkTarget(procRoot + QStringLiteral("/self/ns/mnt"));
  QSet<QString> namespacesSeen{ownNamespace};
  const QDir proc(procRoot);
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    const uint32_t pid = entry.toUInt(&isPid);
    if (!isPid) continue;
    const QString dir = proc.filePath(entry);
    const QString program = QString::fromLocal8Bit(ReadAll(dir + QStringLiteral("/comm")).trimmed());
    if (const QString held = HeldByProcess(dir, dev); !held.isEmpty()) {
      users.push_back({pid, program, held});
      continue;
    }
    // A mount of it in another namespace: umount here succeeds, the disk stays claimed.
    const QString space = LinkTarget(dir + QStringLiteral("/ns/mnt"));
    if (space.isEmpty() || namespacesSeen.contains(space)) continue;
    namespacesSeen.insert(space);
    for (const MountEntry& mount : ParseMountInfo(ReadAll(dir + QStringLiteral("/mountinfo")))) {
      if (!MountsDevice(mount, dev)) continue;
      users.push_back({pid, program, QStringLiteral("смонтирован в другом пространстве имён: ") + mount.mountPoint});
      break;
    }
  }
  // Swap files on it.
  const QList<QByteArray> swaps = ReadAll(procRoot + QStringLiteral("/swaps")).split('\n');
  for (qsizetype i = 1; i < swaps.size(); ++i) {
    const QList<QByteArray> fields = swaps[i].simplified().split(' ');
    if (fields.size() >= 2 && fields[1] == "file" && OnDevice(QString::fromLocal8Bit(fields[0]), dev)) {
      users.push_back({0, QStringLiteral("swap"), QString::fromLocal8Bit(fields[0])});
    }
  }
  // Loop devices over files on it.
  const QDir block(sysRoot + QStringLiteral("/block"));
  for (const QString& name : block.entryList({QStringLiteral("loop*")}, QDir::AllEntries | QDir::System)) {
    const QString backing =
        QString::fromLocal8Bit(ReadAll(block.filePath(name) + QStringLiteral("/loop/backing_file")).trimmed());
    if (!backing.isEmpty() && OnDevice(backing, dev)) users.push_back({0, name, backing});
  }
  // File systems mounted inside it.
  const std::vector<MountEntry> table = ReadMountTable();
  QSet<int> ownMounts;
  for (const MountEntry& mount : table) {
    if (MountsDevice(mount, dev)) ownMounts.insert(mount.id);
  }
  for (const MountEntry& mount : table) {
    if (ownMounts.contains(mount.parentId) && !MountsDevice(mount, dev)) {
      users.push_back({0, QStringLiteral("mount"), mount.mountPoint});
    }
  }
  return users;
}

}  // namespace bramlex::platform::linuxbackend
