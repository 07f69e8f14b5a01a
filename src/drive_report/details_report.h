#pragma once
// The text of the "device details" tab: a header naming the chosen device and
// what the drive reports about itself (ATA IDENTIFY DEVICE, or NVMe Identify
// Controller and Identify Namespace).

#include "discovery/session.h"

namespace bramlex::report {

// Writes the report for the chosen device into the details text. Runs once,
// when the main window first shows.
void ShowDeviceDetails(discovery::Session& session);

}  // namespace bramlex::report
