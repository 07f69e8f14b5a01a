#pragma once
// The S.M.A.R.T. tab: each press of its button appends the attribute table of
// the chosen disk to the S.M.A.R.T. text.

#include "ata/ata_transport.h"
#include "discovery/session.h"

namespace bramlex::ata {

// The window's action controls (format, S.M.A.R.T., quick mode), switched together.
class SmartActionsView {
 public:
  virtual ~SmartActionsView() = default;
  virtual void SetActionsEnabled(bool enabled) = 0;
};

// The chosen device's S.M.A.R.T. READ DATA block. On an ATA disk S.M.A.R.T.
// is switched on for the read only when the first read fails, and off again
// afterwards, so that the disk is left as it was found.
bool ReadSmartData(discovery::Session& session, AtaDataBlock& data);

// Reads the chosen device's attribute table and appends a complete report.
// On an ATA disk S.M.A.R.T. is switched on for the read and left afterwards in
// the state it was found in.
void ShowSmartReport(discovery::Session& session);

// The S.M.A.R.T. button: the action controls are disabled while the report is made.
void GetSmartClick(discovery::Session& session, SmartActionsView& view);

}  // namespace bramlex::ata
