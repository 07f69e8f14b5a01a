#pragma once
// The text of the "device details" tab: a header naming the chosen device and
// what the disk reports about itself through IDENTIFY DEVICE.

#include <QStringList>

#include "ata/identify_decoder.h"
#include "discovery/session.h"

namespace bramlex::ata {

// Writes the report for the chosen device into the details text. Runs once,
// when the main window first shows.
void ShowDeviceDetails(discovery::Session& session);

// The chosen device's IDENTIFY DEVICE data; an ATA disk is asked a second
// time when the first request fails.
bool ReadIdentifyData(discovery::Session& session, AtaDataBlock& identify);

// The lines that follow the header when IDENTIFY succeeded.
QStringList DeviceDetailsLines(const T_IDE_PASSPORT& p);

}  // namespace bramlex::ata
