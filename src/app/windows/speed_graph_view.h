#pragma once
// The speed of a format run over the disk's positions: the disk from left to
// right, millions of bytes per second upwards, the writes in one colour and
// the read-back in another, sectors that failed marked in red along the
// bottom. The run hands over its points as they come; the graph is drawn when
// the window next handles its events, so the run never waits on it.

#include <QWidget>
#include <vector>

#include "app/windows/graph_painting.h"
#include "format/run_result.h"
#include "format/speed_profile.h"

namespace bramlex::app {

class SpeedGraphView : public QWidget {
 public:
  explicit SpeedGraphView(QWidget* parent = nullptr);

  // A new run over a disk of `diskBytes` bytes that goes over `ranges` (a
  // quick run's two): nothing drawn yet; the line has a gap between ranges.
  void Clear(int64_t diskBytes, std::vector<format::ByteRange> ranges = {});
  // The point of a stretch: a new one, or the stretch's last point again with its new speed.
  void AddPoint(const format::SpeedPoint& point);
  // The sectors a run left unwritten or could not read back, in bytes of the disk.
  void MarkFailed(const std::vector<format::ByteRange>& ranges);

  const std::vector<format::SpeedPoint>& Points(format::SpeedPhase phase) const;
  const std::vector<format::ByteRange>& Failed() const { return failed_; }
  // The top of the speed axis, rounded up: over nineteen points in twenty, so
  // that one block timed faster than the clock can tell does not flatten the
  // rest; faster points are drawn at the top.
  double TopMbPerSecond() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The range of the run a position (the end of a block) lies in; -1 outside them all.
  int RangeOf(int64_t position) const;

  GraphRedraw redraw_{this};
  int64_t diskBytes_ = 1;
  std::vector<format::ByteRange> ranges_;
  std::vector<format::SpeedPoint> writes_;
  std::vector<format::SpeedPoint> reads_;
  std::vector<format::ByteRange> failed_;
};

}  // namespace bramlex::app
