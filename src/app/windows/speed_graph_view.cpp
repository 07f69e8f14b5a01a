#include "app/windows/speed_graph_view.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "common/formatters.h"

namespace bramlex::app {

SpeedGraphView::SpeedGraphView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SpeedGraph"));
  setMinimumSize(200, GraphHeightFor(*this, 24));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setToolTip(QStringLiteral("Скорость по положению на диске: запись — синим, проверка — зелёным, сбои — красным"));
}

QSize SpeedGraphView::sizeHint() const { return {320, GraphHeightFor(*this, 40)}; }

void SpeedGraphView::Clear(int64_t diskBytes, std::vector<format::ByteRange> ranges) {
  diskBytes_ = std::max<int64_t>(diskBytes, 1);
  ranges_ = std::move(ranges);
  writes_.clear();
  reads_.clear();
  failed_.clear();
  update();
}

void SpeedGraphView::AddPoint(const format::SpeedPoint& point) {
  std::vector<format::SpeedPoint>& points = point.phase == format::SpeedPhase::Write ? writes_ : reads_;
  // A stretch's later blocks give its point again: the speed of the whole stretch so far.
  if (!points.empty() && points.back().position <= point.position &&
      points.back().position * format::kSpeedPoints / diskBytes_ ==
          point.position * format::kSpeedPoints / diskBytes_) {
    points.back() = point;
  } else {
    points.push_back(point);
  }
  redraw_.Schedule();
}

void SpeedGraphView::MarkFailed(const std::vector<format::ByteRange>& ranges) {
  failed_ = ranges;
  update();
}

const std::vector<format::SpeedPoint>& SpeedGraphView::Points(format::SpeedPhase phase) const {
  return phase == format::SpeedPhase::Write ? writes_ : reads_;
}

double SpeedGraphView::TopMbPerSecond() const {
  std::vector<double> speeds;
  for (const auto* points : {&writes_, &reads_}) {
    for (const format::SpeedPoint& point : *points) speeds.push_back(point.mbPerSecond);
  }
  double top = 1;
  if (!speeds.empty()) {
    const auto at = speeds.begin() + static_cast<std::ptrdiff_t>((speeds.size() - 1) * 19 / 20);
    std::nth_element(speeds.begin(), at, speeds.end());
    top = std::max(top, *at);
  }
  // Up to the next 1, 2 or 5 times a power of ten, so that the label is a round figure.
  const double power = std::pow(10.0, std::floor(std::log10(top)));
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    if (top <= step * power) return step * power;
  }
  return 10 * power;
}

int SpeedGraphView::RangeOf(int64_t position) const {
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    if (ranges_[i].first < position && position <= ranges_[i].end) return static_cast<int>(i);
  }
  return -1;
}

void SpeedGraphView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRectF area = DrawGraphFrame(painter, *this);
  const double top = TopMbPerSecond();
  const auto x = [&](int64_t position) {
    return area.left() + area.width() * static_cast<double>(position) / static_cast<double>(diskBytes_);
  };
  const auto y = [&](double mbPerSecond) { return area.bottom() - area.height() * std::min(mbPerSecond / top, 1.0); };
  painter.setRenderHint(QPainter::Antialiasing);
  for (const auto& [points, colour] :
       {std::pair{&writes_, kGraphWriteColour}, std::pair{&reads_, kGraphReadBackColour}}) {
    if (points->empty()) continue;
    // A gap of the disk that the phase did not go over (the middle of a quick run) stays a gap.
    QPainterPath path;
    int previous = -2;
    for (const format::SpeedPoint& point : *points) {
      const QPointF at(x(point.position), y(point.mbPerSecond));
      const int range = RangeOf(point.position);
      if (range != previous) {
        path.moveTo(at);
        // A lone point of its range still shows.
        path.addEllipse(at, 0.75, 0.75);
        path.moveTo(at);
      } else {
        path.lineTo(at);
      }
      previous = range;
    }
    painter.setPen(QPen(colour, 1.5));
    painter.drawPath(path);
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const format::ByteRange& range : failed_) {
    const double left = x(range.first);
    painter.fillRect(QRectF(left, area.bottom() - 3, std::max(x(range.end) - left, 2.0), 4), kGraphFailedColour);
  }
  const bool drawn = !writes_.empty() || !reads_.empty();
  DrawGraphLabels(painter, *this, area,
                  {drawn ? QString::number(top, 'f', top < 10 ? 1 : 0) + QStringLiteral(" Мб/с") : QString(),
                   drawn ? QStringLiteral("0") : QString(), drawn ? FormatSize(diskBytes_) : QString()});
}

}  // namespace bramlex::app
