#include "app/cli/disk_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include <vector>

#include "app/cli/cli_texts.h"

namespace bramlex::cli {
namespace {

const QString kByIdFolder = QStringLiteral("/dev/disk/by-id");

bool IsNumber(const QString& text) {
  if (text.isEmpty() || text.size() > 10) return false;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return text.toULongLong() <= 0xFFFFFFFFull;
}

// The block device a path leads to (through links), 0 when it leads to none.
dev_t BlockDeviceAt(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  return st.st_rdev;
}

bool PathNamesDisk(const QString& path, const discovery::TDeviceTable& entry) {
  const platform::DriveLocation& location = entry.Location;
  if (path == location.systemPath || (!location.stableName.isEmpty() && path == location.stableName)) return true;
  const dev_t named = BlockDeviceAt(path);
  return named != 0 && named == BlockDeviceAt(location.systemPath);
}

QString SerialOf(const discovery::TDeviceTable& entry) { return entry.IdentifyData.SN.trimmed(); }

QString CandidateLine(const discovery::TDeviceTable& entry) {
  const platform::DriveLocation& location = entry.Location;
  QStringList parts{QString::number(entry.DeviceNumber),
                    location.systemPath.isEmpty() ? QStringLiteral("-") : location.systemPath};
  if (!location.stableName.isEmpty()) parts << location.stableName;
  if (!SerialOf(entry).isEmpty()) parts << kSerialPrefix + SerialOf(entry);
  parts << entry.IdentifyData.Model.trimmed();
  return QStringLiteral("  ") + parts.join(QStringLiteral("  "));
}

}  // namespace

bool IsDiskName(const QString& text) {
  if (IsNumber(text)) return true;
  if (text.startsWith(kSerialPrefix)) return text.size() > kSerialPrefix.size();
  return text.startsWith(QLatin1Char('/')) && text.size() > 1;
}

ResolvedDisk ResolveDiskName(const discovery::Session& session, const QString& name) {
  ResolvedDisk result;
  if (IsNumber(name)) {
    const uint32_t number = name.toUInt();
    for (int64_t index = 1; index <= session.DeviceCount; ++index) {
      if (session.DeviceTable[index].DeviceNumber == number) return {index, {}, 0};
    }
    // As before names existed: a number without a disk fails the command.
    return {0, NoSuchDriveText(number), kExitFailed};
  }
  std::vector<int64_t> matches;
  const bool bySerial = name.startsWith(kSerialPrefix);
  const QString serial = name.mid(kSerialPrefix.size());
  for (int64_t index = 1; index <= session.DeviceCount; ++index) {
    const discovery::TDeviceTable& entry = session.DeviceTable[index];
    if (bySerial ? SerialOf(entry) == serial : PathNamesDisk(name, entry)) matches.push_back(index);
  }
  if (matches.size() == 1) return {matches.front(), {}, 0};

  QStringList lines;
  if (matches.empty()) {
    lines << QStringLiteral("Диск «%1» не найден. Диски этой машины:").arg(name);
    for (int64_t index = 1; index <= session.DeviceCount; ++index) lines << CandidateLine(session.DeviceTable[index]);
    if (session.DeviceCount == 0) lines << QStringLiteral("  (дисков нет)");
  } else {
    lines << QStringLiteral("Имя «%1» подходит нескольким дискам, ни один не выбран:").arg(name);
    for (const int64_t index : matches) lines << CandidateLine(session.DeviceTable[index]);
    lines << QStringLiteral("Назовите диск однозначно: его номером, путём или именем из /dev/disk/by-id.");
  }
  result.refusal = lines.join(QLatin1Char('\n'));
  result.exitCode = kExitUsage;
  return result;
}

QStringList StableNamesOf(const discovery::TDeviceTable& entry) {
  QStringList names;
  if (!entry.Location.stableName.isEmpty()) names << entry.Location.stableName;
  const dev_t disk = BlockDeviceAt(entry.Location.systemPath);
  if (disk == 0) return names;
  const QStringList links = QDir(kByIdFolder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& link : links) {
    const QString path = kByIdFolder + QLatin1Char('/') + link;
    if (!names.contains(path) && BlockDeviceAt(path) == disk) names << path;
  }
  return names;
}

}  // namespace bramlex::cli
