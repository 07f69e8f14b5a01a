#pragma once
// The drive's own erase at the platform layer: the Windows control codes and
// request blocks that carry it (storage re-initialize media, the storage
// protocol command with an NVMe admin command in it, the ATA pass-through with
// a data block), and the data blocks the erase reads (the NVMe Sanitize Status
// log page, the active namespace list, the erase words of ATA IDENTIFY DEVICE).
// Every field stands at its offset of the published headers and standards.

#include <cstddef>
#include <cstdint>

#include "platform/nvme_structs.h"
#include "platform/win_structs.h"

namespace bramlex::platform {

// --- Control codes ------------------------------------------------------------
// Offloads the erase to the device (ntddstor.h); an NVMe sanitize of the kind
// named in the request.
inline constexpr uint32_t IOCTL_STORAGE_REINITIALIZE_MEDIA = 0x002D9640;
// Pass-through of a protocol command (ntddstor.h).
inline constexpr uint32_t IOCTL_STORAGE_PROTOCOL_COMMAND = 0x002DD3C0;

// STORAGE_SANITIZE_METHOD.
inline constexpr uint32_t StorageSanitizeMethodDefault = 0;
inline constexpr uint32_t StorageSanitizeMethodBlockErase = 1;
inline constexpr uint32_t StorageSanitizeMethodCryptoErase = 2;

#pragma pack(push, 8)
struct STORAGE_REINITIALIZE_MEDIA {
  uint32_t Version;  // sizeof(STORAGE_REINITIALIZE_MEDIA)
  uint32_t Size;     // sizeof(STORAGE_REINITIALIZE_MEDIA)
  uint32_t TimeoutInSeconds;
  // SanitizeMethod in bits 3:0, DisallowUnrestrictedSanitizeExit in bit 4.
  uint32_t SanitizeOption;
};
static_assert(sizeof(STORAGE_REINITIALIZE_MEDIA) == 16);
static_assert(offsetof(STORAGE_REINITIALIZE_MEDIA, SanitizeOption) == 12);

inline constexpr uint32_t kSanitizeOptionMethodMask = 0x0F;
inline constexpr uint32_t kSanitizeOptionDisallowUnrestrictedExit = 0x10;

// STORAGE_PROTOCOL_COMMAND, followed by the command and its data.
inline constexpr uint32_t STORAGE_PROTOCOL_STRUCTURE_VERSION = 1;
inline constexpr uint32_t STORAGE_PROTOCOL_COMMAND_LENGTH_NVME = 0x40;
inline constexpr uint32_t STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND = 0x01;
inline constexpr uint32_t STORAGE_PROTOCOL_COMMAND_FLAG_ADAPTER_REQUEST = 0x80000000u;
// ReturnStatus values.
inline constexpr uint32_t STORAGE_PROTOCOL_STATUS_PENDING = 0;
inline constexpr uint32_t STORAGE_PROTOCOL_STATUS_SUCCESS = 1;
inline constexpr uint32_t STORAGE_PROTOCOL_STATUS_ERROR = 2;
inline constexpr uint32_t STORAGE_PROTOCOL_STATUS_INVALID_REQUEST = 3;
inline constexpr uint32_t STORAGE_PROTOCOL_STATUS_NOT_SUPPORTED = 0xFF;

struct STORAGE_PROTOCOL_COMMAND {
  uint32_t Version;
  uint32_t Length;  // sizeof(STORAGE_PROTOCOL_COMMAND)
  uint32_t ProtocolType;
  uint32_t Flags;
  uint32_t ReturnStatus;
  uint32_t ErrorCode;  // NVMe: the completion's status field (phase bit excluded)
  uint32_t CommandLength;
  uint32_t ErrorInfoLength;
  uint32_t DataToDeviceTransferLength;
  uint32_t DataFromDeviceTransferLength;
  uint32_t TimeOutValue;  // seconds
  uint32_t ErrorInfoOffset;
  uint32_t DataToDeviceBufferOffset;
  uint32_t DataFromDeviceBufferOffset;
  uint32_t CommandSpecific;
  uint32_t Reserved0;
  uint32_t FixedProtocolReturnData;  // NVMe: completion dword 0
  uint32_t Reserved1[3];
  uint8_t Command[4];  // ANYSIZE_ARRAY, padded as the compiler pads it
};
static_assert(sizeof(STORAGE_PROTOCOL_COMMAND) == 84);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, ErrorCode) == 20);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, TimeOutValue) == 40);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, CommandSpecific) == 56);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, FixedProtocolReturnData) == 64);
static_assert(offsetof(STORAGE_PROTOCOL_COMMAND, Command) == 80);
#pragma pack(pop)

