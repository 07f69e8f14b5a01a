#include "platform/scsi_request.h"

#include <algorithm>
#include <scsi/sg_lib.h>

#include "platform/scsi_structs.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform {

std::optional<ScsiSense> ParseSense(std::span<const uint8_t> sense) {
  if (sense.size() < 8) return std::nullopt;
  const uint8_t code = sense[0] & 0x7F;
  ScsiSense s;
  if (code == 0x70 || code == 0x71) {
    if (sense.size() < 14) return std::nullopt;
    s.key = sense[2] & 0x0F;
    s.asc = sense[12];
    s.ascq = sense[13];
    if (sense.size() >= 18 && (sense[15] & 0x80) != 0 && (s.key == 0x0 || s.key == 0x2)) {
      s.progress = static_cast<uint16_t>(sense[16] << 8 | sense[17]);
    }
    return s;
  }
  if (code == 0x72 || code == 0x73) {
    s.key = sense[1] & 0x0F;
    s.asc = sense[2];
    s.ascq = sense[3];
    const std::size_t end = std::min<std::size_t>(sense.size(), 8u + sense[7]);
    for (std::size_t at = 8; at + 2 <= end; at += 2u + sense[at + 1]) {
      // The sense-key specific descriptor, with the progress indication.
      if (sense[at] == 0x02 && at + 7 <= end && (sense[at + 4] & 0x80) != 0) {
        s.progress = static_cast<uint16_t>(sense[at + 5] << 8 | sense[at + 6]);
      }
    }
    return s;
  }
  return std::nullopt;
}

bool ScsiAnswer::Good() const {
  if (!sent) return false;
  if (status == kScsiStatusGood) return true;
  return status == kScsiStatusCheckCondition && sense &&
         (sense->key == kSenseNoSense || sense->key == kSenseRecoveredError);
}

ScsiAnswer SendScsi(Platform& platform, Handle device, const ScsiCdb& cdb, std::span<const uint8_t> parameters,
                    uint32_t timeoutSeconds, uint32_t blockIoSize) {
  ScsiAnswer answer;
  const auto allowed = AllowedScsiCdb(cdb.View(), blockIoSize);
  const ScsiTransfer transfer = allowed ? allowed->transfer : ScsiTransfer::None;
  std::vector<uint8_t> data;
  if (transfer == ScsiTransfer::In) data.assign(allowed->length, 0);
  std::vector<uint8_t> out(parameters.begin(), parameters.end());

  SCSI_PASS_THROUGH_DIRECT_WITH_SENSE block{};
  SCSI_PASS_THROUGH_DIRECT& r = block.Sptd;
  r.Length = sizeof r;
  r.CdbLength = cdb.length;
  r.SenseInfoLength = kScsiSenseBufferSize;
  r.SenseInfoOffset = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer);
  r.TimeOutValue = timeoutSeconds;
  std::copy(cdb.bytes.begin(), cdb.bytes.begin() + cdb.length, r.Cdb);
  switch (transfer) {
    case ScsiTransfer::None: r.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED; break;
    case ScsiTransfer::In:
      r.DataIn = SCSI_IOCTL_DATA_IN;
      r.DataTransferLength = static_cast<uint32_t>(data.size());
      r.DataBuffer = data.data();
      break;
    case ScsiTransfer::Out:
      r.DataIn = SCSI_IOCTL_DATA_OUT;
      r.DataTransferLength = static_cast<uint32_t>(out.size());
      r.DataBuffer = out.data();
      break;
  }
  uint32_t returned = 0;
  if (!platform.DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block, sizeof block,
                                &returned)) {
    answer.error = platform.GetLastError();
    return answer;
  }
  answer.sent = true;
  answer.status = r.ScsiStatus;
  const std::size_t senseLength = std::min<std::size_t>(r.SenseInfoLength, kScsiSenseBufferSize);
  if (senseLength > 0) answer.sense = ParseSense(std::span<const uint8_t>(block.SenseBuffer, senseLength));
  if (transfer == ScsiTransfer::In) {
    data.resize(std::min<std::size_t>(data.size(), r.DataTransferLength));
    answer.data = std::move(data);
  }
  return answer;
}

QString SenseKeyName(uint8_t key) {
  char text[64] = {};
  sg_get_sense_key_str(key & 0x0F, sizeof text, text);
  return QString::fromLatin1(text).toUpper();
}

QString AdditionalSenseText(uint8_t asc, uint8_t ascq) {
  char text[160] = {};
  sg_get_asc_ascq_str(asc, ascq, sizeof text, text);
  QString words = QString::fromLatin1(text).trimmed();
  // The library heads its words with a label of its own.
  const QString label = QStringLiteral("Additional sense: ");
  if (words.startsWith(label)) words.remove(0, label.size());
  return words;
}

QString SenseText(const ScsiSense& sense) {
  const auto hex = [](uint8_t value) {
    return QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0')) + QLatin1Char('h');
  };
  return SenseKeyName(sense.key) + QStringLiteral(", ") + hex(sense.asc) + QLatin1Char('/') + hex(sense.ascq) +
         QStringLiteral(": ") + AdditionalSenseText(sense.asc, sense.ascq);
}

std::optional<uint32_t> WindowsCodeOfSense(const ScsiSense& sense) {
  switch (sense.key) {
    case kSenseNotReady: return ERROR_NOT_READY;
    case kSenseMediumError: return ERROR_CRC;
    case kSenseHardwareError:
    case kSenseAbortedCommand: return ERROR_IO_DEVICE;
    case kSenseDataProtect: return ERROR_WRITE_PROTECT;
    default: return std::nullopt;
  }
}

}  // namespace bramlex::platform
