#pragma once
// The erase view for tests: it answers the confirmation and the stop question
// as a test tells it, can ask to stop at a given progress report, and
// records what the run showed. The clock is the simulated machine's.

#include <QStringList>
#include <vector>

#include "erase/erase_view.h"
#include "format/monotonic_clock.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::erase::testing {

struct SimClock final : format::MonotonicClock {
  explicit SimClock(const platform::sim::SimMachine& m) : machine(m) {}
  int64_t NowMs() const override { return machine.clockMs + 1; }
  const platform::sim::SimMachine& machine;
};

struct RecordingEraseView final : EraseView {
  bool confirm = true;
  bool keepWatching = false;
  int stopAtProgress = 0;  // the stop button is pressed at this progress report (1-based); 0: never

  std::vector<EraseConfirmation> confirmations;
  std::vector<EraseProgress> progress;
  QStringList stopExplanations;
  std::vector<double> countdowns;
  std::vector<ProgressPoint> driveProgress;
  int noDriveProgress = 0;  // times the run said its command reports no progress
  std::vector<bool> running;
  int deviceRequests = 0;

  bool ConfirmErase(const EraseConfirmation& confirmation) override {
    confirmations.push_back(confirmation);
    return confirm;
  }
  void ShowEraseProgress(const EraseProgress& p) override {
    progress.push_back(p);
    if (stopAtProgress != 0 && static_cast<int>(progress.size()) == stopAtProgress) stop = true;
  }
  void StartCountdown(double seconds) override { countdowns.push_back(seconds); }
  void ShowDriveProgress(const ProgressPoint& point) override { driveProgress.push_back(point); }
  void ShowNoDriveProgress() override { ++noDriveProgress; }
  void SetRunning(bool on) override { running.push_back(on); }
  bool StopRequested() override { return stop; }
  void ClearStopRequest() override { stop = false; }
  bool KeepWatchingAfterStop(const QString& explanation) override {
    stopExplanations << explanation;
    return keepWatching;
  }
  void AwaitDevice(const std::function<void()>& request) override {
    ++deviceRequests;
    request();
  }

  bool stop = false;
};

}  // namespace bramlex::erase::testing
