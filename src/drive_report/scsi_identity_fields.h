#pragma once
// What a SCSI or SAS disk says about itself, as the details tab and the
// console's "scsi_identity" JSON show it: one field list for both.

#include <QStringList>
#include <vector>

#include "common/report_fields.h"
#include "discovery/session.h"
#include "scsi/scsi_identity.h"

namespace bramlex::report {

std::vector<ReportField> ScsiIdentityFields(const scsi::ScsiIdentity& identity);

// The heading, then one line per field.
QStringList ScsiDetailsLines(const scsi::ScsiIdentity& identity);
Json ScsiIdentityJson(const scsi::ScsiIdentity& identity);
// The chosen drive's, read now; null when it does not answer INQUIRY.
Json ScsiIdentityJson(discovery::Session& session);

// The lines of the chooser's tooltip: vendor, product, revision, unit serial,
// WWN and the logical and physical sector, each as the details tab says it.
QStringList ScsiToolTipLines(const scsi::ScsiIdentity& identity);
// Those of the listed drive `entry`, read now through the handle the session
// holds on it (the chosen disk) or one opened for the question; empty for a
// drive that is no SCSI disk or does not answer INQUIRY.
QStringList ScsiToolTipLines(discovery::Session& session, const discovery::TDeviceTable& entry);

// The medium in words and as a key ("rotating", "solid_state", "unknown").
QString ScsiMediumText(const scsi::ScsiIdentity& identity);

}  // namespace bramlex::report
