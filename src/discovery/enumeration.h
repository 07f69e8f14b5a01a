#pragma once
// The walk over the physical drives that fills the device table at start-up.

namespace bramlex::discovery {

struct Session;

// Tries "\\.\PhysicalDrive0", 1, 2 ... in ascending order, probes every drive
// that opens and enters each identified drive, with its lettered volumes, at
// the next free index of the table. Stops after 15 identified drives or after
// drive number 255. Expects session.DeviceCount to be 0.
void EnumerateDevices(Session& session);

}  // namespace bramlex::discovery
