// Benchmark driver: one zero-fill run over drive 0 of the platform the
// environment chooses (the Linux backend with BRAMLEX_DRIVES set to the
// benchmark's own loop device). Prints what it wrote, how fast, and its peak
// memory, as key=value lines on standard output.
//
// Safety: it writes only when BRAMLEX_DRIVES names the drives and drive 0 is
// exactly as large as --expect-bytes=N says (the size of the device the
// caller created for the purpose).
//
// Exit codes: 0 a completed run; 1 the run did not complete; 2 refused, or
// the drive could not be opened or measured; 3 no backend for this machine.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QLocale>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/fatal_error.h"
#include "common/log_sinks.h"
#include "discovery/session.h"
#include "format/monotonic_clock.h"
#include "format/zero_fill.h"
#include "platform/device_paths.h"
#include "platform/platform_factory.h"
#include "platform/win_structs.h"
#include "quiet_format_view.h"

namespace {

using namespace bramlex;

struct StderrLogView final : LogView {
  QString last;
  void AppendFormatLine(const QString& line) override {
    last = line;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  }
  void AppendDebugLine(const QString&) override {}
  void AppendDetailsLine(const QString&) override {}
  void AppendSmartLine(const QString&) override {}
};

struct AbortingErrorBoxes final : ErrorBoxes {
  void FatalError(const QString& text, const QString&) override {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::exit(2);
  }
};

template <typename T>
bool Ask(platform::Platform& p, platform::Handle h, uint32_t code, T& out) {
  std::array<uint8_t, sizeof(T)> bytes{};
  uint32_t returned = 0;
  if (!p.DeviceIoControl(h, code, nullptr, 0, bytes.data(), bytes.size(), &returned)) return false;
  out = platform::ReadLayout<T>(bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString expectArgument = QStringLiteral("--expect-bytes=");
  int64_t expectedBytes = -1;
  for (const QString& argument : app.arguments().mid(1)) {
    if (argument.startsWith(expectArgument)) expectedBytes = argument.mid(expectArgument.size()).toLongLong();
  }
  if (expectedBytes <= 0 || qEnvironmentVariable("BRAMLEX_DRIVES").isEmpty()) {
    std::fprintf(stderr, "usage: BRAMLEX_DRIVES=/dev/loopN engine_wipe --expect-bytes=SIZE\n");
    return 2;
  }
  std::unique_ptr<platform::Platform> machine;
  try {
    machine = platform::CreatePlatformFromEnvironment();
  } catch (const platform::BackendError& e) {
    std::fprintf(stderr, "no backend: %s\n", e.what());
    return 3;
  }

  StderrLogView logView;
  SystemWallClock wallClock;
  Logs logs(logView, wallClock);
  AbortingErrorBoxes errors;
  discovery::Session session(*machine, logs, errors);

  const QString path = platform::DrivePath(0);
  session.DeviceHandle = machine->CreateFile(path, platform::kGenericReadWrite, platform::kShareNone);
  if (session.DeviceHandle == platform::kInvalidHandle) {
    std::fprintf(stderr, "cannot open drive 0: error %u\n", machine->GetLastError());
    return 2;
  }
  platform::GET_LENGTH_INFORMATION length{};
  platform::DISK_GEOMETRY geometry{};
  if (!Ask(*machine, session.DeviceHandle, platform::IOCTL_DISK_GET_LENGTH_INFO, length) ||
      !Ask(*machine, session.DeviceHandle, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, geometry) ||
      geometry.BytesPerSector == 0) {
    std::fprintf(stderr, "cannot measure drive 0: error %u\n", machine->GetLastError());
    return 2;
  }
  if (length.Length != expectedBytes) {
    std::fprintf(stderr, "drive 0 has %lld bytes, not %lld: not writing\n", static_cast<long long>(length.Length),
                 static_cast<long long>(expectedBytes));
    return 2;
  }
  auto& entry = session.DeviceTable[1];
  entry.DevicePath = path;
  entry.IdentifyData.SectorSize = geometry.BytesPerSector;
  entry.IdentifyData.LBA = length.Length / geometry.BytesPerSector;
  session.DeviceCount = 1;
  session.SelectedDevice = 1;

  // As the format preparation does: no write without the claim on the whole disk.
  uint32_t returned = 0;
  if (!machine->DeviceIoControl(session.DeviceHandle, platform::FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned)) {
    std::fprintf(stderr, "drive 0 is in use elsewhere: error %u\n", machine->GetLastError());
    return 2;
  }
  bench::QuietFormatView view;
  format::SteadyMonotonicClock clock;
  const auto start = std::chrono::steady_clock::now();
  format::ZeroFillDevice(session, view, clock, false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  machine->CloseHandle(session.DeviceHandle);

  const int64_t bytes = entry.IdentifyData.LBA * entry.IdentifyData.SectorSize;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("engine_bytes=%lld\nengine_seconds=%.3f\nengine_mbps=%.1f\npeak_rss_kib=%ld\n",
              static_cast<long long>(bytes), seconds, static_cast<double>(bytes) / seconds / 1e6, usage.ru_maxrss);
  return logView.last.endsWith(QStringLiteral("Низкоуровневое форматирование завершено.")) ? 0 : 1;
}
