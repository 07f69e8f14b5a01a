#pragma once
// The choice of the one device a run works on: the size rule and the chosen
// device's handle.

#include <QString>
#include <cstdint>

#include "discovery/device_table.h"
#include "discovery/session.h"

namespace bramlex::discovery {

// A device needs at least this many sectors to be chosen.
inline constexpr int64_t kMinimumDeviceSectors = 65535;

inline const QString kOpenErrorPrefix = QStringLiteral("Ошибка открытия устройства: ");
inline const QString kOpenErrorCaption = QStringLiteral("Ошибка");

enum class ChoiceResult {
  NothingSelected,  // no row is selected: nothing happens
  TooSmall,         // the device has fewer than 65,535 sectors: the refusal box, nothing changes
  Chosen,           // DeviceChosen and SelectedDevice are set
};

// Confirms the row at `row` (counted from 0; -1 when none is selected).
ChoiceResult ConfirmChoice(Session& session, int row);

// Opens the chosen entry for reading and writing without sharing into
// DeviceHandle; on failure the fatal error box ends the program.
void OpenSelectedDevice(Session& session);

// Closes DeviceHandle (nothing when it is not open).
void CloseDevice(Session& session);

}  // namespace bramlex::discovery
