#include "erase/drive_progress.h"

namespace bramlex::erase {

void DriveProgress::Add(const ProgressPoint& point) {
  const std::size_t count = points_.size();
  // Closer to the point before the last than the spacing: the last point moves on.
  if (count >= 2 && point.seconds - points_[count - 2].seconds < spacing_) {
    points_.back() = point;
    return;
  }
  points_.push_back(point);
  if (points_.size() <= kProgressPoints) return;
  std::vector<ProgressPoint> thinned;
  thinned.reserve(kProgressPoints / 2 + 1);
  for (std::size_t i = 0; i + 1 < points_.size(); i += 2) thinned.push_back(points_[i]);
  thinned.push_back(points_.back());
  points_ = std::move(thinned);
  spacing_ = (points_.back().seconds - points_.front().seconds) / static_cast<double>(points_.size() - 1);
}

void DriveProgress::Clear() {
  spacing_ = 0;
  points_.clear();
}

}  // namespace bramlex::erase
