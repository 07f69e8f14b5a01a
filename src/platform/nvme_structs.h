#pragma once
// The NVMe side of the storage property query, laid out as the published
// Windows headers lay it out (ntddstor.h, nvme.h): a STORAGE_PROPERTY_QUERY
// whose additional parameters carry a STORAGE_PROTOCOL_SPECIFIC_DATA, answered
// by a STORAGE_PROTOCOL_DATA_DESCRIPTOR followed by the NVMe data. And the
// three NVMe data blocks the program reads: Identify Controller, Identify
// Namespace and the SMART / Health Information log page, reduced to the
// fields it uses, every one at its offset of the NVMe standard.

#include <cstddef>
#include <cstdint>

#include "platform/win_structs.h"

namespace bramlex::platform {

// STORAGE_PROPERTY_ID values of the protocol-specific queries.
inline constexpr uint32_t StorageAdapterProtocolSpecificProperty = 49;
inline constexpr uint32_t StorageDeviceProtocolSpecificProperty = 50;

// STORAGE_PROTOCOL_TYPE and STORAGE_PROTOCOL_NVME_DATA_TYPE values.
inline constexpr uint32_t ProtocolTypeNvme = 3;
inline constexpr uint32_t NVMeDataTypeIdentify = 1;
inline constexpr uint32_t NVMeDataTypeLogPage = 2;

// Identify CNS values and the log page identifier used here.
inline constexpr uint32_t NVME_IDENTIFY_CNS_SPECIFIC_NAMESPACE = 0;
inline constexpr uint32_t NVME_IDENTIFY_CNS_CONTROLLER = 1;
inline constexpr uint32_t NVME_LOG_PAGE_HEALTH_INFO = 2;
inline constexpr uint32_t NVME_LOG_PAGE_DEVICE_SELF_TEST = 6;

// The namespace an Identify Namespace asks about when the request names none:
// the one behind the handle.
inline constexpr uint32_t kNvmeCurrentNamespace = 0;

#pragma pack(push, 8)
struct STORAGE_PROTOCOL_SPECIFIC_DATA {
  uint32_t ProtocolType;
  uint32_t DataType;
  uint32_t ProtocolDataRequestValue;     // Identify: the CNS; log page: the log identifier
  uint32_t ProtocolDataRequestSubValue;  // Identify: the namespace; log page: offset, low half
  uint32_t ProtocolDataOffset;           // where the data start, counted from this structure
  uint32_t ProtocolDataLength;
  uint32_t FixedProtocolReturnData;
  uint32_t ProtocolDataRequestSubValue2;
  uint32_t ProtocolDataRequestSubValue3;
  uint32_t ProtocolDataRequestSubValue4;
};
static_assert(sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) == 40);
static_assert(offsetof(STORAGE_PROTOCOL_SPECIFIC_DATA, ProtocolDataOffset) == 16);

struct STORAGE_PROTOCOL_DATA_DESCRIPTOR {
  uint32_t Version;
  uint32_t Size;
  STORAGE_PROTOCOL_SPECIFIC_DATA ProtocolSpecificData;
};
static_assert(sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR) == 48);
#pragma pack(pop)

// Where the protocol data stand in a query and in its reply.
inline constexpr uint32_t kProtocolQueryDataOffset = offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters);
static_assert(kProtocolQueryDataOffset == 8);
inline constexpr uint32_t kProtocolReplyDataOffset = offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData);
static_assert(kProtocolReplyDataOffset == 8);
// The protocol data follow their description directly.
inline constexpr uint32_t kProtocolDataOffset = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);

inline constexpr uint32_t kNvmeIdentifySize = 4096;
inline constexpr uint32_t kNvmeHealthLogSize = 512;
inline constexpr uint32_t kNvmeSelfTestLogSize = 564;

// The NVMe blocks are byte packed; multi-byte fields are little endian.
#pragma pack(push, 1)
struct NVME_LBA_FORMAT {
  uint16_t MS;    // metadata bytes per block
  uint8_t LBADS;  // block size as a power of two
  uint8_t RP;     // relative performance, bits 1:0
};
static_assert(sizeof(NVME_LBA_FORMAT) == 4);

