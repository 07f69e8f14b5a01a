#pragma once
// The S.M.A.R.T. report: the attribute table of the chosen disk, appended to
// the S.M.A.R.T. text.

#include "ata/ata_transport.h"
#include "discovery/session.h"

namespace bramlex::ata {

// The chosen device's S.M.A.R.T. READ DATA block. On an ATA disk S.M.A.R.T.
// is switched on for the read only when the first read fails, and off again
// afterwards, so that the disk is left as it was found.
bool ReadSmartData(discovery::Session& session, AtaDataBlock& data);

// Reads the chosen device's attribute table and appends a complete report.
// On an ATA disk S.M.A.R.T. is switched on for the read and left afterwards in
// the state it was found in.
void ShowSmartReport(discovery::Session& session);

}  // namespace bramlex::ata
