#pragma once
// Who keeps a mounted file system from being unmounted, found without
// unmounting it, as fuser -m does: the processes with a file open on it, their
// working folder or root in it or a file of it mapped (in any mount
// namespace), a mount of it in another mount namespace (which keeps the disk
// claimed after it is unmounted here), swap files and loop devices over files
// on it, and file systems mounted inside it.

#include <QString>
#include <sys/types.h>
#include <vector>

#include "platform/platform.h"

namespace bramlex::platform::linuxbackend {

// The users of the file system on block device `dev`; `procRoot` and
// `sysRoot` are /proc and /sys, parameters for tests.
std::vector<VolumeUser> FileSystemUsers(dev_t dev, const QString& procRoot = QStringLiteral("/proc"),
                                        const QString& sysRoot = QStringLiteral("/sys"));

}  // namespace bramlex::platform::linuxbackend
