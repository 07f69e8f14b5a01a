// Benchmark: how long the window's event loop waits during a format run on a
// slow device. A simulated drive whose every write takes --delay-ms (a USB
// stick whose cache has filled) is wiped twice by the engine: once with each
// write made on the event loop's own thread (the program as it was) and once
// through the window's device-request thread. A 1 ms timer on the event loop
// records the longest gap between its ticks. Prints key=value lines; nothing
// fails on the figures.
//
//   window_wait [--delay-ms=200] [--mib=2]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/windows/device_request_thread.h"
#include "common/fatal_error.h"
#include "common/log_sinks.h"
#include "discovery/session.h"
#include "format/monotonic_clock.h"
#include "format/zero_fill.h"
#include "platform/device_paths.h"
#include "platform/sim/sim_machine.h"
#include "quiet_format_view.h"

namespace {

using namespace bramlex;

struct NoLogView final : LogView {
  void AppendFormatLine(const QString&) override {}
  void AppendDebugLine(const QString&) override {}
  void AppendDetailsLine(const QString&) override {}
  void AppendSmartLine(const QString&) override {}
};

struct NoErrorBoxes final : ErrorBoxes {
  void FatalError(const QString&, const QString&) override {}
};

// The window's format tab without the window: its message pump and, when
// `threaded`, its device-request thread.
struct PumpingView final : bench::QuietFormatView {
  explicit PumpingView(bool onThread) : threaded(onThread) {}
  bool threaded;
  app::DeviceRequestThread requests;
  void ProcessMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
  void AwaitDevice(const std::function<void()>& request) override {
    if (threaded) {
      requests.Run(request);
    } else {
      request();
    }
  }
};

// Wipes a fresh simulated drive and returns the longest gap between two ticks
// of a 1 ms timer, in milliseconds.
qint64 LongestWait(bool threaded, uint32_t delayMs, int64_t bytes) {
  platform::sim::SimMachine machine;
  machine.AddDrive(0, bytes).writeDelayMs = delayMs;
  NoLogView logView;
  SystemWallClock wallClock;
  Logs logs(logView, wallClock);
  NoErrorBoxes errors;
  discovery::Session session(machine, logs, errors);
  auto& entry = session.DeviceTable[1];
  entry.DevicePath = platform::DrivePath(0);
  entry.IdentifyData.SectorSize = 512;
  entry.IdentifyData.LBA = bytes / 512;
  session.DeviceCount = 1;
  session.SelectedDevice = 1;
  session.DeviceHandle = machine.CreateFile(entry.DevicePath, platform::kGenericReadWrite, platform::kShareNone);
  // The engine writes only a claimed disk, as after the format preparation.
  uint32_t returned = 0;
  machine.DeviceIoControl(session.DeviceHandle, platform::FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned);

  QElapsedTimer sinceTick;
  qint64 longest = 0;
  QTimer ticks;
  ticks.setInterval(1);
  QObject::connect(&ticks, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
  sinceTick.start();
  ticks.start();
  PumpingView view(threaded);
  format::SteadyMonotonicClock clock;
  format::ZeroFillDevice(session, view, clock, false);
  longest = std::max(longest, sinceTick.elapsed());
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  uint32_t delayMs = 200;
  int64_t mib = 2;
  for (const QString& argument : app.arguments().mid(1)) {
    if (argument.startsWith(QStringLiteral("--delay-ms="))) delayMs = argument.mid(11).toUInt();
    if (argument.startsWith(QStringLiteral("--mib="))) mib = argument.mid(6).toLongLong();
  }
  const int64_t bytes = mib * 1'048'576;
  std::printf("write_delay_ms=%u\nbytes=%lld\n", delayMs, static_cast<long long>(bytes));
  std::printf("longest_wait_ms_writes_on_event_loop=%lld\n",
              static_cast<long long>(LongestWait(false, delayMs, bytes)));
  std::printf("longest_wait_ms_writes_on_request_thread=%lld\n",
              static_cast<long long>(LongestWait(true, delayMs, bytes)));
  return 0;
}
