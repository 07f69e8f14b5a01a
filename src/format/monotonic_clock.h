#pragma once
// The clock of a format run: whole milliseconds that never go back, so that a
// change of the wall clock (daylight saving, a manual setting) cannot upset the
// speed or the growth of the write size. A reading is never 0.

#include <chrono>
#include <cstdint>

namespace bramlex::format {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual int64_t NowMs() const = 0;
};

// std::chrono::steady_clock, counted from the clock's creation and starting at 1.
class SteadyMonotonicClock final : public MonotonicClock {
 public:
  int64_t NowMs() const override {
    const auto since = std::chrono::steady_clock::now() - origin_;
    return 1 + std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  }

 private:
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

}  // namespace bramlex::format
