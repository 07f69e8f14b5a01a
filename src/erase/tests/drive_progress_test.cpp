// The drive's progress over time at a bounded count of points: every report of
// a short erase as it came, a long one thinned evenly with its first and latest
// reports kept.
#include "erase/drive_progress.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bramlex::erase {
namespace {

TEST(DriveProgress, AShortEraseKeepsEveryReport) {
  DriveProgress progress;
  std::vector<ProgressPoint> reported;
  for (int second = 0; second <= 14; ++second) {
    reported.push_back({double(second), 7.0 * second});
    progress.Add(reported.back());
  }
  EXPECT_EQ(progress.Points(), reported);
}

TEST(DriveProgress, ALongEraseStaysBoundedEvenlySpreadWithItsLatestReportLast) {
  // A report a second for ten hours, stuck at 40 % for the third hour.
  DriveProgress progress;
  constexpr int kSeconds = 10 * 3600;
  const auto percentAt = [](int s) {
    return s < 2 * 3600 ? 40.0 * s / 7200 : s < 3 * 3600 ? 40.0 : 40.0 + 60.0 * (s - 3 * 3600) / (7 * 3600);
  };
  for (int s = 0; s <= kSeconds; ++s) {
    progress.Add({double(s), percentAt(s)});
    ASSERT_LE(progress.Points().size(), kProgressPoints) << s;
    ASSERT_EQ(progress.Points().back().seconds, double(s));
  }
  const std::vector<ProgressPoint>& points = progress.Points();
  EXPECT_GE(points.size(), kProgressPoints / 2);
  EXPECT_EQ(points.front(), (ProgressPoint{0, 0}));
  EXPECT_EQ(points.back(), (ProgressPoint{kSeconds, 100}));
  double widest = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    ASSERT_LT(points[i - 1].seconds, points[i].seconds);
    // Every point is a report as the drive gave it.
    EXPECT_DOUBLE_EQ(points[i].percent, percentAt(static_cast<int>(points[i].seconds)));
    widest = std::max(widest, points[i].seconds - points[i - 1].seconds);
  }
  EXPECT_LE(widest, 4.0 * kSeconds / kProgressPoints);
  // The stuck hour shows as a flat stretch of several points.
  EXPECT_GE(std::count_if(points.begin(), points.end(), [](const ProgressPoint& p) { return p.percent == 40.0; }), 10);
}

}  // namespace
}  // namespace bramlex::erase
