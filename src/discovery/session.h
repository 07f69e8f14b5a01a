#pragma once
// The state one run of the program shares between its parts: the platform,
// the outputs, the device table and the chosen device with its open handle.

#include "common/fatal_error.h"
#include "common/log_sinks.h"
#include "discovery/device_table.h"
#include "platform/platform.h"

namespace bramlex::discovery {

struct Session {
  Session(platform::Platform& p, Logs& l, ErrorBoxes& e) : platform(p), logs(l), errors(e) {}

  platform::Platform& platform;
  Logs& logs;
  ErrorBoxes& errors;

  DeviceTableArray DeviceTable;
  int64_t DeviceCount = 0;

  // The chosen device: 1-based index into DeviceTable, -1 until chosen.
  int64_t SelectedDevice = -1;
  bool DeviceChosen = false;
  // The chosen device, open for reading and writing from the choice to the end of the run.
  platform::Handle DeviceHandle = platform::kInvalidHandle;

  const TDeviceTable& Selected() const { return DeviceTable[SelectedDevice]; }
};

}  // namespace bramlex::discovery
