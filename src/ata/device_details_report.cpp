#include "ata/device_details_report.h"

#include "ata/ata_transport.h"
#include "common/formatters.h"
#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

// What the report writes as an empty line.
const QString kReportBlankLine = QStringLiteral(" ");

QString Supported(bool supported, const QString& subject) {
  return subject + (supported ? QStringLiteral(" поддерживается") : QStringLiteral(" не поддерживается"));
}

}  // namespace

QStringList DeviceDetailsLines(const T_IDE_PASSPORT& p) {
  QStringList lines;
  lines << QStringLiteral("Модель: ") + p.name;
  lines << QStringLiteral("Редакция прошивки: ") + p.fw;
  lines << QStringLiteral("Серийный №: ") + p.sn;
  if (p.buffersize != 0) lines << QStringLiteral("Размер буфера: ") + FormatSize(p.buffersize);
  lines << kReportBlankLine;

  lines << QStringLiteral("ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:");
  lines << Supported(p.lba28support, QStringLiteral("Режим LBA"));
  lines << Supported(p.lba48support, QStringLiteral("Режим LBA-48"));
  lines << QStringLiteral("Доступные секторы с командами LBA: ") + FormatThousands(p.lba28sectors);
  lines << QStringLiteral("Доступные секторы с командами LBA48: ") + FormatThousands(p.lba48sectors);
  lines << QStringLiteral("Полный объем устройства: ") + FormatThousands(SaturatingProduct(p.lbasectors, 512)) +
               QStringLiteral(" байт");
  lines << kReportBlankLine;

  lines << QStringLiteral("БЕЗОПАСНОСТЬ:");
  lines << (p.securitysupport ? QStringLiteral("Функции безопасности поддерживаются")
                              : QStringLiteral("Функции безопасности не поддерживаются"));
  if (p.locked) {
    lines << QStringLiteral("Диск ЗАБЛОКИРОВАН");
    if (p.lockedmax) {
      lines << QStringLiteral("Уровень безопасности: Максимальный")
            << QStringLiteral("Устройство требует пароль ПОЛЬЗОВАТЕЛЯ для разблокировки.")
            << QStringLiteral("Если пароль ПОЛЬЗОВАТЕЛЯ неизвестен, устройство может быть стерто с МАСТЕР-паролем.");
    } else {
      lines << QStringLiteral("Уровень безопасности: Высокий")
            << QStringLiteral("Устройство требует пароль ПОЛЬЗОВАТЕЛЯ или МАСТЕР-пароль для разблокировки.");
    }
  } else {
    lines << QStringLiteral("Диск не заблокирован");
  }
  lines << kReportBlankLine;

  lines << QStringLiteral("ФУНКЦИИ:");
  lines << Supported(p.smartsupport, QStringLiteral("SMART"));
  lines << Supported(p.hpasupport, QStringLiteral("HPA (Хост-защищенная область)"));
  lines << Supported(p.aamsupport, QStringLiteral("AAM (Автоматическое управление акустикой)"));
  lines << Supported(p.StreamingSupported, QStringLiteral("Функция потоковой передачи"));
  lines << kReportBlankLine;

  lines << QStringLiteral("ОЧЕРЕДИ:");
  if (p.QueueDepth > 0) {
    lines << QStringLiteral("Очередь команд поддерживается этим устройством");
    lines << QStringLiteral("Макс. глубина очереди: ") + QString::number(p.QueueDepth + 1);
  } else {
    lines << QStringLiteral("Очередь команд не поддерживается этим устройством");
  }
  return lines;
}

bool ReadIdentifyData(discovery::Session& session, AtaDataBlock& identify) {
  const discovery::TIdentifyDeviceData& device = session.Selected().IdentifyData;
  if (AtaIdentifyDevice(session.platform, session.DeviceHandle, device.IsIDESlave, identify)) return true;
  return device.BusType == platform::BusTypeAta &&
         AtaIdentifyDevice(session.platform, session.DeviceHandle, device.IsIDESlave, identify);
}

}  // namespace bramlex::ata
