/*
 * Plays a machine's drives and volumes in memory: callers open paths into handles, and reads,
 * writes and control codes on those handles act on the matching SimDrive or SimVolume. Control
 * requests to a drive pass through the claim logic, then the drive's handler, its scripted replies
 * and the default replies; reads and writes go through ReadMedium and WriteMedium to the drive's
 * content store. A write succeeds only under the claim on the whole drive, which in turn needs its
 * mounted volumes locked or dismounted first. The mutex guards the handle table and machine state
 * and is recursive, since some locked paths call methods that lock again.
 */
#include "platform/sim/sim_machine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/device_paths.h"
#include "platform/drive_replies.h"
#include "platform/logical_drive_strings.h"
#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"
#include "platform/storage_descriptors.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform::sim {
namespace {

// The system texts of a Russian Windows, with their line end, for the codes the program meets.
std::map<uint32_t, QString> DefaultMessages() {
  // These are starting values for the public messages map, so a test can replace or add a text.
  // FormatMessage answers a code missing from the map with an empty string.
  return {
      {ERROR_INVALID_FUNCTION, QStringLiteral("Неверная функция.\r\n")},
      {ERROR_FILE_NOT_FOUND, QStringLiteral("Не удается найти указанный файл.\r\n")},
      {ERROR_ACCESS_DENIED, QStringLiteral("Отказано в доступе.\r\n")},
      {ERROR_INVALID_HANDLE, QStringLiteral("Неверный дескриптор.\r\n")},
      {ERROR_WRITE_PROTECT, QStringLiteral("Носитель защищен от записи.\r\n")},
      {ERROR_NOT_READY, QStringLiteral("Устройство не готово.\r\n")},
      {ERROR_SHARING_VIOLATION,
       QStringLiteral("Процесс не может получить доступ к файлу, так как этот файл занят другим процессом.\r\n")},
      {ERROR_DEV_NOT_EXIST, QStringLiteral("Указанный сетевой ресурс или устройство больше недоступны.\r\n")},
      {ERROR_INVALID_PARAMETER, QStringLiteral("Параметр задан неверно.\r\n")},
      {ERROR_SEM_TIMEOUT, QStringLiteral("Превышен таймаут семафора.\r\n")},
      {ERROR_IO_DEVICE, QStringLiteral("Запрос не был выполнен из-за ошибки ввода/вывода на устройстве.\r\n")},
  };
}

// Built from the drive's fields at the time of the request, so facts changed after AddDrive show
// up in the next reply.
std::vector<uint8_t> DeviceDescriptor(const SimDrive& drive) {
  return DeviceDescriptorBytes(
      {drive.busType, drive.removable, drive.vendor, drive.product, drive.revision, drive.serial});
}

template <typename T>
std::vector<uint8_t> Bytes(const T& layout) {
  // The bytes are copied into a vector because a reply owns its data and outlives the layout it
  // was made from.
  const auto raw = LayoutBytes(layout);
  return {raw.begin(), raw.end()};
}

// The last error of each thread, as the system keeps it.
thread_local uint32_t tLastError = 0;

}  // namespace

SimMachine::SimMachine() : messages(DefaultMessages()) {}

// The reference returned points into the drives vector, so adding another drive may invalidate it:
// finish setting up one drive before adding the next. It takes no lock itself; PlugIn calls it
// with the lock held.
SimDrive& SimMachine::AddDrive(uint32_t number, int64_t length, uint32_t bytesPerSector) {
  SimDrive drive;
  drive.number = number;
  drive.length = length;
  drive.bytesPerSector = bytesPerSector;
  drive.product = "SIM DISK " + QByteArray::number(number);
  drive.revision = "1.0";
  // Pads the number with zeros to five digits: drive 3 gets the serial SIM00003.
  drive.serial = "SIM" + QByteArray::number(number).rightJustified(5, '0');
  drives.push_back(std::move(drive));
  return drives.back();
}

// The new number must be unused even by a pulled drive, because Drive returns the first entry with
// a number, gone or not, and would keep finding the old one.
SimDrive& SimMachine::PlugIn(uint32_t number, int64_t length, uint32_t bytesPerSector) {
  const std::lock_guard lock(mutex_);
  drivesChanged_ = true;
  return AddDrive(number, length, bytesPerSector);
}

// The entry stays in the vector and is merely marked gone, because open handles refer to drives by
// index and removing one would shift the others. Unplugging a drive that is unknown or already
// gone changes nothing and does not raise the flag.
void SimMachine::Unplug(uint32_t number) {
  const std::lock_guard lock(mutex_);
  if (SimDrive* drive = Drive(number); drive != nullptr && !drive->gone) {
    drive->gone = true;
    drivesChanged_ = true;
  }
}

