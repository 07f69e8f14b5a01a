#include "platform/linux/volume_users.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/linux/mount_table.h"
#include "platform/linux/swap_areas.h"

namespace bramlex::platform::linuxbackend {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a link of /proc says, as readlink(2) gives it ("mnt:[4026531841]", a path).
QString LinkText(const QString& path) {
  char buffer[4096];
  const ssize_t n = readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
  return n > 0 ? QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n))) : QString();
}

// The file system a path (or the file a /proc link stands for) lies on is `dev`.
bool OnDevice(const QString& path, dev_t dev) {
  struct stat st {};
  return stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == dev;
}

// The N of its "shared:N" and "master:N": mounts that follow each other.
QSet<QString> PeerGroups(const MountEntry& mount) {
  QSet<QString> groups;
  for (const QString& field : mount.optionalFields.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const qsizetype colon = field.indexOf(QLatin1Char(':'));
    if (colon > 0 && (field.startsWith(QStringLiteral("shared")) || field.startsWith(QStringLiteral("master")))) {
      groups.insert(field.mid(colon + 1));
    }
  }
  return groups;
}

// A line of /proc/PID/maps whose device field ("08:01") is `dev`: the path it maps.
QString MappedFrom(const QByteArray& maps, dev_t dev) {
  const QByteArray wanted = QByteArray::number(major(dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(dev), 16).rightJustified(2, '0');
  for (const QByteArray& line : maps.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() >= 6 && fields[3] == wanted && fields[4] != "0") {
      return QString::fromLocal8Bit(fields.mid(5).join(' '));
    }
  }
  return {};
}

// What of the file system the process of `proc` holds: a file, its working
// folder or root, a mapping; empty when nothing.
QString HeldByProcess(const QString& proc, dev_t dev) {
  for (const char* link : {"cwd", "root"}) {
    const QString path = proc + QLatin1Char('/') + QLatin1String(link);
    if (OnDevice(path, dev)) return LinkText(path);
  }
  const QDir fds(proc + QStringLiteral("/fd"));
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    const QString path = fds.filePath(fd);
    if (OnDevice(path, dev)) return LinkText(path);
  }
  return MappedFrom(ReadAll(proc + QStringLiteral("/maps")), dev);
}

}  // namespace

std::vector<VolumeUser> FileSystemUsers(dev_t dev, const QString& procRoot, const QString& sysRoot) {
  std::vector<VolumeUser> users;
  const std::vector<MountEntry> own = ParseMountInfo(ReadAll(procRoot + QStringLiteral("/self/mountinfo")));
  QSet<int> ownMounts;
  QSet<QString> ownPeerGroups;
  for (const MountEntry& mount : own) {
    if (mount.dev != dev) continue;
    ownMounts.insert(mount.id);
    ownPeerGroups.unite(PeerGroups(mount));
  }
  QSet<QString> namespacesSeen{LinkText(procRoot + QStringLiteral("/self/ns/mnt"))};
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
    // A mount of it in another namespace keeps the disk claimed once it is
    // unmounted here, unless it is a copy that follows this one (a peer or a
    // slave of it), which the unmount here takes along.
    const QString space = LinkText(dir + QStringLiteral("/ns/mnt"));
    if (space.isEmpty() || namespacesSeen.contains(space)) continue;
    namespacesSeen.insert(space);
    for (const MountEntry& mount : ParseMountInfo(ReadAll(dir + QStringLiteral("/mountinfo")))) {
      if (mount.dev != dev || PeerGroups(mount).intersects(ownPeerGroups)) continue;
      users.push_back({pid, program, QStringLiteral("смонтирован в другом пространстве имён: ") + mount.mountPoint});
      break;
    }
  }
  // Swap files on it.
  for (const SwapArea& area : ActiveSwapAreas(procRoot)) {
    if (!area.partition && OnDevice(area.path, dev)) users.push_back({0, QStringLiteral("swap"), area.path});
  }
  // Loop devices over files on it.
  const QDir block(sysRoot + QStringLiteral("/block"));
  for (const QString& name : block.entryList({QStringLiteral("loop*")}, QDir::AllEntries | QDir::System)) {
    const QString backing =
        QString::fromLocal8Bit(ReadAll(block.filePath(name) + QStringLiteral("/loop/backing_file")).trimmed());
    if (!backing.isEmpty() && OnDevice(backing, dev)) users.push_back({0, name, backing});
  }
  // File systems mounted inside it, which keep it from being unmounted.
  for (const MountEntry& mount : own) {
    if (ownMounts.contains(mount.parentId) && mount.dev != dev) {
      users.push_back({0, QString(), QStringLiteral("внутри смонтирован ") + mount.mountPoint});
    }
  }
  return users;
}

}  // namespace bramlex::platform::linuxbackend
