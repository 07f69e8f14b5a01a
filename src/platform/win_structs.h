#pragma once
// Byte layouts of the storage-driver request and reply blocks, exactly as the
// published Windows headers lay them out (little endian, packed where the
// headers pack). Read and build them only through these types and the helpers
// at the end, never with loose offsets.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace bramlex::platform {

// --- Control codes ------------------------------------------------------------
inline constexpr uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x00070000;
inline constexpr uint32_t IOCTL_DISK_GET_LENGTH_INFO = 0x0007405C;
inline constexpr uint32_t IOCTL_DISK_UPDATE_PROPERTIES = 0x00070140;
inline constexpr uint32_t IOCTL_DISK_IS_WRITABLE = 0x00070024;
inline constexpr uint32_t IOCTL_STORAGE_QUERY_PROPERTY = 0x002D1400;
inline constexpr uint32_t IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x002D1080;
inline constexpr uint32_t IOCTL_SCSI_GET_INQUIRY_DATA = 0x0004100C;
inline constexpr uint32_t IOCTL_SCSI_MINIPORT = 0x0004D008;
inline constexpr uint32_t IOCTL_SCSI_MINIPORT_IDENTIFY = 0x001B0501;
inline constexpr uint32_t SMART_GET_VERSION = 0x00074080;
inline constexpr uint32_t SMART_SEND_DRIVE_COMMAND = 0x0007C084;
inline constexpr uint32_t SMART_RCV_DRIVE_DATA = 0x0007C088;
inline constexpr uint32_t IOCTL_ATA_PASS_THROUGH = 0x0004D02C;
inline constexpr uint32_t FSCTL_LOCK_VOLUME = 0x00090018;
inline constexpr uint32_t FSCTL_UNLOCK_VOLUME = 0x0009001C;
inline constexpr uint32_t FSCTL_DISMOUNT_VOLUME = 0x00090020;
inline constexpr uint32_t FSCTL_ALLOW_EXTENDED_DASD_IO = 0x00090083;

// STORAGE_PROPERTY_ID and STORAGE_QUERY_TYPE values used here.
inline constexpr uint32_t StorageDeviceProperty = 0;
inline constexpr uint32_t StorageAdapterProperty = 1;
inline constexpr uint32_t StorageDeviceTemperatureProperty = 52;
inline constexpr uint32_t PropertyStandardQuery = 0;

// STORAGE_DEVICE_NUMBER.DeviceType values.
inline constexpr uint32_t FILE_DEVICE_CD_ROM = 2;
inline constexpr uint32_t FILE_DEVICE_DISK = 7;

// STORAGE_BUS_TYPE values (one byte in the adapter descriptor).
enum StorageBusType : uint8_t {
  BusTypeUnknown = 0,
  BusTypeScsi = 1,
  BusTypeAtapi = 2,
  BusTypeAta = 3,
  BusType1394 = 4,
  BusTypeSsa = 5,
  BusTypeFibre = 6,
  BusTypeUsb = 7,
  BusTypeRAID = 8,
  BusTypeiScsi = 9,
  BusTypeSas = 10,
  BusTypeSata = 11,
  BusTypeSd = 12,
  BusTypeMmc = 13,
  BusTypeVirtual = 14,
  BusTypeFileBackedVirtual = 15,
  BusTypeSpaces = 16,
  BusTypeNvme = 17,
  BusTypeSCM = 18,
  BusTypeUfs = 19,
};

// DISK_GEOMETRY.MediaType values of a hard disk.
inline constexpr uint32_t RemovableMedia = 11;
inline constexpr uint32_t FixedMedia = 12;

#pragma pack(push, 8)
struct DISK_GEOMETRY {
  int64_t Cylinders;
  uint32_t MediaType;
  uint32_t TracksPerCylinder;
  uint32_t SectorsPerTrack;
  uint32_t BytesPerSector;
};
static_assert(sizeof(DISK_GEOMETRY) == 24);
static_assert(offsetof(DISK_GEOMETRY, BytesPerSector) == 20);