bool SimMachine::RefreshDrives() {
  const std::lock_guard lock(mutex_);
  // Reads and clears the flag in one step, so one change is reported once: after a PlugIn the
  // first call gives true and the next gives false.
  return std::exchange(drivesChanged_, false);
}

// The drive number need not belong to a drive of the machine; the code that follows it back to a
// drive accepts a null result. As with AddDrive, the reference lasts until the vector grows.
SimVolume& SimMachine::AddVolume(const QString& name, uint32_t driveNumber, uint32_t partitionNumber) {
  SimVolume volume;
  volume.name = name;
  volume.deviceNumber = driveNumber;
  volume.partitionNumber = partitionNumber;
  volumes.push_back(volume);
  return volumes.back();
}

// Takes no lock, so a caller inside a platform call must already hold it. The pointer is good
// until the drives vector grows.
SimDrive* SimMachine::Drive(uint32_t number) {
  auto it = std::find_if(drives.begin(), drives.end(), [&](const SimDrive& d) { return d.number == number; });
  return it == drives.end() ? nullptr : &*it;
}

// Refused requests are included, since DeviceIoControl records a request before answering it.
std::vector<IoctlRequest> SimMachine::RequestsWithCode(uint32_t code) const {
  std::vector<IoctlRequest> out;
  std::copy_if(requests.begin(), requests.end(), std::back_inserter(out),
               [&](const IoctlRequest& r) { return r.code == code; });
  return out;
}

// Needs no lock, as the value is thread-local. It belongs to the thread and not to the machine, so
// two machines used on one thread share it.
uint32_t SimMachine::GetLastError() const { return tLastError; }

int SimMachine::OpenHandleCount() const {
  const std::lock_guard lock(mutex_);
  // Goes back to zero once each successful CreateFile has had its CloseHandle; a close that
  // reports a failed remount still removes its handle.
  return static_cast<int>(handles_.size());
}

std::vector<UnrestoredMount> SimMachine::UnrestoredMounts() const {
  const std::lock_guard lock(mutex_);
  return unrestored_;
}

std::vector<VolumeUser> SimMachine::VolumeUsers(const QString& volumePath) const {
  const std::lock_guard lock(mutex_);
  const DevicePath device = ParseDevicePath(volumePath);
  if (device.kind != DevicePath::Kind::Volume) return {};
  for (const SimVolume& volume : volumes) {
    if (volume.name != device.volumeName) continue;
    if (!volume.users.empty()) return volume.users;
    if (volume.lockError == ERROR_ACCESS_DENIED || volume.lockError == ERROR_SHARING_VIOLATION) return {VolumeUser{}};
  }
  return {};
}

std::vector<DriveHolder> SimMachine::DriveHolders(const QString& drivePath) const {
  const std::lock_guard lock(mutex_);
  const DevicePath device = ParseDevicePath(drivePath);
  if (device.kind != DevicePath::Kind::Drive) return {};
  // Searched by hand because Drive is not const. A pulled drive reports no holders.
  const auto it = std::find_if(drives.begin(), drives.end(),
                               [&](const SimDrive& drive) { return drive.number == device.driveNumber; });
  return it == drives.end() || it->gone ? std::vector<DriveHolder>{} : it->holders;
}

void SimMachine::Sleep(uint32_t milliseconds) {
  // The hook runs before the lock is taken, so a test may block in it without stopping the calls
  // of other threads.
  if (onRequest) onRequest("Sleep");
  const std::lock_guard lock(mutex_);
  sleeps.push_back(milliseconds);
  // No real time passes: the wait is recorded and the machine's clock moves on, so a run with long
  // waits finishes at once.
  clockMs += milliseconds;
}

// Returns false so that a caller can set the error and leave in one statement. Where a call
// returns a handle or a count, the comma operator drops the false and gives the failure value
// instead.
bool SimMachine::Fail(uint32_t code) {
  tLastError = code;
  return false;
}

