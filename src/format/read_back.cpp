#include "format/read_back.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "discovery/formatters.h"
#include "format/device_requests.h"
#include "format/write_errors.h"
#include "format/zero_buffer.h"
#include "format/zero_fill.h"

namespace bramlex::format {
namespace {

using discovery::FormatThousands;

bool AllZero(const uint8_t* bytes, int64_t size) {
  return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, static_cast<std::size_t>(size - 1)) == 0);
}

struct FreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

// Counts the sectors of `bytes` (read from `offset`) that are not all zeros.
void CountNonzero(const uint8_t* bytes, int64_t size, int64_t offset, int64_t sectorSize, VerifyResult& result) {
  result.sectorsChecked += size / sectorSize;
  if (AllZero(bytes, size)) return;
  for (int64_t at = 0; at < size; at += sectorSize) {
    if (AllZero(bytes + at, std::min(sectorSize, size - at))) continue;
    if (!result.firstNonzeroLba) result.firstNonzeroLba = (offset + at) / sectorSize;
    result.nonzeroSectors += 1;
  }
}

}  // namespace

VerifyResult VerifyZeros(discovery::Session& session, FormatView& view, const MonotonicClock& clock, int64_t end) {
  Logs& logs = session.logs;
  const int64_t lba = session.Selected().IdentifyData.LBA;
  const int64_t sectorSize = session.Selected().IdentifyData.SectorSize;
  DeviceRequests device(session.platform, session.DeviceHandle, view);
  const std::size_t bufferSize = static_cast<std::size_t>(kReadBlock);
  std::unique_ptr<uint8_t, FreeBytes> buffer(
      static_cast<uint8_t*>(std::aligned_alloc(ZeroBuffer::kAlignment, bufferSize)));
  if (!buffer) throw std::bad_alloc();

  logs.AddFormatLog(QStringLiteral("Проверка... "));
  VerifyResult result;
  const int64_t start = clock.NowMs();
  int64_t position = 0;
  bool vanished = false;
  const auto endRequested = [&] { return view.StopRequested() || view.WindowClosing(); };

  while (position < end && !endRequested()) {
    const int64_t block = std::min(kReadBlock, end - position);
    const int64_t reached = position + block;
    ShowPassProgress(view, reached, end, sectorSize, lba);
    view.ProcessMessages();

    const DeviceReply reply = device.ReadAt(position, buffer.get(), block);
    if (reply.ok) {
      CountNonzero(buffer.get(), block, position, sectorSize, result);
    } else {
      logs.AddFormatLog(QStringLiteral("Ошибка чтения со смещением ") + FormatThousands(position) +
                        QStringLiteral(":   ") + ErrorCodeText(reply.error));
      if (DeviceVanished(reply.error)) {
        logs.AddFormatLog(QStringLiteral("Устройство было отключено, прерывание..."));
        vanished = true;
        break;
      }
      result.unreadableSectors += block / sectorSize;
    }
    position = reached;
    const int64_t elapsed = std::max<int64_t>(clock.NowMs() - start, 0);
    if (elapsed > 0) view.SetSpeedText(SpeedCaption(position, elapsed));
  }

  const QString where = OffsetAndSector(position, sectorSize);
  if (vanished) {
    logs.AddFormatLog(QStringLiteral("Проверка прекращена со смещением ") + where);
  } else if (endRequested()) {
    logs.AddFormatLog(QStringLiteral("Проверка отменена со смещением ") + where);
    view.ClearStopRequest();
  } else {
    result.finished = true;
    logs.AddFormatLog(VerifyResultLine(result));
    return result;
  }
  view.SetPositionText(SectorCaption(position, sectorSize, lba));
  return result;
}

QString VerifyResultLine(const VerifyResult& result) {
  const int64_t all = result.sectorsChecked + result.unreadableSectors;
  if (result.nonzeroSectors == 0 && result.unreadableSectors == 0) {
    return QStringLiteral("Проверка: все ") + FormatThousands(all) + QStringLiteral(" секторов содержат нули.");
  }
  QStringList parts;
  if (result.nonzeroSectors > 0) {
    parts << QStringLiteral("не содержат нули ") + FormatThousands(result.nonzeroSectors) + QStringLiteral(" из ") +
                 FormatThousands(all) + QStringLiteral(" секторов, первый — LBA ") +
                 FormatThousands(*result.firstNonzeroLba);
  }
  if (result.unreadableSectors > 0) {
    parts << QStringLiteral("не прочитаны ") + FormatThousands(result.unreadableSectors) + QStringLiteral(" из ") +
                 FormatThousands(all) + QStringLiteral(" секторов");
  }
  return QStringLiteral("Проверка: ") + parts.join(QStringLiteral("; ")) + QStringLiteral(".");
}

}  // namespace bramlex::format