inline constexpr uint32_t kProtocolCommandHeadSize = offsetof(STORAGE_PROTOCOL_COMMAND, Command);

// ATA_PASS_THROUGH_EX.AtaFlags: the data block goes to the device.
inline constexpr uint16_t ATA_FLAGS_DATA_OUT = 0x04;

// --- NVMe ---------------------------------------------------------------------
inline constexpr uint8_t kNvmeAdminFormatNvm = 0x80;
inline constexpr uint8_t kNvmeAdminSanitize = 0x84;
inline constexpr uint32_t NVME_IDENTIFY_CNS_ACTIVE_NAMESPACES = 2;
inline constexpr uint32_t NVME_LOG_PAGE_SANITIZE_STATUS = 0x81;
inline constexpr uint32_t kNvmeSanitizeLogSize = 512;
inline constexpr uint32_t kNvmeAllNamespaceIds = 0xFFFFFFFFu;

// Sanitize, command dword 10.
inline constexpr uint32_t kSanitizeActionExitFailure = 1;
inline constexpr uint32_t kSanitizeActionBlockErase = 2;
inline constexpr uint32_t kSanitizeActionOverwrite = 3;
inline constexpr uint32_t kSanitizeActionCryptoErase = 4;
inline constexpr uint32_t kSanitizeAllowUnrestrictedExit = 1u << 3;
inline constexpr uint32_t kSanitizeOverwritePassShift = 4;
inline constexpr uint32_t kSanitizeNoDeallocate = 1u << 9;

// Format NVM, command dword 10: the secure erase setting in bits 11:9.
inline constexpr uint32_t kFormatSesShift = 9;
inline constexpr uint32_t kFormatSesNone = 0;
inline constexpr uint32_t kFormatSesUserData = 1;
inline constexpr uint32_t kFormatSesCrypto = 2;

// The completion status of an NVMe command: status code type in bits 10:8,
// status code in bits 7:0 (the phase bit left out).
inline constexpr uint32_t kNvmeStatusInvalidOpcode = 0x001;
inline constexpr uint32_t kNvmeStatusInvalidField = 0x002;
inline constexpr uint32_t kNvmeStatusSanitizeFailed = 0x01C;
inline constexpr uint32_t kNvmeStatusSanitizeInProgress = 0x01D;
inline constexpr uint32_t kNvmeStatusCommandAbortRequested = 0x007;
inline constexpr uint32_t kNvmeStatusInvalidFormat = 0x10A;

#pragma pack(push, 1)
// A 64-byte NVMe submission queue entry.
struct NVME_COMMAND {
  uint8_t OPC;
  uint8_t FUSE;
  uint16_t CID;
  uint32_t NSID;
  uint32_t CDW2;
  uint32_t CDW3;
  uint64_t MPTR;
  uint64_t PRP1;
  uint64_t PRP2;
  uint32_t CDW10;
  uint32_t CDW11;
  uint32_t CDW12;
  uint32_t CDW13;
  uint32_t CDW14;
  uint32_t CDW15;
};
static_assert(sizeof(NVME_COMMAND) == STORAGE_PROTOCOL_COMMAND_LENGTH_NVME);
static_assert(offsetof(NVME_COMMAND, NSID) == 4);
static_assert(offsetof(NVME_COMMAND, CDW10) == 40);
static_assert(offsetof(NVME_COMMAND, CDW15) == 60);

