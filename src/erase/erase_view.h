#pragma once
// What a drive erase needs of the window or the console it runs in: the
// stronger confirmation, the progress (percent when the drive reports it, the
// drive's own estimate counting down when it does not), the stop request with
// the explanation that the drive goes on by itself, and the device requests
// made off the window's thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "erase/drive_progress.h"

namespace bramlex::erase {

struct EraseConfirmation {
  QString title;
  QString text;  // everything the user must know, in one text (see ConfirmationText)
};

struct EraseProgress {
  std::optional<double> percent;  // none: the drive reports none
  double elapsedSeconds = 0;
  std::optional<double> remainingSeconds;  // none: not known
  QString phase;                           // «Стирание накопителем…», «Проверка…»
};

class EraseView {
 public:
  virtual ~EraseView() = default;

  // True only when the user chose to erase; the default answer is «Отмена».
  virtual bool ConfirmErase(const EraseConfirmation& confirmation) = 0;
  virtual void ShowEraseProgress(const EraseProgress& progress) = 0;
  // A command that reports no progress has begun: the view counts the
  // drive's estimate down by itself until the next progress arrives.
  virtual void StartCountdown(double estimateSeconds) { (void)estimateSeconds; }
  // The drive's own report of its progress, each time it gives one, for a
  // graph drawn as the erase goes; the view keeps it as DriveProgress does.
  virtual void ShowDriveProgress(const ProgressPoint& point) { (void)point; }
  // The command sent reports no progress until it ends: there is nothing to draw.
  virtual void ShowNoDriveProgress() {}
  // The controls of the tab: off while the erase runs, the stop button on.
  virtual void SetRunning(bool running) { (void)running; }

  // The user's stop request, set by the stop button (or a signal) and cleared here.
  virtual bool StopRequested() = 0;
  virtual void ClearStopRequest() = 0;
  // A stop request while the drive erases: shows `explanation` and asks
  // whether to keep watching the drive. False: stop watching (the drive goes on).
  virtual bool KeepWatchingAfterStop(const QString& explanation) = 0;

  // Makes one device request (or the wait between two status polls); a
  // window runs it on a thread of its own and handles its messages meanwhile.
  virtual void AwaitDevice(const std::function<void()>& request) { request(); }
};

}  // namespace bramlex::erase