// The pointer stays good while other handles are opened, since map nodes do not move, but not past
// the erasing of its own entry. After the lock has been let go, the handle must be looked up
// again.
SimMachine::OpenObject* SimMachine::Lookup(Handle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

// Refusals are checked from the general to the specific: a missing or pulled drive, then
// openError, then the error for write access. A refused open leaves no handle and no event.
Handle SimMachine::CreateFile(const QString& path, uint32_t access, uint32_t /*shareMode*/) {
  if (onRequest) onRequest("CreateFile");
  const std::lock_guard lock(mutex_);
  OpenObject object{path};
  const DevicePath device = ParseDevicePath(path);
  if (device.kind == DevicePath::Kind::Drive) {
    SimDrive* drive = Drive(device.driveNumber);
    if (drive == nullptr || drive->gone) return Fail(ERROR_FILE_NOT_FOUND), kInvalidHandle;
    if (drive->openError != 0) return Fail(drive->openError), kInvalidHandle;
    if ((access & kGenericWrite) && drive->exclusiveOpenError != 0) {
      return Fail(drive->exclusiveOpenError), kInvalidHandle;
    }
    // An index is kept instead of a pointer because PlugIn may move the drives in memory while
    // handles are open.
    object.drive = static_cast<int>(drive - drives.data());
  } else if (device.kind == DevicePath::Kind::Volume) {
    auto it =
        std::find_if(volumes.begin(), volumes.end(), [&](const SimVolume& v) { return v.name == device.volumeName; });
    if (it == volumes.end()) return Fail(ERROR_FILE_NOT_FOUND), kInvalidHandle;
    if (it->openError != 0) return Fail(it->openError), kInvalidHandle;
    // Applies when reading or writing is asked for; an open with no access rights gets past it,
    // which still allows asking the volume for its device number.
    if ((access & kGenericReadWrite) && it->accessOpenError != 0) return Fail(it->accessOpenError), kInvalidHandle;
    object.volume = static_cast<int>(it - volumes.begin());
  } else {
    return Fail(ERROR_FILE_NOT_FOUND), kInvalidHandle;
  }
  object.access = access;
  // Numbers count upwards and are not used again, so a stale handle fails the lookup instead of
  // reaching a newer object.
  const Handle handle = nextHandle_++;
  handles_[handle] = object;
  events << QStringLiteral("open ") + path;
  tLastError = ERROR_SUCCESS;
  return handle;
}

// Ends whatever the handle held, in the order seen in events: release of the drive's claim or
// unlock of the volume, then close. A failed remount makes the call return false with that error,
// yet the handle is gone all the same.
bool SimMachine::CloseHandle(Handle handle) {
  if (onRequest) onRequest("CloseHandle");
  const std::lock_guard lock(mutex_);
  OpenObject* object = Lookup(handle);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (object->drive >= 0) Release(drives[static_cast<std::size_t>(object->drive)], handle);
  uint32_t remountError = 0;
  if (object->volume >= 0) {
    SimVolume& volume = volumes[static_cast<size_t>(object->volume)];
    // The list describes the latest closing of a volume, so entries from an earlier one are
    // dropped first.
    unrestored_.clear();
    const SimDrive* disk = Drive(volume.deviceNumber);
    // Lock and dismount are kept on the volume, not on the handle. Example: taken out of use at
    // write count 4, with the drive now at 6, the volume counts as written and stays dismounted
    // after the close; with the count still at 4 it is mounted again.
    const bool taken = volume.locked || volume.dismounted;
    // A volume comes back in use as it was, unless its drive was written meanwhile.
    const bool written = taken && disk != nullptr && disk->writeCount != volume.writesWhenTaken;
    if (volume.locked) {
      volume.locked = false;
      events << QStringLiteral("unlock ") + volume.name;
    }
    if (volume.dismounted && volume.remountError != 0) {
      remountError = volume.remountError;
      // FormatMessage locks the mutex a second time on this thread, which works because it is
      // recursive. The volume keeps its dismounted flag on this path.
      unrestored_.push_back({volume.name, volume.mountPoint, FormatMessage(remountError)});
    } else {
      // A volume that was locked but not dismounted also ends up dismounted here if its drive was
      // written meanwhile.
      volume.dismounted = written;
    }
  }
  events << QStringLiteral("close ") + object->path;
  handles_.erase(handle);
  if (remountError != 0) return Fail(remountError);
  return true;
}

// Records the request, finds a reply and copies it out. The count of returned bytes is set to 0
// first, so a failed call reports none.
bool SimMachine::DeviceIoControl(Handle handle, uint32_t controlCode, const void* in, uint32_t inSize, void* out,
                                 uint32_t outSize, uint32_t* bytesReturned) {
  if (onRequest) onRequest("DeviceIoControl");
  const std::lock_guard lock(mutex_);
  if (bytesReturned != nullptr) *bytesReturned = 0;
  OpenObject* object = Lookup(handle);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);

  IoctlRequest request{object->path, controlCode, {}, outSize, false, {}};
  if (in != nullptr && inSize > 0) {
    const auto* bytes = static_cast<const uint8_t*>(in);
    request.input.assign(bytes, bytes + inSize);
  }
  // Taken before ClaimReply runs, so the request that first obtains the claim is itself recorded
  // as unclaimed.
  if (object->drive >= 0) request.claimed = drives[static_cast<size_t>(object->drive)].claimedBy == handle;
  // The SCSI pass-through points at its data buffer: its data-out phase is
  // read here, its data-in phase written back below.
  std::optional<SCSI_PASS_THROUGH_DIRECT> sptd;
  // A request shorter than the structure is not read as one; it goes on as a plain control code
  // without a data phase.
  if (controlCode == IOCTL_SCSI_PASS_THROUGH_DIRECT && inSize >= sizeof(SCSI_PASS_THROUGH_DIRECT)) {
    sptd = ReadLayout<SCSI_PASS_THROUGH_DIRECT>(request.input);
    if (sptd->DataIn == SCSI_IOCTL_DATA_OUT && sptd->DataBuffer != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(sptd->DataBuffer);
      request.transferOut.assign(bytes, bytes + sptd->DataTransferLength);
    }
  }
  // Recorded ahead of the reply so that refused requests show up too; a request on an unknown
  // handle has already left and is not listed.
  requests.push_back(request);

  std::optional<IoctlReply> reply;
  if (object->drive >= 0) {
    SimDrive& drive = drives[static_cast<size_t>(object->drive)];
    if (drive.gone) return Fail(ERROR_DEV_NOT_EXIST);
    // The first source that gives a reply wins. Claim handling comes first, so a handler or a
    // scripted reply cannot replace the answer to a lock or unlock on a drive.
    reply = ClaimReply(drive, handle, *object, request);
    // The handler runs with the lock held, as WriteMedium and ReadMedium require of their callers.
    if (!reply && drive.handler) reply = drive.handler(request);
    if (!reply) {
      auto scripted = drive.replies.find(controlCode);
      if (scripted != drive.replies.end()) reply = scripted->second;
    }
    if (!reply) reply = DefaultDriveReply(drive, request);
  } else {
    reply = VolumeReply(volumes[static_cast<size_t>(object->volume)], request);
  }
  if (!reply) return Fail(ERROR_INVALID_FUNCTION);
  // An error of 0 passes through, leaving a failed call whose last error is 0.
  if (!reply->ok) return Fail(reply->error);

  std::size_t blockSize = reply->data.size();
  if (sptd) {
    // Splits the reply into the request block and the data that follows. Example: for a 56-byte
    // request answered with 92 bytes, the first 56 go to the output buffer and the other 36 to the
    // request's data buffer, cut to DataTransferLength. A reply no longer than the request carries
    // no data.
    blockSize = std::min<std::size_t>(blockSize, inSize);
    if (sptd->DataIn == SCSI_IOCTL_DATA_IN && sptd->DataBuffer != nullptr) {
      const std::size_t n = std::min<std::size_t>(reply->data.size() - blockSize, sptd->DataTransferLength);
      if (n > 0) std::memcpy(sptd->DataBuffer, reply->data.data() + blockSize, n);
    }
  }
  const uint32_t copied = std::min<uint32_t>(static_cast<uint32_t>(blockSize), outSize);
  if (out != nullptr && copied > 0) std::memcpy(out, reply->data.data(), copied);
  // A reply may state a count of its own, which lets a test report a length different from what
  // was copied.
  if (bytesReturned != nullptr) *bytesReturned = reply->bytesReturned.value_or(copied);
  tLastError = ERROR_SUCCESS;
  return true;
}