// Sanitize Status log page (81h).
struct NVME_SANITIZE_STATUS_LOG {
  uint16_t SPROG;                       // progress of the running sanitize, in 1/65536
  uint16_t SSTAT;                       // bits 2:0 the status, 7:3 overwrite passes done, bit 8 global data erased
  uint32_t SCDW10;                      // command dword 10 of the latest sanitize
  uint32_t EstimatedTimeForOverwrite;   // seconds; 0xFFFFFFFF: not reported
  uint32_t EstimatedTimeForBlockErase;  // seconds
  uint32_t EstimatedTimeForCryptoErase;
  uint32_t EstimatedTimeForOverwriteNoDeallocate;
  uint32_t EstimatedTimeForBlockEraseNoDeallocate;
  uint32_t EstimatedTimeForCryptoEraseNoDeallocate;
  uint8_t Reserved[480];
};
static_assert(sizeof(NVME_SANITIZE_STATUS_LOG) == kNvmeSanitizeLogSize);
static_assert(offsetof(NVME_SANITIZE_STATUS_LOG, SSTAT) == 2);
static_assert(offsetof(NVME_SANITIZE_STATUS_LOG, SCDW10) == 4);
static_assert(offsetof(NVME_SANITIZE_STATUS_LOG, EstimatedTimeForOverwrite) == 8);
static_assert(offsetof(NVME_SANITIZE_STATUS_LOG, EstimatedTimeForCryptoErase) == 16);
static_assert(offsetof(NVME_SANITIZE_STATUS_LOG, EstimatedTimeForCryptoEraseNoDeallocate) == 28);

// SSTAT bits 2:0.
inline constexpr uint16_t kSanitizeStatusMask = 0x7;
inline constexpr uint16_t kSanitizeNeverSanitized = 0;
inline constexpr uint16_t kSanitizeCompleted = 1;
inline constexpr uint16_t kSanitizeInProgress = 2;
inline constexpr uint16_t kSanitizeFailed = 3;
inline constexpr uint16_t kSanitizeCompletedNoDeallocate = 4;
inline constexpr uint16_t kSanitizeGlobalDataErased = 1u << 8;

// The active namespace list (Identify CNS 02h): up to 1024 identifiers in
// increasing order, the first 0 ending the list.
struct NVME_ACTIVE_NAMESPACE_LIST {
  uint32_t NSID[1024];
};
static_assert(sizeof(NVME_ACTIVE_NAMESPACE_LIST) == kNvmeIdentifySize);

// SANICAP (Identify Controller bytes 331:328) and FNA (byte 524).
inline constexpr uint32_t kSanicapCryptoErase = 1u << 0;
inline constexpr uint32_t kSanicapBlockErase = 1u << 1;
inline constexpr uint32_t kSanicapOverwrite = 1u << 2;
inline constexpr uint32_t kSanicapNoDeallocateInhibited = 1u << 29;
inline constexpr uint32_t kSanicapNoDeallocateModifiesMediaShift = 30;
inline constexpr uint8_t kFnaFormatAllNamespaces = 1u << 0;
inline constexpr uint8_t kFnaEraseAllNamespaces = 1u << 1;
inline constexpr uint8_t kFnaCryptoEraseSupported = 1u << 2;
inline constexpr uint16_t kOacsFormatNvm = 1u << 1;
inline constexpr uint16_t kOacsSanitize = 1u << 9;

// --- ATA ----------------------------------------------------------------------
// The words of IDENTIFY DEVICE the erase depends on.
struct ATA_IDENTIFY_ERASE_WORDS {
  uint16_t Words0To58[59];
  uint16_t Sanitize;  // word 59: bit 12 the feature set, 13 crypto scramble, 14 overwrite, 15 block erase
  uint16_t Words60To81[22];
  uint16_t CommandSet1;  // word 82: bit 1 the security feature set
  uint16_t Words83To88[6];
  uint16_t NormalEraseTime;    // word 89
  uint16_t EnhancedEraseTime;  // word 90
  uint16_t Words91To127[37];
  uint16_t SecurityStatus;  // word 128
  uint16_t Words129To216[88];
  uint16_t RotationRate;  // word 217: 1 a solid state device, 0 not reported, 0x401..0xFFFE revolutions per minute
  uint16_t Words218To255[38];
};
static_assert(sizeof(ATA_IDENTIFY_ERASE_WORDS) == kAtaDataSize);
static_assert(offsetof(ATA_IDENTIFY_ERASE_WORDS, Sanitize) == 2 * 59);
static_assert(offsetof(ATA_IDENTIFY_ERASE_WORDS, CommandSet1) == 2 * 82);
static_assert(offsetof(ATA_IDENTIFY_ERASE_WORDS, NormalEraseTime) == 2 * 89);
static_assert(offsetof(ATA_IDENTIFY_ERASE_WORDS, EnhancedEraseTime) == 2 * 90);
static_assert(offsetof(ATA_IDENTIFY_ERASE_WORDS, SecurityStatus) == 2 * 128);
static_assert(offsetof(ATA_IDENTIFY_ERASE_WORDS, RotationRate) == 2 * 217);

