#include "format/watchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace bramlex::format {
namespace {

struct Sample {
  int64_t ms;
  int64_t bytes;
};

struct WatchdogCase {
  const char* name;
  WatchdogLimits limits;
  std::vector<Sample> samples;
  std::vector<int> temperatures;
  const char* breachStartsWith;  // "" when no limit is breached
};

TEST(Watchdog, NamesTheFirstLimitBreachedAndNothingBefore) {
  WatchdogLimits slow;
  slow.minMbPerSecond = 10;
  WatchdogLimits stall;
  stall.stallSeconds = 30;
  WatchdogLimits hot;
  hot.maxTemperatureC = 55;
  const WatchdogCase cases[] = {
      // 1 MB/s from the start, but the first minute is never judged.
      {"slow within the first minute", slow, {{0, 0}, {30'000, 30'000'000}, {59'999, 59'999'000}}, {}, ""},
      {"slow after the first minute", slow, {{0, 0}, {30'000, 30'000'000}, {60'000, 60'000'000}}, {}, "скорость 1.0"},
      {"fast enough", slow, {{0, 0}, {60'000, 700'000'000}, {120'000, 1'400'000'000}}, {}, ""},
      // The window forgets a fast start: 3 minutes at 1 MB/s after 40 fast seconds.
      {"slowed down later",
       slow,
       {{0, 0}, {40'000, 4'000'000'000}, {100'000, 4'060'000'000}, {220'000, 4'180'000'000}},
       {},
       "скорость 1.0"},
      {"stalled", stall, {{0, 0}, {10'000, 65'536}, {39'999, 65'536}, {40'000, 65'536}}, {}, "диск не принял"},
      {"moving slowly is no stall", stall, {{0, 0}, {29'000, 512}, {58'000, 1024}}, {}, ""},
      {"hot", hot, {}, {40, 56}, "температура диска 56 °C"},
      {"at the limit", hot, {}, {55, 55}, ""},
      {"no limits", WatchdogLimits{}, {{0, 0}, {600'000, 0}}, {90}, ""},
  };
  for (const WatchdogCase& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog(c.limits);
    for (const Sample& s : c.samples) watchdog.Progress(s.ms, s.bytes);
    for (const int t : c.temperatures) watchdog.Temperature(t);
    if (*c.breachStartsWith == '\0') {
      EXPECT_TRUE(watchdog.Breach().isEmpty()) << watchdog.Breach().toStdString();
    } else {
      EXPECT_TRUE(watchdog.Breach().startsWith(QString::fromUtf8(c.breachStartsWith)))
          << watchdog.Breach().toStdString();
    }
  }
}

TEST(Watchdog, KeepsTheFirstBreachAndTheTemperatureRange) {
  WatchdogLimits limits;
  limits.maxTemperatureC = 50;
  limits.stallSeconds = 5;
  Watchdog watchdog(limits);
  EXPECT_FALSE(watchdog.MinTemperature());
  watchdog.Temperature(45);
  watchdog.Temperature(52);
  watchdog.Progress(0, 0);
  watchdog.Progress(10'000, 0);
  watchdog.Temperature(38);
  EXPECT_TRUE(watchdog.Breach().startsWith(QStringLiteral("температура диска 52"))) << watchdog.Breach().toStdString();
  EXPECT_EQ(watchdog.MinTemperature(), 38);
  EXPECT_EQ(watchdog.MaxTemperature(), 52);
  EXPECT_EQ(watchdog.LastTemperature(), 38);
}

}  // namespace
}  // namespace bramlex::format
