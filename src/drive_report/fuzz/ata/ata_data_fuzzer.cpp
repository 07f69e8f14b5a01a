// libFuzzer target for the IDENTIFY decoder and the S.M.A.R.T. table walk.
#include "drive_report/fuzz/ata/ata_data_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bramlex::ata::fuzz::RunAtaDataInput(data, size);
  return 0;
}
