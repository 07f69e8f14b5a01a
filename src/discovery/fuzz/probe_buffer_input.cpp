#include "discovery/fuzz/probe_buffer_input.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/fatal_error.h"
#include "common/log_sinks.h"
#include "discovery/descriptor_text.h"
#include "discovery/probe.h"
#include "discovery/session.h"
#include "platform/device_paths.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_structs.h"

namespace bramlex::discovery::fuzz {
namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct DiscardingView final : LogView {
  std::size_t lines = 0;
  void AppendFormatLine(const QString&) override { ++lines; }
  void AppendDebugLine(const QString&) override { ++lines; }
  void AppendDetailsLine(const QString&) override { ++lines; }
  void AppendSmartLine(const QString&) override { ++lines; }
};

struct FixedClock final : WallClock {
  QDateTime Now() const override { return QDateTime(QDate(2013, 12, 14), QTime(13, 52, 7)); }
};

// The probe never ends the program here: the device query always answers.
struct AbortingErrorBoxes final : ErrorBoxes {
  void FatalError(const QString&, const QString&) override { std::abort(); }
};

template <typename T>
T Take(const uint8_t*& at, const uint8_t* end) {
  T value{};
  const std::size_t n = std::min<std::size_t>(sizeof(T), static_cast<std::size_t>(end - at));
  std::memcpy(&value, at, n);
  at += n;
  return value;
}

void CheckPureFunctions(const std::array<uint8_t, kProbeBufferSize>& buffer) {
  const DeviceDescriptorStrings strings = ReadDeviceDescriptorStrings(buffer);
  for (const QString* s : {&strings.vendor, &strings.product, &strings.revision, &strings.serial}) {
    Require(s->size() < static_cast<qsizetype>(kProbeBufferSize));
    Require(std::all_of(s->begin(), s->end(), [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 0xFF; }));
  }
  const QString swapped = PairSwapSerial(strings.serial);
  Require(swapped.size() <= static_cast<qsizetype>(kProbeBufferSize));
  const SerialRuleResult rule = ApplyFortyCharacterRule(swapped);
  Require(rule.applies == (swapped.size() == 40));
  if (rule.stage1) Require(rule.serial.size() <= 20);
  if (!rule.stage1) Require(rule.serial == swapped);

  // The first 40 bytes as a serial of every character class.
  QString forty;
  for (std::size_t i = 0; i < 40; ++i) forty.append(QChar(char16_t{buffer[i]}));
  const SerialRuleResult direct = ApplyFortyCharacterRule(forty);
  Require(direct.applies);
  Require(direct.serial.size() <= 40);

  const QString dump = BufferDumpEntry(buffer);
  Require(dump.count(QStringLiteral("\r\n")) == 33);
}

void ProbeSimulatedDrive(const std::array<uint8_t, kProbeBufferSize>& descriptor, const uint8_t* rest,
                         const uint8_t* end) {
  platform::sim::SimMachine machine;
  platform::sim::SimDrive& drive = machine.AddDrive(0, 0);
  drive.bytesPerSector = Take<uint32_t>(rest, end);
  drive.length = Take<int64_t>(rest, end);
  if (rest < end) {
    std::vector<uint8_t> adapter(rest, std::min(rest + sizeof(platform::STORAGE_ADAPTER_DESCRIPTOR), end));
    drive.handler =
        [adapter, descriptor](const platform::sim::IoctlRequest& request) -> std::optional<platform::sim::IoctlReply> {
      if (request.code != platform::IOCTL_STORAGE_QUERY_PROPERTY) return std::nullopt;
      const auto query = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(request.input);
      if (query.PropertyId == platform::StorageAdapterProperty) return platform::sim::IoctlReply{true, 0, adapter, {}};
      return platform::sim::IoctlReply{true, 0, {descriptor.begin(), descriptor.end()}, {}};
    };
  } else {
    drive.handler =
        [descriptor](const platform::sim::IoctlRequest& request) -> std::optional<platform::sim::IoctlReply> {
      if (request.code != platform::IOCTL_STORAGE_QUERY_PROPERTY) return std::nullopt;
      const auto query = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(request.input);
      if (query.PropertyId == platform::StorageAdapterProperty) return std::nullopt;
      return platform::sim::IoctlReply{true, 0, {descriptor.begin(), descriptor.end()}, {}};
    };
  }
  drive.ideDeviceMap = descriptor[0];

  DiscardingView view;
  FixedClock clock;
  Logs logs(view, clock, QLocale::c());
  logs.DebugMode = true;
  AbortingErrorBoxes boxes;
  Session session(machine, logs, boxes);
  const platform::Handle handle =
      machine.CreateFile(platform::DrivePath(0), platform::kGenericRead, platform::kShareReadWrite);
  Require(handle != platform::kInvalidHandle);
  TIdentifyDeviceData record;
  Require(ProbeDevice(session, handle, record) == kProbeSucceeded);
  Require(!record.Model.isEmpty() && !record.FW.isEmpty() && !record.SN.isEmpty());
  Require(record.SectorSize >= 512);
  Require(record.LBA >= 0 || drive.length < 0);
  Require(record.MaximumSectorsTransfer >= 0 && record.MaximumSectorsTransfer <= 250);
  Require(record.IsIDESlave <= 1);
  machine.CloseHandle(handle);
}

}  // namespace

void RunProbeBufferInput(const uint8_t* data, std::size_t size) {
  std::array<uint8_t, kProbeBufferSize> buffer{};
  const std::size_t head = std::min(size, kProbeBufferSize);
  if (head > 0) std::memcpy(buffer.data(), data, head);
  CheckPureFunctions(buffer);
  ProbeSimulatedDrive(buffer, data + head, data + size);
}

}  // namespace bramlex::discovery::fuzz
