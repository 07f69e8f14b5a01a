#pragma once
// Elapsed time and time left of a phase of a format run (the writes, the
// read-back). Time left comes from the speed of the last few seconds, not from
// the start of the phase, and is «—» until there is enough of it to go by.

#include <QString>
#include <cstdint>
#include <deque>

namespace bramlex::format {

// "H:MM:SS" of `ms` (whole seconds, rounded down).
QString ClockDuration(int64_t ms);

class ProgressTimes {
 public:
  static constexpr int64_t kRecentMs = 10'000;   // the speed of this last stretch predicts the rest
  static constexpr int64_t kShortestMs = 2'000;  // less than this of it says nothing yet

  ProgressTimes(int64_t startMs, int64_t totalBytes);

  // `doneBytes` of the phase are done at `nowMs`.
  void Record(int64_t nowMs, int64_t doneBytes);
  // Milliseconds left at the recent speed; -1 while unknown.
  int64_t LeftMs() const;
  int64_t ElapsedMs() const;
  // "Прошло: 0:01:05  Осталось: 0:12:40".
  QString Text() const;
  // The phase has ended: nothing is left when it went through, otherwise «—».
  QString FinalText(bool wentThrough) const;

 private:
  struct Sample {
    int64_t ms = 0;
    int64_t bytes = 0;
  };
  int64_t start_;
  int64_t total_;
  std::deque<Sample> samples_;
};

}  // namespace bramlex::format
