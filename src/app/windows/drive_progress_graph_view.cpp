#include "app/windows/drive_progress_graph_view.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "format/progress_times.h"

namespace bramlex::app {

DriveProgressGraphView::DriveProgressGraphView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("EraseGraph"));
  setMinimumSize(200, GraphHeightFor(*this, 24));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setToolTip(QStringLiteral("Ход стирания по сообщениям накопителя: процент выполненного по времени"));
}

QSize DriveProgressGraphView::sizeHint() const { return {320, GraphHeightFor(*this, 40)}; }

void DriveProgressGraphView::Clear() {
  progress_.Clear();
  note_.clear();
  update();
}

void DriveProgressGraphView::AddPoint(const erase::ProgressPoint& point) {
  progress_.Add(point);
  note_.clear();
  redraw_.Schedule();
}

void DriveProgressGraphView::ShowNoProgress() {
  note_ = kNoDriveProgressNote;
  update();
}

void DriveProgressGraphView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRectF area = DrawGraphFrame(painter, *this);
  const std::vector<erase::ProgressPoint>& points = progress_.Points();
  if (points.empty()) {
    if (!note_.isEmpty()) {
      painter.setPen(palette().placeholderText().color());
      painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, note_);
    }
    return;
  }
  const double seconds = std::max(points.back().seconds, 1.0);
  QPolygonF line;
  for (const erase::ProgressPoint& point : points) {
    line << QPointF(area.left() + area.width() * point.seconds / seconds,
                    area.bottom() - area.height() * std::clamp(point.percent, 0.0, 100.0) / 100.0);
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kGraphWriteColour, 1.5));
  if (line.size() == 1) {
    painter.drawEllipse(line.front(), 1.5, 1.5);
  } else {
    painter.drawPolyline(line);
  }
  DrawGraphLabels(painter, *this, area,
                  {QStringLiteral("100 %"), format::ClockDuration(0),
                   format::ClockDuration(std::llround(points.back().seconds * 1000))});
}

}  // namespace bramlex::app
