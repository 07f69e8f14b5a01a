// The checked-in probe corpus, replayed in the normal test suite.
#include "common/testing/corpus_replay.h"
#include "discovery/fuzz/probe_buffer_input.h"

int main(int argc, char** argv) {
  return bramlex::testing::ReplayCorpus(argc, argv, &bramlex::discovery::fuzz::RunProbeBufferInput);
}
