#pragma once
// The start of every test that works on one chosen device: a session with
// recorded outputs in the user's Russian settings, a drive listed in the device
// table, and the device chosen and opened as the chooser opens it.

#include <QString>
#include <cstdint>

#include "common/testing/recording_views.h"
#include "common/user_locale.h"
#include "discovery/chooser.h"
#include "discovery/session.h"

namespace bramlex::discovery::testing {

// Drive `number` as the one device of the table (device 1), under the name the
// enumeration gives it; the test fills in what the probe would have learned.
TDeviceTable& ListDrive(Session& session, uint32_t number);

// Device `device` of the table (counted from 1) confirmed in the chooser and
// opened as the chooser opens it. Returns the text of the error box when it
// cannot be opened (the handle stays invalid), an empty text when it is open.
QString ChooseAndOpen(Session& session, int64_t device = 1);

// A session on `Machine` (the simulated machine or a real backend) whose error
// boxes end the program by throwing; the chosen device is closed at the end.
template <typename Machine>
struct DriveSession {
  DriveSession() { SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia)); }
  ~DriveSession() { CloseDevice(session); }
  DriveSession(const DriveSession&) = delete;
  DriveSession& operator=(const DriveSession&) = delete;

  Machine machine;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  Session session{machine, log.logs, errors};
};

}  // namespace bramlex::discovery::testing
