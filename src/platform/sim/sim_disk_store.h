#pragma once
// Sparse byte store of a simulated drive: bytes never written read as the
// drive's fill byte; the ranges that were written are kept, merged.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace bramlex::platform::sim {

class DiskStore {
 public:
  void Write(int64_t offset, const uint8_t* data, int64_t size);
  std::vector<uint8_t> Read(int64_t offset, int64_t size, uint8_t fillByte) const;

  // True when every byte of [begin, end) was written and is zero.
  bool IsZero(int64_t begin, int64_t end) const;
  // The written ranges [begin, end), merged and in order.
  std::vector<std::pair<int64_t, int64_t>> WrittenRanges() const;
  bool WasWritten(int64_t begin, int64_t end) const;  // any byte of [begin, end)

 private:
  static constexpr int64_t kPage = 65536;
  std::map<int64_t, std::vector<uint8_t>> pages_;  // by page index; written pages only
  std::map<int64_t, int64_t> written_;             // begin -> end
};

}  // namespace bramlex::platform::sim
