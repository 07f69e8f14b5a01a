#include "format/read_sense.h"

#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"

namespace bramlex::format {

std::optional<platform::ScsiSense> SenseOfUnreadableBlock(platform::Platform& platform, platform::Handle device,
                                                          int64_t lba, int64_t sectorSize) {
  // A disk whose blocks the block device cannot carry reads them through the
  // pass-through already, with exactly their bytes.
  const auto blockSize = static_cast<uint32_t>(sectorSize);
  const platform::ScsiAnswer answer =
      platform::SendScsi(platform, device, platform::Read16Cdb(static_cast<uint64_t>(lba), 1), {}, 60,
                         platform::NeedsScsiBlockIo(blockSize) ? blockSize : 0);
  if (!answer.sent || answer.status != platform::kScsiStatusCheckCondition || !answer.sense || answer.Good()) {
    return std::nullopt;
  }
  return answer.sense;
}

void AddReadSense(platform::Platform& platform, platform::Handle device, int64_t sectorSize,
                  std::vector<FailedRange>& ranges) {
  for (FailedRange& range : ranges) {
    range.sense = SenseOfUnreadableBlock(platform, device, range.firstLba, sectorSize);
    if (!range.sense) continue;
    if (const auto code = platform::WindowsCodeOfSense(*range.sense)) range.error = *code;
  }
}

QString SenseSuffix(const FailedRange& range) {
  if (!range.sense) return {};
  return QStringLiteral(", накопитель: ") + platform::SenseText(*range.sense);
}

Json SenseJson(const FailedRange& range) {
  if (!range.sense) return nullptr;
  const platform::ScsiSense& s = *range.sense;
  return {{"key", s.key},
          {"key_name", platform::SenseKeyName(s.key)},
          {"asc", s.asc},
          {"ascq", s.ascq},
          {"text", platform::AdditionalSenseText(s.asc, s.ascq)}};
}

}  // namespace bramlex::format