// A SECURITY command's 512-byte data block (SET PASSWORD, ERASE UNIT, DISABLE PASSWORD).
struct ATA_SECURITY_PASSWORD_BLOCK {
  uint16_t Control;  // bit 0: the master password (else the user's); bit 1 of ERASE UNIT: enhanced
  uint8_t Password[32];
  uint16_t MasterPasswordIdentifier;
  uint8_t Reserved[476];
};
static_assert(sizeof(ATA_SECURITY_PASSWORD_BLOCK) == kAtaDataSize);
static_assert(offsetof(ATA_SECURITY_PASSWORD_BLOCK, Password) == 2);
static_assert(offsetof(ATA_SECURITY_PASSWORD_BLOCK, MasterPasswordIdentifier) == 34);
#pragma pack(pop)

inline constexpr uint16_t kWord59SanitizeSupported = 1u << 12;
inline constexpr uint16_t kWord59CryptoScramble = 1u << 13;
inline constexpr uint16_t kWord59Overwrite = 1u << 14;
inline constexpr uint16_t kWord59BlockErase = 1u << 15;
inline constexpr uint16_t kWord82Security = 1u << 1;
inline constexpr uint16_t kWord128Supported = 1u << 0;
inline constexpr uint16_t kWord128Enabled = 1u << 1;
inline constexpr uint16_t kWord128Locked = 1u << 2;
inline constexpr uint16_t kWord128Frozen = 1u << 3;
inline constexpr uint16_t kWord128CountExpired = 1u << 4;
inline constexpr uint16_t kWord128EnhancedErase = 1u << 5;
inline constexpr uint16_t kEraseTimeExtendedFormat = 1u << 15;
inline constexpr uint16_t kSecurityControlEnhanced = 1u << 1;

// Commands of the erase (command register) and the SANITIZE sub-commands
// (features register) with the signatures they carry in the LBA registers.
inline constexpr uint8_t kAtaCommandSanitize = 0xB4;
inline constexpr uint8_t kAtaCommandSecuritySetPassword = 0xF1;
inline constexpr uint8_t kAtaCommandSecurityErasePrepare = 0xF3;
inline constexpr uint8_t kAtaCommandSecurityEraseUnit = 0xF4;
inline constexpr uint8_t kAtaCommandSecurityDisablePassword = 0xF6;
inline constexpr uint16_t kSanitizeStatusExt = 0x0000;
inline constexpr uint16_t kSanitizeCryptoScrambleExt = 0x0011;
inline constexpr uint16_t kSanitizeBlockEraseExt = 0x0012;
inline constexpr uint16_t kSanitizeOverwriteExt = 0x0014;
inline constexpr uint64_t kCryptoScrambleSignature = 0x43727970;  // "Cryp"
inline constexpr uint64_t kBlockEraseSignature = 0x426B4572;      // "BkEr"
inline constexpr uint64_t kOverwriteSignature = 0x4F57ull << 32;  // "OW" in LBA 47:32, the pattern in 31:0

// SANITIZE STATUS EXT returns in its count field: bit 15 the last sanitize
// completed without error, 14 one in progress, 13 frozen, 12 antifreeze; its
// progress (in 1/65536) in LBA 15:0; a failed sanitize as ABORT with reason 1 in LBA 7:0.
inline constexpr uint16_t kAtaSanitizeCompleted = 1u << 15;
inline constexpr uint16_t kAtaSanitizeInProgress = 1u << 14;
inline constexpr uint16_t kAtaSanitizeFrozen = 1u << 13;
inline constexpr uint16_t kAtaSanitizeAntifreeze = 1u << 12;
inline constexpr uint8_t kAtaSanitizeReasonFailed = 1;

}  // namespace bramlex::platform
