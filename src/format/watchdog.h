#pragma once
// The watchdog of one disk in a batch: it is fed the run's progress and the
// drive's temperature as they come, and names the first limit the disk
// breaches; the batch then stops that disk after its current block while the
// others go on.

#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace bramlex::format {

struct WatchdogLimits {
  std::optional<double> maxTemperatureC;
  std::optional<double> minMbPerSecond;  // millions of bytes per second, over `speedWindowMs`
  std::optional<double> stallSeconds;    // no byte written for this long
  int64_t speedWindowMs = 180'000;       // the speed is taken over the last three minutes...
  int64_t speedGraceMs = 60'000;         // ...and judged only after the first one
};

class Watchdog {
 public:
  explicit Watchdog(WatchdogLimits limits) : limits_(limits) {}

  // `bytes` gone through by `nowMs` (the run's own clock, from its start).
  void Progress(int64_t nowMs, int64_t bytes);
  void Temperature(int celsius);

  // The first breach, in the user's words; empty while every limit holds.
  const QString& Breach() const { return breach_; }
  std::optional<int> MinTemperature() const { return minTemperature_; }
  std::optional<int> MaxTemperature() const { return maxTemperature_; }
  std::optional<int> LastTemperature() const { return lastTemperature_; }

 private:
  void Breached(const QString& reason);

  WatchdogLimits limits_;
  std::deque<std::pair<int64_t, int64_t>> samples_;  // (ms, bytes) within the speed window
  int64_t lastBytes_ = -1;
  int64_t lastAdvanceMs_ = 0;
  std::optional<int> minTemperature_, maxTemperature_, lastTemperature_;
  QString breach_;
};

}  // namespace bramlex::format