// Answers from the drive's facts. Nullopt means the code is unknown here, which DeviceIoControl
// turns into ERROR_INVALID_FUNCTION.
std::optional<IoctlReply> SimMachine::DefaultDriveReply(const SimDrive& drive, const IoctlRequest& request) {
  switch (request.code) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
      return IoctlReply{true, 0, Bytes(DiskGeometry(drive.length, drive.bytesPerSector, drive.removable)),
                        std::nullopt};
    case IOCTL_DISK_GET_LENGTH_INFO:
      return IoctlReply{true, 0, Bytes(GET_LENGTH_INFORMATION{drive.length}), std::nullopt};
    case IOCTL_STORAGE_QUERY_PROPERTY: {
      const auto query = ReadLayout<STORAGE_PROPERTY_QUERY>(request.input);
      if (query.QueryType != PropertyStandardQuery) return IoctlReply::Fail(ERROR_INVALID_FUNCTION);
      if (query.PropertyId == StorageDeviceProperty) return IoctlReply{true, 0, DeviceDescriptor(drive), std::nullopt};
      if (query.PropertyId == StorageAdapterProperty) {
        return IoctlReply{true, 0, Bytes(AdapterDescriptor(drive.busType, drive.maxTransferLength, 1)), std::nullopt};
      }
      // Without a sensor the condition fails and the query falls through to the same refusal as an
      // unsupported property.
      if (query.PropertyId == StorageDeviceTemperatureProperty && drive.sensorTemperature) {
        return IoctlReply{true, 0, Bytes(TemperatureDescriptor(*drive.sensorTemperature)), std::nullopt};
      }
      return IoctlReply::Fail(ERROR_INVALID_FUNCTION);
    }
    case SMART_GET_VERSION:
      if (!drive.ideDeviceMap) return IoctlReply::Fail(ERROR_INVALID_FUNCTION);
      return IoctlReply{true, 0, Bytes(SmartVersion(*drive.ideDeviceMap, kSimSmartCapabilities)), std::nullopt};
    case IOCTL_SCSI_GET_INQUIRY_DATA: {
      if (!drive.inquiryTargetId) return IoctlReply::Fail(ERROR_INVALID_FUNCTION);
      std::vector<uint8_t> data(512, 0);
      data[0] = 1;  // one bus
      data[kSingleBusInquiryTargetIdOffset] = *drive.inquiryTargetId;
      return IoctlReply{true, 0, data, std::nullopt};
    }
    case IOCTL_DISK_UPDATE_PROPERTIES:
      // ClaimReply has already released the claim by now, so events shows the release before the
      // update.
      events << QStringLiteral("update properties ") + request.path;
      return IoctlReply{};
    case IOCTL_DISK_IS_WRITABLE: return drive.writeProtected ? IoctlReply::Fail(ERROR_WRITE_PROTECT) : IoctlReply{};
    default: return std::nullopt;
  }
}

