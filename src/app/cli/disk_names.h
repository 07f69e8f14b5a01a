#pragma once
// How a command names a disk: by its number in the list, by its device path
// (/dev/sdb), by one of its /dev/disk/by-id names, or by serial=TEXT. A name
// is resolved against the list the program has just made; a name that fits no
// disk, or more than one, is refused with the disks it could have meant.

#include <QString>
#include <QStringList>
#include <cstdint>

#include "discovery/device_table.h"
#include "discovery/session.h"

namespace bramlex::cli {

inline const QString kSerialPrefix = QStringLiteral("serial=");

// Whether `text` has the form of a disk name (a number, an absolute path, or
// serial= with text); the command line refuses anything else.
bool IsDiskName(const QString& text);

struct ResolvedDisk {
  int64_t index = 0;  // 1-based into the session's device table; 0 when refused
  QString refusal;    // why, with the candidates, one line each
  int exitCode = 0;   // of a refusal
  bool ok() const { return index > 0; }
};

ResolvedDisk ResolveDiskName(const discovery::Session& session, const QString& name);

// Every name under /dev/disk/by-id of the disk, its own stable name first;
// empty when it has none.
QStringList StableNamesOf(const discovery::TDeviceTable& entry);

}  // namespace bramlex::cli
