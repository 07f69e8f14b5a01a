#pragma once
// The choice of the one device a run works on: the texts of the chooser's
// list, the size rule, and the chosen device's handle.

#include <QString>
#include <QStringList>
#include <cstdint>

#include "discovery/device_table.h"
#include "discovery/session.h"

namespace bramlex::discovery {

// A device needs at least this many sectors to be chosen.
inline constexpr int64_t kMinimumDeviceSectors = 65535;

inline const QString kTooSmallText =
    QStringLiteral("This device cannot be accessed because it is smaller than 65535 sectors.  ");
inline const QString kTooSmallCaption = QStringLiteral("Cannot access this device");

inline const QString kOpenErrorPrefix = QStringLiteral("Ошибка открытия устройства: ");
inline const QString kOpenErrorCaption = QStringLiteral("Ошибка");

// The bus name of a STORAGE_BUS_TYPE number (200 "IMAGE", 201 "FLASH"; unknown numbers "НЕИЗВЕСТНО").
QString BusTypeToStr(int64_t busType);

// Captions of the list's six columns and their widths (0: the rest of the width).
QStringList DriveListCaptions();
inline constexpr int kDriveListWidths[6] = {78, 220, 90, 160, 117, 0};

// The six texts of an entry's row: bus, model (with its volumes), firmware,
// serial number, sector count, capacity.
QStringList DriveListRow(const TDeviceTable& entry);

// The tooltip of an entry's row: which disk it is to the system, the kernel's
// node and, on a line of its own, the stable name, where each is known.
QString DriveListToolTip(const TDeviceTable& entry);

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
