#pragma once
// The device requests of a format run. Each one is made through the view's
// AwaitDevice, so that a window goes on handling its messages while the
// device works, and the error code is taken at once, before anything else can
// reach the platform.

#include <cstdint>

#include "format/format_view.h"
#include "platform/platform.h"

namespace bramlex::format {

struct DeviceReply {
  bool ok = false;
  uint32_t error = 0;  // the platform's last error when !ok
};

class DeviceRequests {
 public:
  DeviceRequests(platform::Platform& platform, platform::Handle handle, FormatView& view)
      : platform_(platform), handle_(handle), view_(view) {}

  // Writes `size` bytes at the handle's position; done only when all were written.
  DeviceReply Write(const uint8_t* data, int64_t size);
  // Positions the handle at `offset`, then writes as Write does.
  DeviceReply WriteAt(int64_t offset, const uint8_t* data, int64_t size);
  // Positions the handle at `offset` and reads `size` bytes; done only when all were read.
  DeviceReply ReadAt(int64_t offset, uint8_t* data, int64_t size);
  // Asks the device to put what it holds in its write cache on the medium.
  DeviceReply Flush();

 private:
  bool SeekHere(int64_t offset, DeviceReply& reply);
  DeviceReply WriteHere(const uint8_t* data, int64_t size);

  platform::Platform& platform_;
  platform::Handle handle_;
  FormatView& view_;
};

}  // namespace bramlex::format
