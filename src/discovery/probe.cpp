#include "discovery/probe.h"

#include <array>

#include "discovery/descriptor_text.h"
#include "discovery/session.h"
#include "discovery/system_error_text.h"
#include "platform/text_trim.h"
#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

using platform::ReadLayout;
using ProbeBuffer = std::array<uint8_t, kProbeBufferSize>;

constexpr uint32_t kSmartVersionReplySize = 28;
constexpr int64_t kMaximumSectorsTransfer = 250;

// "-1" for an answered request, "0" for one refused without an error code.
QString DoneLine(bool answered) {
  return QStringLiteral("Готово ") + (answered ? QStringLiteral("-1") : QStringLiteral("0"));
}

// What the adapter query gives when the adapter cannot be asked.
platform::STORAGE_ADAPTER_DESCRIPTOR UnqueriedAdapter() {
  platform::STORAGE_ADAPTER_DESCRIPTOR adapter{};
  adapter.Version = 32;
  adapter.Size = 32;
  adapter.MaximumTransferLength = 65536;
  adapter.MaximumPhysicalPages = 1;
  adapter.AlignmentMask = 1;
  adapter.BusType = static_cast<uint8_t>(kBusTypeUnqueried);
  return adapter;
}

bool QueryProperty(platform::Platform& platform, platform::Handle handle, uint32_t propertyId, ProbeBuffer& buffer) {
  platform::STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = propertyId;
  query.QueryType = platform::PropertyStandardQuery;
  uint32_t returned = 0;
  return platform.DeviceIoControl(handle, platform::IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.data(),
                                  kProbeBufferSize, &returned);
}

}  // namespace