struct GET_LENGTH_INFORMATION {
  int64_t Length;
};
static_assert(sizeof(GET_LENGTH_INFORMATION) == 8);

struct STORAGE_PROPERTY_QUERY {
  uint32_t PropertyId;
  uint32_t QueryType;
  uint8_t AdditionalParameters[1];
};
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);

struct STORAGE_ADAPTER_DESCRIPTOR {
  uint32_t Version;
  uint32_t Size;
  uint32_t MaximumTransferLength;
  uint32_t MaximumPhysicalPages;
  uint32_t AlignmentMask;
  uint8_t AdapterUsesPio;
  uint8_t AdapterScansDown;
  uint8_t CommandQueueing;
  uint8_t AcceleratedTransfer;
  uint8_t BusType;
  uint16_t BusMajorVersion;
  uint16_t BusMinorVersion;
  uint8_t SrbType;
  uint8_t AddressType;
};
static_assert(sizeof(STORAGE_ADAPTER_DESCRIPTOR) == 32);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, MaximumTransferLength) == 8);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType) == 24);
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusMajorVersion) == 26);

struct STORAGE_DEVICE_DESCRIPTOR {
  uint32_t Version;
  uint32_t Size;
  uint8_t DeviceType;
  uint8_t DeviceTypeModifier;
  uint8_t RemovableMedia;
  uint8_t CommandQueueing;
  uint32_t VendorIdOffset;
  uint32_t ProductIdOffset;
  uint32_t ProductRevisionOffset;
  uint32_t SerialNumberOffset;
  uint32_t BusType;
  uint32_t RawPropertiesLength;
  uint8_t RawDeviceProperties[1];
};
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia) == 10);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset) == 12);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset) == 24);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) == 36);

// The answer to StorageDeviceTemperatureProperty: the descriptor, then
// InfoCount sensors; temperatures in °C.
struct STORAGE_TEMPERATURE_INFO {
  uint16_t Index;
  int16_t Temperature;
  int16_t OverThreshold;
  int16_t UnderThreshold;
  uint8_t OverThresholdChangable;
  uint8_t UnderThresholdChangable;
  uint8_t EventGenerated;
  uint8_t Reserved0;
  uint32_t Reserved1;
};
static_assert(sizeof(STORAGE_TEMPERATURE_INFO) == 16);

struct STORAGE_TEMPERATURE_DATA_DESCRIPTOR {
  uint32_t Version;
  uint32_t Size;
  int16_t CriticalTemperature;
  int16_t WarningTemperature;
  uint16_t InfoCount;
  uint8_t Reserved0[2];
  uint32_t Reserved1[2];
  STORAGE_TEMPERATURE_INFO TemperatureInfo[1];
};
static_assert(sizeof(STORAGE_TEMPERATURE_DATA_DESCRIPTOR) == 40);
static_assert(offsetof(STORAGE_TEMPERATURE_DATA_DESCRIPTOR, InfoCount) == 12);
static_assert(offsetof(STORAGE_TEMPERATURE_DATA_DESCRIPTOR, TemperatureInfo) == 24);

struct STORAGE_DEVICE_NUMBER {
  uint32_t DeviceType;
  uint32_t DeviceNumber;
  uint32_t PartitionNumber;
};
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12);

// The reply of IOCTL_SCSI_GET_INQUIRY_DATA starts with the bus list; for a
// single bus the first SCSI_INQUIRY_DATA follows it directly.
struct SCSI_BUS_DATA {
  uint8_t NumberOfLogicalUnits;
  uint8_t InitiatorBusId;
  uint32_t InquiryDataOffset;
};
static_assert(sizeof(SCSI_BUS_DATA) == 8);

