#pragma once
// The progress a drive reports of its own erase, over the time since the
// command was sent, kept at a bounded count of points however long the erase
// takes: when the points would pass kProgressPoints, every other one of them
// goes and the points are kept twice as far apart from then on. The latest
// report is always the last point.

#include <cstddef>
#include <utility>
#include <vector>

namespace bramlex::erase {

inline constexpr std::size_t kProgressPoints = 1'000;

struct ProgressPoint {
  double seconds = 0;  // since the erase command was sent
  double percent = 0;  // as the drive reports it, 0 to 100
  bool operator==(const ProgressPoint&) const = default;
};

class DriveProgress {
 public:
  void Add(const ProgressPoint& point);
  const std::vector<ProgressPoint>& Points() const { return points_; }
  bool Empty() const { return points_.empty(); }
  void Clear();

 private:
  double spacing_ = 0;  // seconds between two kept points
  std::vector<ProgressPoint> points_;
};

}  // namespace bramlex::erase
