#include "format/device_requests.h"

namespace bramlex::format {

DeviceReply DeviceRequests::WriteHere(const uint8_t* data, int64_t size) {
  uint32_t written = 0;
  const bool ok = platform_.WriteFile(handle_, data, static_cast<uint32_t>(size), &written);
  if (ok && written == static_cast<uint32_t>(size)) return {true, 0};
  return {false, platform_.GetLastError()};
}

bool DeviceRequests::SeekHere(int64_t offset, DeviceReply& reply) {
  int64_t newPosition = -1;
  if (platform_.SetFilePointerEx(handle_, offset, &newPosition) && newPosition == offset) return true;
  reply = {false, platform_.GetLastError()};
  return false;
}

DeviceReply DeviceRequests::Write(const uint8_t* data, int64_t size) {
  DeviceReply reply;
  view_.AwaitDevice([&] { reply = WriteHere(data, size); });
  return reply;
}

DeviceReply DeviceRequests::WriteAt(int64_t offset, const uint8_t* data, int64_t size) {
  DeviceReply reply;
  view_.AwaitDevice([&] {
    if (SeekHere(offset, reply)) reply = WriteHere(data, size);
  });
  return reply;
}

DeviceReply DeviceRequests::ReadAt(int64_t offset, uint8_t* data, int64_t size) {
  DeviceReply reply;
  view_.AwaitDevice([&] {
    if (!SeekHere(offset, reply)) return;
    uint32_t read = 0;
    const bool ok = platform_.ReadFile(handle_, data, static_cast<uint32_t>(size), &read);
    reply =
        ok && read == static_cast<uint32_t>(size) ? DeviceReply{true, 0} : DeviceReply{false, platform_.GetLastError()};
  });
  return reply;
}

DeviceReply DeviceRequests::Flush() {
  DeviceReply reply;
  view_.AwaitDevice([&] {
    reply = platform_.FlushFileBuffers(handle_) ? DeviceReply{true, 0} : DeviceReply{false, platform_.GetLastError()};
  });
  return reply;
}

}  // namespace bramlex::format
