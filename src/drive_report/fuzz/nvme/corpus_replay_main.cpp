// The checked-in NVMe corpus, replayed in the normal test suite.
#include "common/testing/corpus_replay.h"
#include "drive_report/fuzz/nvme/nvme_data_input.h"

int main(int argc, char** argv) {
  return bramlex::testing::ReplayCorpus(argc, argv, &bramlex::nvme::fuzz::RunNvmeDataInput);
}
