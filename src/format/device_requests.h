#pragma once
// The device requests of a format run. Each one is made through the view's
// AwaitDevice, so that a window goes on handling its messages while the
// device works, and the error code is taken at once, before anything else can
// reach the platform.
//
// A disk of 520- or 528-byte sectors (a storage array's) is no block device
// the system can write: its sectors go as READ (16) and WRITE (16), its cache
// as SYNCHRONIZE CACHE, through the SCSI pass-through, at most
// kScsiBlockIoMaxBytes a command, and its answers become the error codes a
// write or read of the block device gives.

#include <cstdint>
#include <span>

#include "format/format_view.h"
#include "platform/platform.h"

namespace bramlex::format {

struct DeviceReply {
  bool ok = false;
  uint32_t error = 0;  // the platform's last error when !ok
};

// The requests themselves, made where they are called.
class SectorIo {
 public:
  SectorIo(platform::Platform& platform, platform::Handle handle, int64_t sectorSize);

  // At `offset`, where the handle's position is (Write) or is put first (WriteAt, ReadAt).
  DeviceReply Write(int64_t offset, const uint8_t* data, int64_t size);
  DeviceReply WriteAt(int64_t offset, const uint8_t* data, int64_t size);
  DeviceReply ReadAt(int64_t offset, uint8_t* data, int64_t size);
  DeviceReply Flush();

 private:
  bool Seek(int64_t offset, DeviceReply& reply);
  // Bytes [offset, offset + size) as READ (16) or WRITE (16) commands.
  DeviceReply BlockIo(bool write, int64_t offset, uint8_t* data, int64_t size);

  platform::Platform& platform_;
  platform::Handle handle_;
  int64_t sectorSize_;
  bool blockIo_;
};

class DeviceRequests {
 public:
  // `sectorSize`: the selected disk's.
  DeviceRequests(platform::Platform& platform, platform::Handle handle, FormatView& view, int64_t sectorSize)
      : io_(platform, handle, sectorSize), view_(view) {}

  // Writes `size` bytes at `offset`, where the caller has put the handle's
  // position; done only when all were written.
  DeviceReply Write(int64_t offset, const uint8_t* data, int64_t size);
  // Positions the handle at `offset`, then writes as Write does.
  DeviceReply WriteAt(int64_t offset, const uint8_t* data, int64_t size);
  // Positions the handle at `offset` and reads `size` bytes; done only when all were read.
  DeviceReply ReadAt(int64_t offset, uint8_t* data, int64_t size);
  // Asks the device to put what it holds in its write cache on the medium.
  DeviceReply Flush();

 private:
  SectorIo io_;
  FormatView& view_;
};

// The error code a write or read of the block device would give for a SCSI
// command that ended with `status` and `sense` (fixed or descriptor format):
// a medium error as a CRC error, a disk not ready, write-protected or gone as
// such, a request off the disk as an invalid parameter, anything else as an
// I/O error. 0 for GOOD and a recovered error.
uint32_t BlockIoError(uint8_t status, std::span<const uint8_t> sense);

}  // namespace bramlex::format
