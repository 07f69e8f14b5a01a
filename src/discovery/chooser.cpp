#include "discovery/chooser.h"

#include "common/fatal_error.h"

namespace bramlex::discovery {

QString BusTypeToStr(int64_t busType) {
  switch (busType) {
    case 1: return QStringLiteral("SCSI");
    case 2: return QStringLiteral("ATAPI");
    case 3: return QStringLiteral("ATA");
    case 4: return QStringLiteral("IEEE 1394");
    case 5: return QStringLiteral("SSA");
    case 6: return QStringLiteral("FIBRE");
    case 7: return QStringLiteral("USB");
    case 8: return QStringLiteral("RAID");
    case 9: return QStringLiteral("ISCSI");
    case 10: return QStringLiteral("SAS");
    case 11: return QStringLiteral("SATA");
    case 12: return QStringLiteral("SD");
    case 13: return QStringLiteral("MMC");
    case 14: return QStringLiteral("VIRTUAL");
    case 15: return QStringLiteral("FBVIRTUAL");
    case 16: return QStringLiteral("SPACES");
    case 17: return QStringLiteral("NVMe");
    case 18: return QStringLiteral("SCM");
    case 19: return QStringLiteral("UFS");
    case 200: return QStringLiteral("IMAGE");
    case 201: return QStringLiteral("FLASH");
    default: return QStringLiteral("НЕИЗВЕСТНО");
  }
}

ChoiceResult ConfirmChoice(Session& session, int row) {
  if (row < 0) return ChoiceResult::NothingSelected;
  const int64_t index = static_cast<int64_t>(row) + 1;
  if (session.DeviceTable[index].IdentifyData.LBA < kMinimumDeviceSectors) return ChoiceResult::TooSmall;
  session.DeviceChosen = true;
  session.SelectedDevice = index;
  return ChoiceResult::Chosen;
}

void OpenSelectedDevice(Session& session) {
  platform::Platform& p = session.platform;
  const platform::Handle handle =
      p.CreateFile(session.Selected().DevicePath, platform::kGenericReadWrite, platform::kShareNone);
  const uint32_t error = p.GetLastError();
  if (handle == platform::kInvalidHandle || error != 0) {
    if (handle != platform::kInvalidHandle) p.CloseHandle(handle);
    FatalError(session.errors, kOpenErrorPrefix + p.FormatMessage(error), kOpenErrorCaption);
  }
  session.DeviceHandle = handle;
}

void CloseDevice(Session& session) {
  if (session.DeviceHandle == platform::kInvalidHandle) return;
  session.platform.CloseHandle(session.DeviceHandle);
  session.DeviceHandle = platform::kInvalidHandle;
}

}  // namespace bramlex::discovery
