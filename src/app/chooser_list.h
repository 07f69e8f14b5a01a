#pragma once
// The chooser's list of drives: its six columns (captions and widths), the
// texts of an entry's row and its tooltip, and the box that refuses a drive
// too small to be chosen. The chooser window and the console's list show the same.

#include <QString>
#include <QStringList>

#include "discovery/device_table.h"

namespace bramlex::app {

// Captions of the list's six columns and their widths (0: the rest of the width).
QStringList DriveListCaptions();
inline constexpr int kDriveListWidths[6] = {78, 220, 90, 160, 117, 0};

// The six texts of an entry's row: bus, model (with its volumes), firmware,
// serial number, sector count, capacity (with the sector size when it is a
// storage array's 520 or 528 bytes).
QStringList DriveListRow(const discovery::TDeviceTable& entry);

// The tooltip of an entry's row: which disk it is to the system, the kernel's
// node and, on a line of its own, the stable name, where each is known.
QString DriveListToolTip(const discovery::TDeviceTable& entry);

// The box shown when the chosen drive has fewer sectors than a run needs.
inline const QString kTooSmallText =
    QStringLiteral("This device cannot be accessed because it is smaller than 65535 sectors.  ");
inline const QString kTooSmallCaption = QStringLiteral("Cannot access this device");

}  // namespace bramlex::app
