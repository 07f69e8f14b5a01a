#include "ata/ata_erase_commands.h"

#include <algorithm>
#include <vector>

#include "platform/ata_commands.h"
#include "platform/erase_structs.h"
#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

using namespace bramlex::platform;

uint8_t DeviceRegister(uint8_t slave) { return static_cast<uint8_t>(0x40 | (slave != 0 ? kDeviceSlave : 0)); }

}  // namespace

bool AtaCommandOutcome::Completed() const {
  return sent && (registers.command & (kAtaStatusErr | kAtaStatusDeviceFault)) == 0;
}

bool AtaCommandOutcome::Aborted() const {
  return sent && (registers.command & kAtaStatusErr) != 0 && (registers.features & kAtaErrorAborted) != 0;
}

AtaCommandOutcome SendAtaCommand(Platform& platform, Handle device, const AtaCommand48& command, bool lba48,
                                 const QByteArray& data, uint32_t timeoutSeconds) {
  ATA_PASS_THROUGH_EX head{};
  head.Length = sizeof head;
  head.AtaFlags = ATA_FLAGS_DRDY_REQUIRED;
  if (lba48) head.AtaFlags |= ATA_FLAGS_48BIT_COMMAND;
  if (!data.isEmpty()) {
    head.AtaFlags |= ATA_FLAGS_DATA_OUT;
    head.DataTransferLength = static_cast<uint32_t>(data.size());
    head.DataBufferOffset = sizeof head;
  }
  head.TimeOutValue = timeoutSeconds;
  const TaskFiles files = ToTaskFiles(command);
  head.PreviousTaskFile = files.previous;
  head.CurrentTaskFile = files.current;
  std::vector<uint8_t> request(sizeof head + static_cast<std::size_t>(data.size()), 0);
  WriteLayout(std::span<uint8_t>(request), head);
  std::copy(data.begin(), data.end(), request.begin() + sizeof head);
  std::vector<uint8_t> reply(request.size(), 0);
  uint32_t returned = 0;
  AtaCommandOutcome outcome;
  if (!platform.DeviceIoControl(device, IOCTL_ATA_PASS_THROUGH, request.data(), static_cast<uint32_t>(request.size()),
                                reply.data(), static_cast<uint32_t>(reply.size()), &returned)) {
    outcome.error = platform.GetLastError();
    return outcome;
  }
  // An answer without the task files is no answer: the way to the disk does not carry the command.
  if (returned < sizeof head) {
    outcome.error = 0;
    return outcome;
  }
  const auto answer = ReadLayout<ATA_PASS_THROUGH_EX>(reply);
  outcome.sent = true;
  outcome.registers = FromTaskFiles(answer.PreviousTaskFile, answer.CurrentTaskFile);
  return outcome;
}

AtaCommand48 SanitizeStatusCommand(uint8_t slave) {
  return AtaCommand48{kSanitizeStatusExt, 0, 0, DeviceRegister(slave), kAtaCommandSanitize};
}

AtaCommand48 SanitizeStartCommand(AtaSanitizeKind kind, uint8_t slave) {
  AtaCommand48 c{0, 0, 0, DeviceRegister(slave), kAtaCommandSanitize};
  switch (kind) {
    case AtaSanitizeKind::Crypto:
      c.features = kSanitizeCryptoScrambleExt;
      c.lba = kCryptoScrambleSignature;
      break;
    case AtaSanitizeKind::Block:
      c.features = kSanitizeBlockEraseExt;
      c.lba = kBlockEraseSignature;
      break;
    case AtaSanitizeKind::Overwrite:
      // One pass (count bits 3:0) of the pattern 0 in LBA 31:0.
      c.features = kSanitizeOverwriteExt;
      c.lba = kOverwriteSignature;
      c.count = 1;
      break;
  }
  return c;
}

AtaCommand48 SecurityCommand(uint8_t command, uint8_t slave) {
  return AtaCommand48{0, static_cast<uint16_t>(command == kAtaCommandSecurityErasePrepare ? 0 : 1), 0,
                      DeviceRegister(slave), command};
}

AtaCommand48 CheckPowerModeCommand(uint8_t slave) {
  return AtaCommand48{0, 0, 0, DeviceRegister(slave), kAtaCommandCheckPowerMode};
}

QByteArray SecurityPasswordBlock(const QByteArray& password, bool enhanced) {
  ATA_SECURITY_PASSWORD_BLOCK block{};
  block.Control = enhanced ? kSecurityControlEnhanced : 0;
  std::copy_n(password.begin(), std::min<qsizetype>(password.size(), sizeof block.Password), block.Password);
  const auto bytes = LayoutBytes(block);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace bramlex::ata
