/*
 * Paints the parts graphs share and limits how often they repaint. DrawGraphFrame reserves a text
 * line above and below the plot, DrawGraphLabels writes into those strips, and GraphHeightFor adds
 * the same margins back, so the three must agree on kInset and the widget's font height.
 */
#include "app/windows/graph_painting.h"

#include <QFontMetrics>
#include <QTimer>

namespace bramlex::app {
namespace {

constexpr int kInset = 3;

int LabelHeight(const QWidget& graph) { return QFontMetrics(graph.font()).height(); }

}  // namespace

void GraphRedraw::Schedule() {
  if (pending_) return;
  pending_ = true;
  // Calls made during the wait share this one repaint; with graph_ as context, the timer is
  // dropped if the widget is destroyed.
  QTimer::singleShot(kMilliseconds, graph_, [this] {
    pending_ = false;
    graph_->update();
  });
}

QRectF DrawGraphFrame(QPainter& painter, const QWidget& graph) {
  painter.fillRect(graph.rect(), graph.palette().base());
  painter.setPen(graph.palette().mid().color());
  // A one-pixel outline extends a pixel past the rectangle's size, so without the -1 its right and
  // bottom edges would be clipped.
  painter.drawRect(graph.rect().adjusted(0, 0, -1, -1));
  const int label = LabelHeight(graph);
  return QRectF(graph.rect()).adjusted(kInset, kInset + label, -kInset, -(kInset + label));
}

void DrawGraphLabels(QPainter& painter, const QWidget& graph, const QRectF& plot, const GraphLabels& labels) {
  const int height = LabelHeight(graph);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The plot's axes: its bottom and left edges.
  painter.setPen(graph.palette().mid().color());
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());
  painter.setPen(graph.palette().text().color());
  const QRectF above(plot.left() + 2, plot.top() - height, plot.width() - 2, height);
  const QRectF below(plot.left(), plot.bottom() + 1, plot.width(), height);
  painter.drawText(above, Qt::AlignLeft | Qt::AlignBottom, labels.top);
  painter.drawText(below, Qt::AlignLeft | Qt::AlignTop, labels.left);
  painter.drawText(below, Qt::AlignRight | Qt::AlignTop, labels.right);
}

// With a 15-pixel font, a 100-pixel plot needs 100 + 2 * (3 + 15) = 136.
int GraphHeightFor(const QWidget& graph, int plotHeight) { return plotHeight + 2 * (kInset + LabelHeight(graph)); }

}  // namespace bramlex::app
