#pragma once
// The drive's own erase on the details tab and in the JSON documents: what it
// supports, its state (frozen, locked, a sanitize running or failed), the
// medium, and each method offered or refused with the reason.

#include <QStringList>
#include <vector>

#include "common/json_document.h"
#include "common/report_fields.h"
#include "discovery/session.h"
#include "erase/drive_erase_facts.h"

namespace bramlex::erase {

// In the JSON's order; the parts give the text's.
std::vector<report::ReportField> EraseFactsFields(const DriveEraseFacts& facts);
QStringList EraseDetailsLines(const DriveEraseFacts& facts);
Json EraseFactsJson(const DriveEraseFacts& facts);

// Reads the chosen drive's facts and adds their lines to the details text;
// nothing for a device that answers neither ATA nor NVMe commands.
void AppendEraseDetails(discovery::Session& session);

// The explanation of a sanitize that failed: what the drive allows now.
QString SanitizeFailedAdvice(EraseProtocol protocol);

}  // namespace bramlex::erase
