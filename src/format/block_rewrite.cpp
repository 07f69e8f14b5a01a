#include "format/block_rewrite.h"

#include <utility>

#include "format/failed_sectors.h"
#include "format/write_errors.h"

namespace bramlex::format {
namespace {

class Rewriter {
 public:
  Rewriter(DeviceRequests& device, const uint8_t* zeros, int64_t sectorSize, RewriteBudget& budget,
           const std::function<bool()>& stopRequested)
      : device_(device), zeros_(zeros), sectorSize_(sectorSize), budget_(budget), stopRequested_(stopRequested) {}

  // [begin, end) failed as a whole with `error`.
  void Split(int64_t begin, int64_t end, uint32_t error) {
    const int64_t sectors = (end - begin) / sectorSize_;
    if (sectors <= 1) {
      Failed(begin, end, error);
      return;
    }
    const int64_t middle = begin + sectors / 2 * sectorSize_;
    for (const auto& [from, to] : {std::pair{begin, middle}, std::pair{middle, end}}) {
      if (result.vanishedAt) return;
      if (budget_.failedRewritesLeft <= 0 || stopRequested_()) {
        Failed(from, to, error);
      } else {
        Write(from, to);
      }
    }
  }

  BlockRewrite result;

 private:
  void Write(int64_t begin, int64_t end) {
    const DeviceReply reply = device_.WriteAt(begin, zeros_, end - begin);
    if (reply.ok) {
      result.bytesWritten += end - begin;
      return;
    }
    if (DeviceVanished(reply.error)) {
      result.vanishedAt = begin;
      result.vanishedError = reply.error;
      return;
    }
    budget_.failedRewritesLeft -= 1;
    if (IsMediaError(reply.error)) {
      Split(begin, end, reply.error);
    } else {
      Failed(begin, end, reply.error);
    }
  }

  void Failed(int64_t begin, int64_t end, uint32_t error) {
    AddFailedRange(result.failed, SectorsOfBytes(begin, end, sectorSize_, error));
  }

  DeviceRequests& device_;
  const uint8_t* zeros_;
  int64_t sectorSize_;
  RewriteBudget& budget_;
  const std::function<bool()>& stopRequested_;
};

}  // namespace

BlockRewrite RewriteInHalves(DeviceRequests& device, const uint8_t* zeros, int64_t begin, int64_t end, uint32_t error,
                             int64_t sectorSize, RewriteBudget& budget, const std::function<bool()>& stopRequested) {
  Rewriter rewriter(device, zeros, sectorSize, budget, stopRequested);
  rewriter.Split(begin, end, error);
  return rewriter.result;
}

}  // namespace bramlex::format