// FSCTL_LOCK_VOLUME on a drive claims the whole drive for one handle opened
// for writing, as the real machine does before a run writes, once every volume
// of the drive is out of use; the claim ends with FSCTL_UNLOCK_VOLUME, the
// properties update or the handle's closing.
std::optional<IoctlReply> SimMachine::ClaimReply(SimDrive& drive, Handle handle, const OpenObject& object,
                                                 const IoctlRequest& request) {
  switch (request.code) {
    case FSCTL_LOCK_VOLUME:
      if ((object.access & kGenericWrite) == 0) return IoctlReply::Fail(ERROR_ACCESS_DENIED);
      // Claiming again through the same handle succeeds without a second event. It stands before
      // the refusals, so faults set after the claim do not affect the repeat.
      if (drive.claimedBy == handle) return IoctlReply{};
      // The order decides which error is seen: a write-protected drive that also has holders
      // reports the write protection.
      if (drive.writeProtected) return IoctlReply::Fail(ERROR_WRITE_PROTECT);
      if (drive.claimError != 0) return IoctlReply::Fail(drive.claimError);
      if (!drive.holders.empty()) return IoctlReply::Fail(ERROR_ACCESS_DENIED);
      if (drive.claimedBy != kInvalidHandle || VolumeInUse(drive.number)) return IoctlReply::Fail(ERROR_ACCESS_DENIED);
      events << QStringLiteral("claim ") + request.path;
      drive.claimedBy = handle;
      return IoctlReply{};
    // Succeeds even when this handle holds no claim; Release then does nothing.
    case FSCTL_UNLOCK_VOLUME: Release(drive, handle); return IoctlReply{};
    // Nullopt after the release lets the request go on to the handler, the scripted replies and
    // the default.
    case IOCTL_DISK_UPDATE_PROPERTIES: Release(drive, handle); return std::nullopt;  // answered as ever
    default: return std::nullopt;
  }
}

// A volume of the drive that is mounted: neither locked nor dismounted.
bool SimMachine::VolumeInUse(uint32_t driveNumber) const {
  // The device type is compared as well as the number, because a volume on another kind of device
  // can carry the same number without being on this disk.
  return std::any_of(volumes.begin(), volumes.end(), [&](const SimVolume& v) {
    return v.deviceType == FILE_DEVICE_DISK && v.deviceNumber == driveNumber && !v.locked && !v.dismounted;
  });
}

