// libFuzzer target for the NVMe decoders, the report lines and the reply check.
#include "drive_report/fuzz/nvme/nvme_data_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bramlex::nvme::fuzz::RunNvmeDataInput(data, size);
  return 0;
}
