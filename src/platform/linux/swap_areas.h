#pragma once
// The swap areas in use, as /proc/swaps lists them.

#include <QString>
#include <vector>

namespace bramlex::platform::linuxbackend {

struct SwapArea {
  QString path;            // the block device node or the file
  bool partition = false;  // a block device (type "partition"), else a file
};

// `procRoot` is /proc, a parameter for tests; none when it cannot be read.
std::vector<SwapArea> ActiveSwapAreas(const QString& procRoot);

}  // namespace bramlex::platform::linuxbackend