// Does nothing unless this handle is the holder, so closing a second handle to the drive leaves
// another's claim in place.
void SimMachine::Release(SimDrive& drive, Handle handle) {
  if (drive.claimedBy != handle) return;
  drive.claimedBy = kInvalidHandle;
  events << QStringLiteral("release ") + DrivePath(drive.number);
}

// Volumes have neither handler nor scripted replies; their faults are set through the error
// fields. Users block a lock but not a dismount.
std::optional<IoctlReply> SimMachine::VolumeReply(SimVolume& volume, const IoctlRequest& request) {
  switch (request.code) {
    case IOCTL_STORAGE_GET_DEVICE_NUMBER:
      if (volume.numberError) return IoctlReply::Fail(*volume.numberError);
      return IoctlReply{true, 0,
                        Bytes(STORAGE_DEVICE_NUMBER{volume.deviceType, volume.deviceNumber, volume.partitionNumber}),
                        std::nullopt};
    case FSCTL_LOCK_VOLUME:
      if (volume.lockError != 0) return IoctlReply::Fail(volume.lockError);
      if (!volume.users.empty()) return IoctlReply::Fail(ERROR_ACCESS_DENIED);
      // Must come before the flag is set: TakeOutOfUse returns early for a volume already locked
      // or dismounted and would not note the write count.
      TakeOutOfUse(volume);
      volume.locked = true;
      events << QStringLiteral("lock ") + volume.name;
      return IoctlReply{};
    case FSCTL_DISMOUNT_VOLUME:
      if (volume.dismountError != 0) return IoctlReply::Fail(volume.dismountError);
      TakeOutOfUse(volume);
      volume.dismounted = true;
      events << QStringLiteral("dismount ") + volume.name;
      return IoctlReply{};
    case FSCTL_ALLOW_EXTENDED_DASD_IO: return IoctlReply{};
    default: return std::nullopt;
  }
}

void SimMachine::TakeOutOfUse(SimVolume& volume) {
  // Keeps the count from the first step. Locked at count 2 and dismounted at count 3, the volume
  // still remembers 2, so the write in between is noticed at closing.
  if (volume.locked || volume.dismounted) return;
  const SimDrive* disk = Drive(volume.deviceNumber);
  volume.writesWhenTaken = disk != nullptr ? disk->writeCount : 0;
}