struct NVME_IDENTIFY_CONTROLLER_DATA {
  uint16_t VID;
  uint16_t SSVID;
  uint8_t SN[20];
  uint8_t MN[40];
  uint8_t FR[8];
  uint8_t RAB;
  uint8_t IEEE[3];
  uint8_t CMIC;
  uint8_t MDTS;  // 2^MDTS pages of the smallest memory page size; 0: no limit
  uint16_t CNTLID;
  uint32_t VER;  // major in bits 31:16, minor 15:8, tertiary 7:0
  uint8_t Reserved0[172];
  uint16_t OACS;  // bit 1: Format NVM
  uint8_t ACL;
  uint8_t AERL;
  uint8_t FRMW;
  uint8_t LPA;
  uint8_t ELPE;
  uint8_t NPSS;
  uint8_t AVSCC;
  uint8_t APSTA;
  uint16_t WCTEMP;  // Kelvin
  uint16_t CCTEMP;  // Kelvin
  uint8_t Reserved1[10];
  uint8_t TNVMCAP[16];  // bytes, 128-bit
  uint8_t UNVMCAP[16];
  uint8_t Reserved2[16];
  uint32_t SANICAP;  // bit 0 crypto erase, bit 1 block erase, bit 2 overwrite
  uint8_t Reserved3[180];
  uint8_t SQES;
  uint8_t CQES;
  uint16_t MAXCMD;
  uint32_t NN;
  uint16_t ONCS;  // bit 2 Dataset Management (deallocate), bit 3 Write Zeroes
  uint16_t FUSES;
  uint8_t FNA;
  uint8_t VWC;  // bit 0: a volatile write cache is present
  uint8_t Reserved4[3570];
};
static_assert(sizeof(NVME_IDENTIFY_CONTROLLER_DATA) == kNvmeIdentifySize);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, SN) == 4);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, MN) == 24);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, FR) == 64);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, MDTS) == 77);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, CNTLID) == 78);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, VER) == 80);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, OACS) == 256);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, WCTEMP) == 266);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, CCTEMP) == 268);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, TNVMCAP) == 280);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, SANICAP) == 328);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, NN) == 516);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, ONCS) == 520);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, FNA) == 524);
static_assert(offsetof(NVME_IDENTIFY_CONTROLLER_DATA, VWC) == 525);

inline constexpr std::size_t kNvmeLbaFormatCount = 64;

struct NVME_IDENTIFY_NAMESPACE_DATA {
  uint64_t NSZE;  // size in logical blocks
  uint64_t NCAP;  // capacity in logical blocks
  uint64_t NUSE;  // blocks in use
  uint8_t NSFEAT;
  uint8_t NLBAF;  // number of LBA formats, counted from 0
  uint8_t FLBAS;  // the formatted LBA format: bits 3:0, and bits 6:5 above them
  uint8_t Reserved0[6];
  uint8_t DLFEAT;  // bits 2:0, what a deallocated block reads as: 1 zeros, 2 FFh, 0 not told
  uint8_t Reserved2[94];
  NVME_LBA_FORMAT LBAF[kNvmeLbaFormatCount];
  uint8_t Reserved1[3712];
};
static_assert(sizeof(NVME_IDENTIFY_NAMESPACE_DATA) == kNvmeIdentifySize);
static_assert(offsetof(NVME_IDENTIFY_NAMESPACE_DATA, NLBAF) == 25);
static_assert(offsetof(NVME_IDENTIFY_NAMESPACE_DATA, FLBAS) == 26);
static_assert(offsetof(NVME_IDENTIFY_NAMESPACE_DATA, DLFEAT) == 33);
static_assert(offsetof(NVME_IDENTIFY_NAMESPACE_DATA, LBAF) == 128);

struct NVME_HEALTH_INFO_LOG {
  uint8_t CriticalWarning;
  uint16_t CompositeTemperature;  // Kelvin
  uint8_t AvailableSpare;
  uint8_t AvailableSpareThreshold;
  uint8_t PercentageUsed;
  uint8_t EnduranceGroupCriticalWarning;
  uint8_t Reserved0[25];
  uint8_t DataUnitsRead[16];  // thousands of 512-byte units, 128-bit
  uint8_t DataUnitsWritten[16];
  uint8_t HostReadCommands[16];
  uint8_t HostWriteCommands[16];
  uint8_t ControllerBusyTime[16];  // minutes
  uint8_t PowerCycles[16];
  uint8_t PowerOnHours[16];
  uint8_t UnsafeShutdowns[16];
  uint8_t MediaErrors[16];
  uint8_t ErrorInfoLogEntryCount[16];
  uint32_t WarningCompositeTemperatureTime;   // minutes
  uint32_t CriticalCompositeTemperatureTime;  // minutes
  uint16_t TemperatureSensor[8];              // Kelvin; 0: no such sensor
  uint32_t ThermalMgmtTemp1TransitionCount;
  uint32_t ThermalMgmtTemp2TransitionCount;
  uint32_t ThermalMgmtTemp1TotalTime;  // seconds
  uint32_t ThermalMgmtTemp2TotalTime;  // seconds
  uint8_t Reserved1[280];
};
static_assert(sizeof(NVME_HEALTH_INFO_LOG) == kNvmeHealthLogSize);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, CompositeTemperature) == 1);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, EnduranceGroupCriticalWarning) == 6);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, DataUnitsRead) == 32);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, PowerCycles) == 112);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, ErrorInfoLogEntryCount) == 176);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, WarningCompositeTemperatureTime) == 192);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, TemperatureSensor) == 200);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, ThermalMgmtTemp1TransitionCount) == 216);
static_assert(offsetof(NVME_HEALTH_INFO_LOG, ThermalMgmtTemp2TotalTime) == 228);
#pragma pack(pop)

}  // namespace bramlex::platform
