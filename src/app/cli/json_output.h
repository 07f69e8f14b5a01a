#pragma once
// The console's answers for scripts (--json): the device list with the
// system's device paths, the decoded IDENTIFY data and the S.M.A.R.T.
// attribute table with raw values, as JSON documents that tools read without
// parsing the Russian reports.

#include <QByteArray>
#include <optional>
#include <vector>

#include "ata/identify_decoder.h"
#include "ata/smart_table.h"
#include "discovery/session.h"

namespace bramlex::cli {

QByteArray DriveListJson(const discovery::Session& session);
// `passport` is empty when the device did not answer IDENTIFY ("identify": null).
QByteArray DetailsJson(const discovery::TDeviceTable& entry, const std::optional<ata::T_IDE_PASSPORT>& passport);
// `attributes` is empty when the table could not be read ("attributes": null).
QByteArray SmartJson(const discovery::TDeviceTable& entry,
                     const std::optional<std::vector<ata::SmartAttribute>>& attributes);

}  // namespace bramlex::cli
