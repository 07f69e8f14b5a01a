#pragma once
// The chosen device's IDENTIFY DEVICE data, as the details and S.M.A.R.T.
// reports read it.

#include "ata/ata_transport.h"
#include "discovery/session.h"

namespace bramlex::ata {

// An ATA disk is asked a second time when the first request fails.
bool ReadIdentifyData(discovery::Session& session, AtaDataBlock& identify);

}  // namespace bramlex::ata
