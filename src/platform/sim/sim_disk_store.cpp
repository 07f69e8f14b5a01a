#include "platform/sim/sim_disk_store.h"

#include <algorithm>
#include <cstring>

namespace bramlex::platform::sim {
namespace {

bool AllZero(const uint8_t* data, int64_t size) {
  alignas(64) static const uint8_t kZeros[4096] = {};
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<int64_t>(size - done, sizeof kZeros));
    if (std::memcmp(data + done, kZeros, n) != 0) return false;
    done += static_cast<int64_t>(n);
  }
  return true;
}

// A byte of the noise a scrambled drive reads as (a 64-bit mix of seed and place).
uint8_t NoiseByte(uint32_t seed, int64_t at) {
  uint64_t x = (static_cast<uint64_t>(at) >> 3) * 0x9E3779B97F4A7C15ull ^ seed;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<uint8_t>(x >> (8 * (static_cast<uint64_t>(at) & 7)));
}

}  // namespace

void DiskStore::EraseAll(std::optional<uint32_t> scrambleSeed) {
  pages_.clear();
  written_.clear();
  scramble_ = scrambleSeed;
}

void DiskStore::Write(int64_t offset, const uint8_t* data, int64_t size) {
  if (size <= 0) return;
  for (int64_t done = 0; done < size;) {
    const int64_t at = offset + done;
    const int64_t inPage = at % kPage;
    const int64_t n = std::min(size - done, kPage - inPage);
    WriteInPage(at / kPage, inPage, data + done, n);
    done += n;
  }
  MarkWritten(offset, offset + size);
}

// A page absent from the store holds zeros wherever it was written.
void DiskStore::WriteInPage(int64_t page, int64_t inPage, const uint8_t* data, int64_t size) {
  const bool zeros = AllZero(data, size);
  auto it = pages_.find(page);
  if (it == pages_.end()) {
    if (zeros) return;
    it = pages_.emplace(page, std::vector<uint8_t>(kPage, 0)).first;
  }
  std::copy(data, data + size, it->second.begin() + inPage);
  if (zeros && AllZero(it->second.data(), kPage)) pages_.erase(it);
}

void DiskStore::MarkWritten(int64_t begin, int64_t end) {
  auto it = written_.upper_bound(begin);
  if (it != written_.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= begin) it = prev;
  }
  while (it != written_.end() && it->first <= end) {
    begin = std::min(begin, it->first);
    end = std::max(end, it->second);
    it = written_.erase(it);
  }
  written_[begin] = end;
}

std::vector<uint8_t> DiskStore::Read(int64_t offset, int64_t size, uint8_t fillByte) const {
  std::vector<uint8_t> out(static_cast<size_t>(std::max<int64_t>(size, 0)), fillByte);
  if (scramble_) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = NoiseByte(*scramble_, offset + static_cast<int64_t>(i));
  }
  for (const auto& [begin, end] : WrittenRanges()) {
    const int64_t from = std::max(begin, offset), to = std::min(end, offset + size);
    for (int64_t at = from; at < to;) {
      const int64_t page = at / kPage;
      const int64_t n = std::min(to, (page + 1) * kPage) - at;
      auto target = out.begin() + (at - offset);
      const auto it = pages_.find(page);
      if (it == pages_.end()) {
        std::fill_n(target, n, uint8_t{0});
      } else {
        const auto source = it->second.begin() + (at - page * kPage);
        std::copy(source, source + n, target);
      }
      at += n;
    }
  }
  return out;
}

bool DiskStore::IsZero(int64_t begin, int64_t end) const {
  if (begin >= end) return true;
  auto it = written_.upper_bound(begin);
  if (it == written_.begin()) return false;
  --it;
  if (it->second < end) return false;  // not all of it was written
  for (auto page = pages_.lower_bound(begin / kPage); page != pages_.end() && page->first <= (end - 1) / kPage;
       ++page) {
    const int64_t from = std::max(begin, page->first * kPage) - page->first * kPage;
    const int64_t to = std::min(end, (page->first + 1) * kPage) - page->first * kPage;
    if (!AllZero(page->second.data() + from, to - from)) return false;
  }
  return true;
}

std::vector<std::pair<int64_t, int64_t>> DiskStore::WrittenRanges() const { return {written_.begin(), written_.end()}; }

bool DiskStore::WasWritten(int64_t begin, int64_t end) const {
  return std::any_of(written_.begin(), written_.end(),
                     [&](const auto& range) { return range.first < end && begin < range.second; });
}

}  // namespace bramlex::platform::sim
