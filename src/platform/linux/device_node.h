#pragma once
// The /dev node through which a block device is opened.

#include <QString>
#include <sys/types.h>

namespace bramlex::platform::linuxbackend {

// /dev/<name>, or /dev/block/<major>:<minor>, whichever is a block device with
// that number; empty when neither is.
QString DeviceNode(const QString& name, dev_t dev);

// The name under /dev/disk/by-id that leads to the block device `dev`: the
// first in name order, names after the world-wide number ("wwn-") last;
// empty when there is none.
QString StableNameOf(dev_t dev);

// True when `fd` is open on the block device `dev`.
bool IsOpenOn(int fd, dev_t dev);

}  // namespace bramlex::platform::linuxbackend