struct SCSI_ADAPTER_BUS_INFO {
  uint8_t NumberOfBuses;
  SCSI_BUS_DATA BusData[1];
};
static_assert(sizeof(SCSI_ADAPTER_BUS_INFO) == 12);

struct SCSI_INQUIRY_DATA {
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t DeviceClaimed;
  uint32_t InquiryDataLength;
  uint32_t NextInquiryDataOffset;
  uint8_t InquiryData[1];
};
static_assert(offsetof(SCSI_INQUIRY_DATA, TargetId) == 1);
#pragma pack(pop)

// Where the target identifier of the first device stands in a single-bus inquiry reply.
inline constexpr std::size_t kSingleBusInquiryTargetIdOffset =
    sizeof(SCSI_ADAPTER_BUS_INFO) + offsetof(SCSI_INQUIRY_DATA, TargetId);
static_assert(kSingleBusInquiryTargetIdOffset == 13);

// The S.M.A.R.T. driver interface (ntdddisk.h) is byte packed.
#pragma pack(push, 1)
struct GETVERSIONINPARAMS {
  uint8_t bVersion;
  uint8_t bRevision;
  uint8_t bReserved;
  uint8_t bIDEDeviceMap;
  uint32_t fCapabilities;
  uint32_t dwReserved[4];
};
static_assert(sizeof(GETVERSIONINPARAMS) == 24);
static_assert(offsetof(GETVERSIONINPARAMS, bIDEDeviceMap) == 3);

// GETVERSIONINPARAMS.fCapabilities bits.
inline constexpr uint32_t CAP_ATA_ID_CMD = 1;
inline constexpr uint32_t CAP_ATAPI_ID_CMD = 2;
inline constexpr uint32_t CAP_SMART_CMD = 4;

struct IDEREGS {
  uint8_t bFeaturesReg;
  uint8_t bSectorCountReg;
  uint8_t bSectorNumberReg;
  uint8_t bCylLowReg;
  uint8_t bCylHighReg;
  uint8_t bDriveHeadReg;
  uint8_t bCommandReg;
  uint8_t bReserved;
};
static_assert(sizeof(IDEREGS) == 8);

struct SENDCMDINPARAMS {
  uint32_t cBufferSize;
  IDEREGS irDriveRegs;
  uint8_t bDriveNumber;
  uint8_t bReserved[3];
  uint32_t dwReserved[4];
  uint8_t bBuffer[1];
};
static_assert(sizeof(SENDCMDINPARAMS) == 33);
static_assert(offsetof(SENDCMDINPARAMS, irDriveRegs) == 4);
static_assert(offsetof(SENDCMDINPARAMS, bDriveNumber) == 12);
static_assert(offsetof(SENDCMDINPARAMS, bBuffer) == 32);

struct DRIVERSTATUS {
  uint8_t bDriverError;
  uint8_t bIDEError;
  uint8_t bReserved[2];
  uint32_t dwReserved[2];
};
static_assert(sizeof(DRIVERSTATUS) == 12);

struct SENDCMDOUTPARAMS {
  uint32_t cBufferSize;
  DRIVERSTATUS DriverStatus;
  uint8_t bBuffer[1];
};
static_assert(sizeof(SENDCMDOUTPARAMS) == 17);
static_assert(offsetof(SENDCMDOUTPARAMS, bBuffer) == 16);

struct SRB_IO_CONTROL {
  uint32_t HeaderLength;
  uint8_t Signature[8];
  uint32_t Timeout;
  uint32_t ControlCode;
  uint32_t ReturnCode;
  uint32_t Length;
};
static_assert(sizeof(SRB_IO_CONTROL) == 28);
#pragma pack(pop)

// ATA_PASS_THROUGH_EX.AtaFlags values used here.
inline constexpr uint16_t ATA_FLAGS_DRDY_REQUIRED = 0x01;
inline constexpr uint16_t ATA_FLAGS_DATA_IN = 0x02;
inline constexpr uint16_t ATA_FLAGS_48BIT_COMMAND = 0x08;

