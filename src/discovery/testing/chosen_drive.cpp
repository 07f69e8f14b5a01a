/*
 * Puts a session into the state the chooser leaves behind: one drive at index 1, then selected,
 * marked chosen and opened.
 */
#include "discovery/testing/chosen_drive.h"

#include "platform/device_paths.h"

namespace bramlex::discovery::testing {

TDeviceTable& ListDrive(Session& session, uint32_t number) {
  TDeviceTable& entry = session.DeviceTable[1];
  entry.DevicePath = platform::DrivePath(number);
  entry.DeviceNumber = number;
  session.DeviceCount = 1;
  return entry;
}

QString ChooseAndOpen(Session& session, int64_t device) {
  session.SelectedDevice = device;
  session.DeviceChosen = true;
  try {
    OpenSelectedDevice(session);
  } catch (const bramlex::testing::ProgramEnded& ended) {
    // With throwing error boxes a refused open arrives here as text.
    return ended.text;
  }
  return {};
}

}  // namespace bramlex::discovery::testing
