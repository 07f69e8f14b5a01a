// The checked-in ATA corpus, replayed in the normal test suite.
#include "common/testing/corpus_replay.h"
#include "drive_report/fuzz/ata/ata_data_input.h"

int main(int argc, char** argv) {
  return bramlex::testing::ReplayCorpus(argc, argv, &bramlex::ata::fuzz::RunAtaDataInput);
}