// The ATA pass-through request (ntddscsi.h) as the program, a 32-bit one,
// lays it out: DataBufferOffset is a 4-byte ULONG_PTR. The two task files are
// register blocks in IDEREGS order; on return the command byte holds the ATA
// status and the features byte the ATA error. PreviousTaskFile carries the
// high-order bytes of a 48-bit command.
struct ATA_PASS_THROUGH_EX {
  uint16_t Length;
  uint16_t AtaFlags;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t ReservedAsUchar;
  uint32_t DataTransferLength;
  uint32_t TimeOutValue;
  uint32_t ReservedAsUlong;
  uint32_t DataBufferOffset;
  IDEREGS PreviousTaskFile;
  IDEREGS CurrentTaskFile;
};
static_assert(sizeof(ATA_PASS_THROUGH_EX) == 40);
static_assert(offsetof(ATA_PASS_THROUGH_EX, DataTransferLength) == 8);
static_assert(offsetof(ATA_PASS_THROUGH_EX, DataBufferOffset) == 20);
static_assert(offsetof(ATA_PASS_THROUGH_EX, PreviousTaskFile) == 24);
static_assert(offsetof(ATA_PASS_THROUGH_EX, CurrentTaskFile) == 32);

// Sizes the program's requests are built from.
inline constexpr uint32_t kAtaDataSize = 512;  // one IDENTIFY or S.M.A.R.T. data block
// SENDCMDINPARAMS without its one-byte bBuffer: the input of the S.M.A.R.T. requests.
inline constexpr uint32_t kSendCmdInSizeWithoutBuffer = offsetof(SENDCMDINPARAMS, bBuffer);
static_assert(kSendCmdInSizeWithoutBuffer == 32);
// SENDCMDOUTPARAMS head followed by a full data block.
inline constexpr uint32_t kSendCmdOutWithData = offsetof(SENDCMDOUTPARAMS, bBuffer) + kAtaDataSize;
static_assert(kSendCmdOutWithData == 528);
// The miniport IDENTIFY block: SRB_IO_CONTROL, SENDCMDINPARAMS, then room for the reply.
inline constexpr uint32_t kMiniportIdentifyBlockSize =
    sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDINPARAMS) + kAtaDataSize - 1;
static_assert(kMiniportIdentifyBlockSize == 572);
// Where the IDENTIFY data lie in a miniport reply, and the least reply that holds them.
inline constexpr uint32_t kMiniportIdentifyDataOffset = sizeof(SRB_IO_CONTROL) + offsetof(SENDCMDOUTPARAMS, bBuffer);
static_assert(kMiniportIdentifyDataOffset == 44);
inline constexpr uint32_t kMiniportIdentifyMinimumReply = kMiniportIdentifyDataOffset + kAtaDataSize;
static_assert(kMiniportIdentifyMinimumReply == 556);

// --- Reading and writing the layouts -------------------------------------------
// A layout read from a byte buffer; bytes past the end of the buffer read as zero.
template <typename T>
T ReadLayout(std::span<const uint8_t> bytes, std::size_t offset = 0) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value{};
  if (offset < bytes.size()) {
    std::memcpy(&value, bytes.data() + offset, std::min(sizeof(T), bytes.size() - offset));
  }
  return value;
}

// Places a layout into a byte buffer; the part that does not fit is dropped.
template <typename T>
void WriteLayout(std::span<uint8_t> bytes, const T& value, std::size_t offset = 0) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (offset < bytes.size()) {
    std::memcpy(bytes.data() + offset, &value, std::min(sizeof(T), bytes.size() - offset));
  }
}

// The raw bytes of a layout.
template <typename T>
std::array<uint8_t, sizeof(T)> LayoutBytes(const T& value) {
  std::array<uint8_t, sizeof(T)> out{};
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

}  // namespace bramlex::platform
