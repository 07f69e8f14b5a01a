#include "platform/sim/sim_disk_store.h"

#include <algorithm>

namespace bramlex::platform::sim {

void DiskStore::Write(int64_t offset, const uint8_t* data, int64_t size) {
  if (size <= 0) return;
  for (int64_t done = 0; done < size;) {
    const int64_t at = offset + done;
    const int64_t page = at / kPage;
    const int64_t inPage = at % kPage;
    const int64_t n = std::min(size - done, kPage - inPage);
    auto& bytes = pages_[page];
    if (bytes.empty()) bytes.assign(kPage, 0);
    std::copy(data + done, data + done + n, bytes.begin() + inPage);
    done += n;
  }
  int64_t begin = offset, end = offset + size;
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
  for (const auto& [begin, end] : WrittenRanges()) {
    const int64_t from = std::max(begin, offset), to = std::min(end, offset + size);
    for (int64_t at = from; at < to; ++at) {
      out[static_cast<size_t>(at - offset)] = pages_.at(at / kPage)[static_cast<size_t>(at % kPage)];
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
  for (int64_t page = begin / kPage; page <= (end - 1) / kPage; ++page) {
    const auto& bytes = pages_.at(page);
    const int64_t from = std::max(begin, page * kPage) - page * kPage;
    const int64_t to = std::min(end, (page + 1) * kPage) - page * kPage;
    if (std::any_of(bytes.begin() + from, bytes.begin() + to, [](uint8_t b) { return b != 0; })) {
      return false;
    }
  }
  return true;
}

std::vector<std::pair<int64_t, int64_t>> DiskStore::WrittenRanges() const {
  return {written_.begin(), written_.end()};
}

bool DiskStore::WasWritten(int64_t begin, int64_t end) const {
  return std::any_of(written_.begin(), written_.end(),
                     [&](const auto& range) { return range.first < end && begin < range.second; });
}

}  // namespace bramlex::platform::sim
