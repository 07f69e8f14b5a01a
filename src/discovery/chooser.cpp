#include "discovery/chooser.h"

#include "common/fatal_error.h"

namespace bramlex::discovery {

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
