#include "platform/linux/device_node.h"

#include <QDir>
#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace bramlex::platform::linuxbackend {
namespace {

bool IsNodeOf(const QString& path, dev_t dev) {
  struct stat st {};
  return stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev;
}

}  // namespace

QString DeviceNode(const QString& name, dev_t dev) {
  QString byName = QStringLiteral("/dev/") + name;
  if (IsNodeOf(byName, dev)) return byName;
  QString byNumber = QStringLiteral("/dev/block/%1:%2").arg(major(dev)).arg(minor(dev));
  if (IsNodeOf(byNumber, dev)) return byNumber;
  return {};
}

QString StableNameOf(dev_t dev) {
  const QString folder = QStringLiteral("/dev/disk/by-id");
  QStringList names = QDir(folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  std::stable_partition(names.begin(), names.end(),
                        [](const QString& name) { return !name.startsWith(QLatin1String("wwn-")); });
  for (const QString& name : names) {
    QString path = folder + QLatin1Char('/') + name;
    if (IsNodeOf(path, dev)) return path;
  }
  return {};
}

bool IsOpenOn(int fd, dev_t dev) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev;
}

}  // namespace bramlex::platform::linuxbackend
