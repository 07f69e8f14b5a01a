#pragma once
// What the window's graphs share: the redraw a few times a second at most,
// however often points are handed over, and the frame with its plot area and
// the labels of the axes (the top value inside the plot's top left corner, the
// horizontal axis's start and end under it), so that no label covers a line.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace bramlex::app {

inline const QColor kGraphWriteColour(0x1f, 0x5f, 0xbf);
inline const QColor kGraphReadBackColour(0x2e, 0x9e, 0x44);
inline const QColor kGraphFailedColour(0xd8, 0x24, 0x24);

class GraphRedraw {
 public:
  explicit GraphRedraw(QWidget* graph) : graph_(graph) {}
  // The graph is drawn again when the window next has time, at most every kMilliseconds.
  void Schedule();

  static constexpr int kMilliseconds = 250;

 private:
  QWidget* graph_;
  bool pending_ = false;
};

struct GraphLabels {
  QString top;    // the value at the top of the vertical axis, with its unit
  QString left;   // the horizontal axis's start
  QString right;  // and its end
};

// Fills and frames `graph`, and returns its plot area: the room left under it
// for a line of the axis labels, and on top for the top label.
QRectF DrawGraphFrame(QPainter& painter, const QWidget& graph);
// The labels around `plot`, in the text colour of the graph's palette.
void DrawGraphLabels(QPainter& painter, const QWidget& graph, const QRectF& plot, const GraphLabels& labels);
// The height `graph` needs for a plot of `plotHeight` pixels with its labels.
int GraphHeightFor(const QWidget& graph, int plotHeight);

}  // namespace bramlex::app
