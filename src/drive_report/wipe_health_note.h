#pragma once
// What the wipe's confirmation says of the disk's health: a disk that reports
// itself failing may not finish the run, and the user should know before
// answering.

#include <QString>

#include "discovery/session.h"
#include "drive_report/smart_report.h"

namespace bramlex::report {

// The line for a failing verdict, with its first reason; empty otherwise.
QString WipeHealthNote(const SmartReadings& readings);
// Reads the chosen drive's S.M.A.R.T. data and gives its note.
QString WipeHealthNote(discovery::Session& session);

}  // namespace bramlex::report
