// libFuzzer target for the probe's reading of the device descriptor buffer.
#include "discovery/fuzz/probe_buffer_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bramlex::discovery::fuzz::RunProbeBufferInput(data, size);
  return 0;
}
