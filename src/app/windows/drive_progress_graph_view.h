#pragma once
// The progress a drive reports of its own erase over the time since the
// command: time from left to right, percent done upwards (0 to 100 %), drawn
// in the look of the format tab's speed graph. A command that reports no
// progress (SECURITY ERASE, Format NVM) gets no graph: the view says so. The
// run hands over its points as they come; the graph is drawn when the window
// next handles its events, a few times a second at most.

#include <QWidget>
#include <vector>

#include "app/windows/graph_painting.h"
#include "erase/drive_progress.h"

namespace bramlex::app {

class DriveProgressGraphView : public QWidget {
 public:
  explicit DriveProgressGraphView(QWidget* parent = nullptr);

  // Nothing drawn, nothing said: before an erase.
  void Clear();
  // A report of the drive; the points are kept as erase::DriveProgress keeps them.
  void AddPoint(const erase::ProgressPoint& point);
  // The command reports no progress until it ends.
  void ShowNoProgress();

  const std::vector<erase::ProgressPoint>& Points() const { return progress_.Points(); }
  // What the view says instead of a graph; empty while it draws one or nothing.
  const QString& Note() const { return note_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GraphRedraw redraw_{this};
  erase::DriveProgress progress_;
  QString note_;
};

inline const QString kNoDriveProgressNote =
    QStringLiteral("Накопитель не сообщает ход этого стирания, пока не закончит: графика нет");

}  // namespace bramlex::app
