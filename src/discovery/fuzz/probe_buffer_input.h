#pragma once
// One input of the probe's buffer reading, shared by the libFuzzer target and
// the corpus replay that runs in the normal test suite.

#include <cstddef>
#include <cstdint>

namespace bramlex::discovery::fuzz {

// The first 512 bytes are the device descriptor reply (zero-padded when the
// input is shorter); the bytes after them, when present, give the drive's
// bytes per sector (4), length (8) and adapter descriptor (32). The input goes
// through the pure descriptor functions and through a whole probe of a
// simulated drive in debug mode. Aborts when a result breaks its bounds.
void RunProbeBufferInput(const uint8_t* data, std::size_t size);

}  // namespace bramlex::discovery::fuzz
