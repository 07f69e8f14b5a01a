#include "drive_report/fuzz/nvme/nvme_data_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drive_report/nvme_health_fields.h"
#include "drive_report/nvme_identify_fields.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/nvme_transport.h"
#include "platform/device_paths.h"
#include "platform/nvme_protocol.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::nvme::fuzz {
namespace {

constexpr std::size_t kNamespaceAt = 4096;
constexpr std::size_t kHealthAt = 8192;
constexpr std::size_t kReplyMax = 48 + 512;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken bound: %s\n", what);
    std::abort();
  }
}

template <std::size_t N>
std::array<uint8_t, N> Block(const uint8_t* data, std::size_t size, std::size_t offset) {
  std::array<uint8_t, N> block{};
  if (size > offset) std::memcpy(block.data(), data + offset, std::min<std::size_t>(size - offset, N));
  return block;
}

void CheckText(const QString& text, qsizetype maxLength) {
  Require(text.size() <= maxLength, "text field longer than its area");
  Require(text.isEmpty() || (text.front().unicode() > 32 && text.back().unicode() > 32), "text field not trimmed");
}

void CheckIdentity(const NvmeIdentifyBlock& controllerBlock, const NvmeIdentifyBlock& namespaceBlock) {
  const NvmeController c = DecodeNvmeController(controllerBlock);
  CheckText(c.model, 40);
  CheckText(c.serial, 20);
  CheckText(c.firmware, 8);
  const NvmeNamespace ns = DecodeNvmeNamespace(namespaceBlock);
  Require(!ns.formats.empty() && ns.formats.size() <= 64, "LBA format count");
  Require(ns.formattedIndex < 64, "formatted index");
  for (const NvmeLbaFormat& f : ns.formats) {
    const uint64_t bytes = LbaFormatBytes(f);
    Require(bytes == 0 || (bytes >= 512 && (bytes & (bytes - 1)) == 0), "block size");
  }
  const QStringList with = report::NvmeDetailsLines(c, ns);
  const QStringList without = report::NvmeDetailsLines(c, std::nullopt);
  Require(with.size() == without.size() + 4 + static_cast<qsizetype>(ns.formats.size()), "details line count");
  Require(with.size() >= 29 && with.size() <= 93, "details line count bounds");
}

void CheckHealth(const NvmeHealthBlock& health) {
  const QStringList lines = report::NvmeHealthLines(health);
  Require(lines.size() == 34, "health line count");
  for (qsizetype i = 4; i < lines.size(); ++i) {
    Require(lines[i].size() >= 59 && lines[i].startsWith(QLatin1Char(' ')), "health row width");
    Require(!lines[i].mid(39, 20).trimmed().isEmpty(), "health row value");
  }
}

void CheckReply(const uint8_t* data, std::size_t size) {
  if (size <= kHealthAt) return;
  const std::size_t length = std::min(size - kHealthAt, kReplyMax);
  std::vector<uint8_t> reply(data + kHealthAt, data + kHealthAt + length);
  std::optional<uint32_t> reported;
  if (size >= kHealthAt + kReplyMax + 4) {
    uint32_t count = 0;
    std::memcpy(&count, data + kHealthAt + kReplyMax, sizeof count);
    reported = count;
  }
  platform::sim::SimMachine machine;
  machine.AddDrive(0, 1 << 20).replies[platform::IOCTL_STORAGE_QUERY_PROPERTY] =
      platform::sim::IoctlReply{true, 0, reply, reported};
  const platform::Handle h =
      machine.CreateFile(platform::DrivePath(0), platform::kGenericReadWrite, platform::kShareNone);
  NvmeHealthBlock block{};
  block.fill(0xA5);
  const bool read = NvmeReadHealthLog(machine, h, block);
  // Accepted only when the block lies wholly within what the driver both
  // placed and reported.
  const std::size_t usable = std::min<std::size_t>(reported.value_or(static_cast<uint32_t>(length)), length);
  const auto expected = platform::NvmeReplyData(std::span<const uint8_t>(reply).first(usable), 512);
  Require(read == expected.has_value(), "reply accepted against its descriptor");
  if (read)
    Require(std::equal(block.begin(), block.end(), expected->begin()), "reply data");
  else
    Require(block[0] == 0xA5 && block[511] == 0xA5, "failed read changed the block");
}

}  // namespace

void RunNvmeDataInput(const uint8_t* data, std::size_t size) {
  CheckIdentity(Block<4096>(data, size, 0), Block<4096>(data, size, kNamespaceAt));
  CheckHealth(Block<512>(data, size, kHealthAt));
  CheckReply(data, size);
}

}  // namespace bramlex::nvme::fuzz
