#pragma once
// One input of the IDENTIFY decoder and the S.M.A.R.T. table walk, shared by
// the libFuzzer target and the corpus replay that runs in the normal test suite.

#include <cstddef>
#include <cstdint>

namespace bramlex::ata::fuzz {

// Bytes 0 to 511 are an IDENTIFY DEVICE block, 512 to 1023 a S.M.A.R.T. data
// block (both zero-padded when the input is shorter); bytes 1024 to 1027, when
// present, are the byte count a driver reports for a READ DATA reply. The
// blocks go through the decoder, the details lines, the attribute table and its
// rows, and a READ DATA through a simulated driver. Aborts when a result
// breaks its bounds.
void RunAtaDataInput(const uint8_t* data, std::size_t size);

}  // namespace bramlex::ata::fuzz
