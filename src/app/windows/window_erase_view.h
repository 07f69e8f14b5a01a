#pragma once
// The drive erase as the main window shows it: the confirmation as a modal
// box with «Отмена» as its default, the progress on the format tab's bar and
// labels (the drive's estimate counting down when it reports no progress)
// and the graph of the progress it reports,
// the stop button's explanation that the drive goes on by itself, and the
// device requests on the window's request thread.

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/windows/drive_progress_graph_view.h"
#include "erase/erase_view.h"
#include "format/monotonic_clock.h"

namespace bramlex::app {

struct EraseControls {
  QWidget* window = nullptr;  // the parent of the boxes
  QProgressBar* bar = nullptr;
  QLabel* percent = nullptr;
  QLabel* phase = nullptr;
  QLabel* time = nullptr;
  std::function<void(const std::function<void()>&)> runDevice;
  std::function<void(bool)> setRunning;  // the tab's controls off and the stop button on, or back
  bool* stopRequested = nullptr;         // set by the stop button
  DriveProgressGraphView* graph = nullptr;
};

class WindowEraseView final : public erase::EraseView {
 public:
  // The countdown reads `clock`, the run's clock.
  WindowEraseView(EraseControls controls, const format::MonotonicClock& clock);

  bool ConfirmErase(const erase::EraseConfirmation& confirmation) override;
  void ShowEraseProgress(const erase::EraseProgress& progress) override;
  void StartCountdown(double estimateSeconds) override;
  void ShowDriveProgress(const erase::ProgressPoint& point) override { controls_.graph->AddPoint(point); }
  void ShowNoDriveProgress() override { controls_.graph->ShowNoProgress(); }
  void SetRunning(bool running) override;
  bool StopRequested() override { return *controls_.stopRequested; }
  void ClearStopRequest() override { *controls_.stopRequested = false; }
  bool KeepWatchingAfterStop(const QString& explanation) override;
  void AwaitDevice(const std::function<void()>& request) override { controls_.runDevice(request); }

  // A stop request while a command that reports no progress is under way:
  // nothing can be asked of the drive until it answers. True when it told so.
  bool ExplainStopDuringCountdown();

 private:
  void CountDown();
  double CountdownElapsed() const;

  EraseControls controls_;
  const format::MonotonicClock& clock_;
  QTimer countdown_;  // "EraseCountdown", a child of the window: refreshes the countdown each second
  int64_t countdownFromMs_ = 0;
  double estimateSeconds_ = 0;
  double elapsedAtCountdown_ = 0;
  double lastElapsed_ = 0;  // the latest elapsed time shown
};

// "0:01:05", as every time the program shows.
QString EraseClock(double seconds);

}  // namespace bramlex::app