// The offset is absolute. Alignment and the drive's end are not checked here but when the read or
// write is made; a refused seek leaves the position unchanged.
bool SimMachine::SetFilePointerEx(Handle handle, int64_t offset, int64_t* newPosition) {
  if (onRequest) onRequest("SetFilePointerEx");
  const std::lock_guard lock(mutex_);
  OpenObject* object = Lookup(handle);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (offset < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (object->drive >= 0 && drives[static_cast<size_t>(object->drive)].failingSeeks.count(offset) > 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  object->position = offset;
  if (newPosition != nullptr) *newPosition = offset;
  tLastError = ERROR_SUCCESS;
  return true;
}

// Works in two locked steps with the hook and the delay between them. The position advances only
// on success, so a repeated write after a failure goes to the same offset.
bool SimMachine::WriteFile(Handle handle, const void* buffer, uint32_t size, uint32_t* written) {
  if (onRequest) onRequest("WriteFile");
  if (written != nullptr) *written = 0;
  // The hook and the delay come first, outside the lock: the other drives go on meanwhile.
  std::function<void(int64_t)> onWrite;
  uint32_t delayMs = 0;
  int64_t at = 0;
  {
    const std::lock_guard lock(mutex_);
    const OpenObject* object = Lookup(handle);
    if (object != nullptr && object->drive >= 0) {
      const SimDrive& target = drives[static_cast<size_t>(object->drive)];
      // Copied, not referenced, because it is called after the lock is let go, when the drives may
      // move.
      onWrite = target.onWrite;
      delayMs = target.writeDelayMs;
      at = object->position;
    }
  }
  if (onWrite) onWrite(at);
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  const std::lock_guard lock(mutex_);
  // Looked up afresh, since another thread may have closed the handle or changed the drive during
  // the hook or delay.
  OpenObject* object = Lookup(handle);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (object->drive < 0 || !(object->access & kGenericWrite)) return Fail(ERROR_ACCESS_DENIED);
  SimDrive& drive = drives[static_cast<size_t>(object->drive)];
  const auto error =
      WriteMedium(drive, object->position, static_cast<const uint8_t*>(buffer), size, drive.claimedBy == handle, true);
  if (error) return Fail(*error);
  object->position += size;
  if (written != nullptr) *written = size;
  tLastError = ERROR_SUCCESS;
  return true;
}

// Checks run in a fixed order, and the first refusal gives the error: gone, write-protected, busy,
// unclaimed, misplaced, then faulty. Refused writes are recorded with ok false, store nothing and
// do not raise writeCount.
std::optional<uint32_t> SimMachine::WriteMedium(SimDrive& drive, int64_t offset, const uint8_t* data, int64_t size,
                                                bool claimed, bool blockDevice) {
  WriteRecord record{drive.number, offset, static_cast<uint32_t>(size), false};
  auto refuse = [&](uint32_t code) {
    writes.push_back(record);
    return std::optional<uint32_t>(code);
  };
  // Needed for a limit of 0, where the drive must vanish before its first write; larger limits are
  // normally reached after a write, below.
  if (drive.vanishAfterWrites && drive.writeCount >= *drive.vanishAfterWrites) drive.gone = true;
  if (drive.gone) return refuse(drive.vanishedError);
  if (drive.writeProtected) return refuse(ERROR_WRITE_PROTECT);
  if (const uint32_t busy = drive.accessError ? drive.accessError() : 0; busy != 0) return refuse(busy);
  // Only the handle that holds the claim on the whole drive writes it.
  if (!claimed) return refuse(ERROR_ACCESS_DENIED);
  // Raw disks take whole sectors only, and nothing past their end; the block
  // device carries no blocks of a size that is no power of two.
  const int64_t sector = std::max<uint32_t>(drive.bytesPerSector, 1);
  if (offset % sector != 0 || size % sector != 0 || offset + size > drive.length ||
      (blockDevice && NeedsScsiBlockIo(drive.bytesPerSector))) {
    return refuse(ERROR_INVALID_PARAMETER);
  }
  for (const SlowWrite& slow : drive.slowWrites) {
    // The whole write is charged even if it overlaps the region in part: 524,288 bytes at 50 ms
    // per MiB add 25 ms. Overlapping regions add up, and a write that then hits a fault has still
    // cost its time.
    if (offset < slow.end && slow.begin < offset + size) clockMs += int64_t{slow.msPerMiB} * size / 1'048'576;
  }
  for (const WriteFault& fault : drive.writeFaults) {
    // Ranges exclude their end, so a write starting exactly at fault.end is not hit. One touched
    // byte refuses the whole write, including the sectors ahead of the fault.
    if (offset < fault.end && fault.begin < offset + size) return refuse(fault.error);
  }
  StoreWrite(drive, offset, data, size);
  record.ok = true;
  writes.push_back(record);
  // Lost writes count as well, since they look successful. Closing a volume compares this count to
  // tell whether its drive was written.
  drive.writeCount += 1;
  // With a limit of 2 the second write still succeeds and the drive is gone straight after it, so
  // the third is refused with vanishedError.
  if (drive.vanishAfterWrites && drive.writeCount >= *drive.vanishAfterWrites) drive.gone = true;
  return std::nullopt;
}

// Stores the bytes of a write except those falling in a lost range.
void SimMachine::StoreWrite(SimDrive& drive, int64_t offset, const uint8_t* data, int64_t size) {
  // Walks the write piece by piece, moving forward on each pass. Example: writing [0, 4096) with
  // [1024, 2048) lost stores 0 to 1024, jumps to 2048 and stores the rest.
  int64_t at = offset;
  const int64_t end = offset + size;
  while (at < end) {
    int64_t keptEnd = end;
    const LostRange* lost = nullptr;
    for (const LostRange& range : drive.lostWrites) {
      if (range.begin <= at && at < range.end) {
        lost = &range;
        break;
      }
      // Ends the kept piece at the nearest lost range ahead, whatever order the ranges are listed
      // in.
      if (at < range.begin && range.begin < keptEnd) keptEnd = range.begin;
    }
    if (lost != nullptr) {
      at = std::min(lost->end, end);
      continue;
    }
    drive.content.Write(at, data + (at - offset), keptEnd - at);
    at = keptEnd;
  }
}

// Follows WriteFile's pattern, with the delay outside the lock and a second lookup after it. A
// read is done in full or refused: one reaching past the drive's end is not shortened.
bool SimMachine::ReadFile(Handle handle, void* buffer, uint32_t size, uint32_t* read) {
  if (onRequest) onRequest("ReadFile");
  if (read != nullptr) *read = 0;
  uint32_t delayMs = 0;
  {
    const std::lock_guard lock(mutex_);
    const OpenObject* object = Lookup(handle);
    if (object != nullptr && object->drive >= 0) delayMs = drives[static_cast<size_t>(object->drive)].readDelayMs;
  }
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  const std::lock_guard lock(mutex_);
  OpenObject* object = Lookup(handle);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (object->drive < 0 || !(object->access & kGenericRead)) return Fail(ERROR_ACCESS_DENIED);
  SimDrive& drive = drives[static_cast<size_t>(object->drive)];
  const auto error = ReadMedium(drive, object->position, static_cast<uint8_t*>(buffer), size, true);
  if (error) return Fail(*error);
  object->position += size;
  if (read != nullptr) *read = size;
  tLastError = ERROR_SUCCESS;
  return true;
}

// Needs no claim, ignores write protection and leaves no record. On an error the caller's buffer
// is untouched.
std::optional<uint32_t> SimMachine::ReadMedium(SimDrive& drive, int64_t offset, uint8_t* data, int64_t size,
                                               bool blockDevice) {
  if (drive.gone) return drive.vanishedError;
  if (const uint32_t busy = drive.accessError ? drive.accessError() : 0; busy != 0) return busy;
  const int64_t sector = std::max<uint32_t>(drive.bytesPerSector, 1);
  if (offset % sector != 0 || size % sector != 0 || offset + size > drive.length ||
      (blockDevice && NeedsScsiBlockIo(drive.bytesPerSector))) {
    return ERROR_INVALID_PARAMETER;
  }
  for (const SlowRead& slow : drive.slowReads) {
    // A fixed delay per read, whatever its size, unlike slow writes, which are charged by the
    // byte.
    if (offset < slow.end && slow.begin < offset + size) clockMs += slow.delayMs;
  }
  for (const WriteFault& fault : drive.readFaults) {
    if (offset < fault.end && fault.begin < offset + size) return fault.error;
  }
  // Bytes not yet written come back as fillByte, and so do those of a lost write to fresh ground,
  // which is how a read-back can reveal the loss.
  const std::vector<uint8_t> bytes = drive.content.Read(offset, size, drive.fillByte);
  std::copy(bytes.begin(), bytes.end(), data);
  return std::nullopt;
}

// Needs a drive handle opened for writing, but not the claim. The hook is copied and called
// outside the lock, so a test can hold one drive's flush while others go on.
bool SimMachine::FlushFileBuffers(Handle handle) {
  if (onRequest) onRequest("FlushFileBuffers");
  std::function<void()> onFlush;
  {
    const std::lock_guard lock(mutex_);
    const OpenObject* object = Lookup(handle);
    if (object != nullptr && object->drive >= 0) onFlush = drives[static_cast<size_t>(object->drive)].onFlush;
  }
  if (onFlush) onFlush();
  const std::lock_guard lock(mutex_);
  OpenObject* object = Lookup(handle);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (object->drive < 0 || !(object->access & kGenericWrite)) return Fail(ERROR_ACCESS_DENIED);
  const SimDrive& drive = drives[static_cast<size_t>(object->drive)];
  if (drive.gone) return Fail(drive.vanishedError);
  if (drive.flushError != 0) return Fail(drive.flushError);
  // Refused flushes have returned before this point and are not counted.
  flushes += 1;
  tLastError = ERROR_SUCCESS;
  return true;
}

QString SimMachine::FormatMessage(uint32_t code) const {
  const std::lock_guard lock(mutex_);
  auto it = messages.find(code);
  return it == messages.end() ? QString() : it->second;
}

DriveLocation SimMachine::LocateDrive(uint32_t driveNumber) const {
  const std::lock_guard lock(mutex_);
  for (const SimDrive& drive : drives) {
    if (drive.number != driveNumber) continue;
    // Drive 2 without a path of its own is named /dev/sim2. A pulled drive is still found, and an
    // unknown number gives an empty location.
    const QString path = drive.systemPath.isEmpty() ? QStringLiteral("/dev/sim%1").arg(driveNumber) : drive.systemPath;
    return {path, drive.stableName};
  }
  return {};
}

uint32_t SimMachine::GetLogicalDriveStrings(uint32_t capacity, char16_t* buffer) {
  if (onRequest) onRequest("GetLogicalDriveStrings");
  const std::lock_guard lock(mutex_);
  if (driveStringsFail) return Fail(ERROR_INVALID_FUNCTION), 0;
  QStringList names;
  for (const SimVolume& volume : volumes) names << volume.name;
  const uint32_t length = PutLogicalDriveStrings(names, capacity, buffer);
  // A result that does not fit the capacity leaves the last error as it was; the caller has to
  // compare the returned length with its capacity.
  if (length < capacity) tLastError = ERROR_SUCCESS;
  return length;
}

}  // namespace bramlex::platform::sim