int64_t ProbeDevice(Session& session, platform::Handle handle, TIdentifyDeviceData& out) {
  platform::Platform& platform = session.platform;
  Logs& logs = session.logs;
  TIdentifyDeviceData record;
  ProbeBuffer buffer{};
  uint32_t returned = 0;

  // Geometry: the buffer is both the input and the output.
  logs.AddDebugLog(QStringLiteral("Получение геометрии..."));
  bool answered = platform.DeviceIoControl(handle, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, buffer.data(),
                                           kProbeBufferSize, buffer.data(), kProbeBufferSize, &returned);
  if (!answered && platform.GetLastError() != 0) return kProbeFailed;
  logs.AddDebugLog(DoneLine(answered));
  const int64_t reportedBytesPerSector = ReadLayout<platform::DISK_GEOMETRY>(buffer).BytesPerSector;
  logs.AddDebugLog(QStringLiteral("Размер сектора = ") + QString::number(reportedBytesPerSector));

  // Length.
  buffer.fill(0);
  logs.AddDebugLog(QStringLiteral("Получение длины диска..."));
  answered = platform.DeviceIoControl(handle, platform::IOCTL_DISK_GET_LENGTH_INFO, buffer.data(), kProbeBufferSize,
                                      buffer.data(), kProbeBufferSize, &returned);
  if (!answered) {
    const uint32_t code = platform.GetLastError();
    if (code != 0) {
      logs.AddDebugLog(QStringLiteral("Ошибка доступа к устройству: ") + SystemErrorText(platform, code));
      return kProbeFailed;
    }
  }
  logs.AddDebugLog(DoneLine(answered));
  const int64_t length = ReadLayout<platform::GET_LENGTH_INFORMATION>(buffer).Length;
  logs.AddDebugLog(QStringLiteral("\"Длина\" носителя = ") + QString::number(length));

  // Adapter: a refusal is never a failure of the probe.
  buffer.fill(0);
  logs.AddDebugLog(QStringLiteral("Запрос свойств хранения (адаптер)..."));
  platform::STORAGE_ADAPTER_DESCRIPTOR adapter;
  if (QueryProperty(platform, handle, platform::StorageAdapterProperty, buffer)) {
    logs.AddDebugLog(DoneLine(true));
    adapter = ReadLayout<platform::STORAGE_ADAPTER_DESCRIPTOR>(buffer);
  } else {
    logs.AddDebugLog(QStringLiteral("Пропущено 0"));
    adapter = UnqueriedAdapter();
  }

  // Device: a refusal with an error code ends the program.
  buffer.fill(0);
  logs.AddDebugLog(QStringLiteral("Запрос свойств хранения (устройство)..."));
  answered = QueryProperty(platform, handle, platform::StorageDeviceProperty, buffer);
  if (!answered) {
    const uint32_t code = platform.GetLastError();
    if (code != 0) {
      FatalError(session.errors, QStringLiteral("Ошибка доступа к устройству: ") + SystemErrorText(platform, code),
                 QStringLiteral("Error"));
    }
  }
  logs.AddDebugLog(DoneLine(answered));
  logs.AddDebugLog(BufferDumpEntry(buffer));

  logs.AddDebugLog(QStringLiteral("Разбор данных..."));
  const DeviceDescriptorStrings strings = ReadDeviceDescriptorStrings(buffer);
  const QString vendor = platform::TrimLowCodes(strings.vendor) + QLatin1Char(' ');
  logs.AddDebugLog(QStringLiteral("ID поставщика: ") + vendor);
  const QString product = platform::TrimLowCodes(strings.product);
  logs.AddDebugLog(QStringLiteral("ID продукта: ") + product);
  const QString revision = platform::TrimLowCodes(strings.revision);
  logs.AddDebugLog(QStringLiteral("Редакция: ") + revision);
  QString serial = PairSwapSerial(strings.serial);
  logs.AddDebugLog(QStringLiteral("Серийный №: ") + serial);

  const int64_t sectors = reportedBytesPerSector >= 512 ? length / reportedBytesPerSector : 0;
  logs.AddDebugLog(QStringLiteral("Секторы: ") + QString::number(sectors));
  logs.AddDebugLog(QStringLiteral("Размер сектора: ") + QString::number(reportedBytesPerSector));

  record.BusType = adapter.BusType;
  if (record.BusType == platform::BusTypeAta || record.BusType == platform::BusTypeSata) {
    record.IsIDESlave = QueryIDESlave(platform, handle) ? 1 : 0;
  }
  record.RemovableMedia = strings.removable;

  const int64_t bytesPerSector = std::max<int64_t>(reportedBytesPerSector, 512);
  record.MaximumSectorsTransfer =
      std::min<int64_t>(adapter.MaximumTransferLength / bytesPerSector, kMaximumSectorsTransfer);
  logs.AddDebugLog(QStringLiteral("MaxTransfer: ") + QString::number(record.MaximumSectorsTransfer));

  record.LBA = sectors;
  record.SectorSize = bytesPerSector;
  record.Model = vendor + product;
  if (platform::TrimLowCodes(record.Model).isEmpty()) record.Model = QStringLiteral("Устройство хранения");
  record.FW = platform::TrimLowCodes(revision).isEmpty() ? QStringLiteral("0000") : revision;

  const SerialRuleResult rule = ApplyFortyCharacterRule(serial);
  if (rule.applies) logs.AddDebugLog(QStringLiteral("Выполнение WinXP SN trick..."));
  if (rule.stage1) logs.AddDebugLog(QStringLiteral("Этап 1..."));
  if (rule.stage2) logs.AddDebugLog(QStringLiteral("Этап 2..."));
  serial = rule.serial;
  record.SerialMissing = platform::TrimLowCodes(serial).isEmpty();
  record.SN = record.SerialMissing ? QStringLiteral("000000") : serial;

  out = record;
  return kProbeSucceeded;
}

bool QueryIDESlave(platform::Platform& platform, platform::Handle handle) {
  uint32_t returned = 0;
  std::array<uint8_t, kSmartVersionReplySize> version{};
  if (platform.DeviceIoControl(handle, platform::SMART_GET_VERSION, nullptr, 0, version.data(), kSmartVersionReplySize,
                               &returned)) {
    constexpr uint8_t kSlavePositions = 0x02 | 0x08 | 0x20 | 0x80;
    return (ReadLayout<platform::GETVERSIONINPARAMS>(version).bIDEDeviceMap & kSlavePositions) != 0;
  }
  ProbeBuffer inquiry{};
  if (platform.DeviceIoControl(handle, platform::IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, inquiry.data(),
                               kProbeBufferSize, &returned)) {
    return (inquiry[platform::kSingleBusInquiryTargetIdOffset] & 1) != 0;
  }
  return false;
}

}  // namespace bramlex::discovery
