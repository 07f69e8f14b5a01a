// The checked-in ATA corpus, replayed in the normal test suite.
#include "ata/fuzz/ata_data_input.h"
#include "common/testing/corpus_replay.h"

int main(int argc, char** argv) {
  return bramlex::testing::ReplayCorpus(argc, argv, &bramlex::ata::fuzz::RunAtaDataInput);
}
