#pragma once
// What an ATA disk reports about itself through IDENTIFY DEVICE, as the lines
// of the "device details" tab.

#include <QStringList>

#include "ata/identify_decoder.h"
#include "discovery/session.h"

namespace bramlex::ata {

// The chosen device's IDENTIFY DEVICE data; an ATA disk is asked a second
// time when the first request fails.
bool ReadIdentifyData(discovery::Session& session, AtaDataBlock& identify);

// The lines that follow the header when IDENTIFY succeeded.
QStringList DeviceDetailsLines(const T_IDE_PASSPORT& p);

}  // namespace bramlex::ata
