#pragma once
// One input of the NVMe decoders, shared by the libFuzzer target and the
// corpus replay that runs in the normal test suite.

#include <cstddef>
#include <cstdint>

namespace bramlex::nvme::fuzz {

// Bytes 0 to 4095 are an Identify Controller block, 4096 to 8191 an Identify
// Namespace block, 8192 to 8703 a SMART / Health log (each zero-padded when
// the input is shorter). They go through the decoders and the report lines.
// The same bytes from 8192 on, cut to at most 560, are also the reply of a
// simulated driver to the health-log query, with the byte count in the 4
// bytes after them when the input is longer. Aborts when a result breaks its bounds.
void RunNvmeDataInput(const uint8_t* data, std::size_t size);

}  // namespace bramlex::nvme::fuzz
