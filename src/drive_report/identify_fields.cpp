#include "drive_report/identify_fields.h"

#include "common/formatters.h"
#include "drive_report/report_text.h"

namespace bramlex::report {
namespace {

// The text's parts, each after a blank line and its heading but the first.
enum Part { kIdentity, kPhysical, kSecurity, kFeatures, kQueues };

QString Supported(bool supported) {
  return supported ? QStringLiteral("поддерживается") : QStringLiteral("не поддерживается");
}

ReportField Named(const QString& label, const QString& value, const char* key, Json json, int part) {
  ReportField field{label, value, {}, {{QString::fromLatin1(key), std::move(json)}}};
  field.part = part;
  return field;
}

// A sentence: the subject, then what holds for it ("SMART поддерживается").
ReportField Phrase(const QString& subject, const QString& state, const char* key, Json json, int part) {
  ReportField field = Named(subject, state, key, std::move(json), part);
  field.separator = QStringLiteral(" ");
  return field;
}

ReportField Shown(ReportField field, bool shown) {
  field.shown = shown;
  return field;
}

std::vector<ReportField> Heading(const QString& heading, int part) {
  return {TextOnly(kReportBlankLine, part), TextOnly(heading, part)};
}

ReportField SecurityLevel(const ata::T_IDE_PASSPORT& p) {
  ReportField field = Named(QStringLiteral("Уровень безопасности"),
                            p.lockedmax ? QStringLiteral("Максимальный") : QStringLiteral("Высокий"),
                            "security_level_maximum", p.lockedmax, kSecurity);
  if (p.lockedmax) {
    field.more << QStringLiteral("Устройство требует пароль ПОЛЬЗОВАТЕЛЯ для разблокировки.")
               << QStringLiteral("Если пароль ПОЛЬЗОВАТЕЛЯ неизвестен, устройство может быть стерто с МАСТЕР-паролем.");
  } else {
    field.more << QStringLiteral("Устройство требует пароль ПОЛЬЗОВАТЕЛЯ или МАСТЕР-пароль для разблокировки.");
  }
  // The level means something only while the disk is locked.
  return Shown(field, p.locked);
}

}  // namespace

std::vector<ReportField> IdentifyFields(const ata::T_IDE_PASSPORT& p) {
  const int64_t capacity = SaturatingProduct(p.lbasectors, 512);
  const bool queue = p.QueueDepth > 0;
  std::vector<ReportField> fields{
      Named(QStringLiteral("Модель"), p.name, "model", p.name, kIdentity),
      Named(QStringLiteral("Редакция прошивки"), p.fw, "firmware", p.fw, kIdentity),
      Named(QStringLiteral("Серийный №"), p.sn, "serial", p.sn, kIdentity),
  };
  const auto add = [&fields](std::vector<ReportField> more) { fields.insert(fields.end(), more.begin(), more.end()); };
  add(Heading(QStringLiteral("ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:"), kPhysical));
  add({
      Phrase(QStringLiteral("Режим LBA"), Supported(p.lba28support), "lba28", p.lba28support, kPhysical),
      Phrase(QStringLiteral("Режим LBA-48"), Supported(p.lba48support), "lba48", p.lba48support, kPhysical),
      Named(QStringLiteral("Доступные секторы с командами LBA"), FormatThousands(p.lba28sectors), "lba28_sectors",
            p.lba28sectors, kPhysical),
      Named(QStringLiteral("Доступные секторы с командами LBA48"), FormatThousands(p.lba48sectors), "lba48_sectors",
            p.lba48sectors, kPhysical),
      // The usable count of the two: the text gives the capacity it makes.
      JsonOnly(QStringLiteral("sectors"), p.lbasectors, kPhysical),
      Named(QStringLiteral("Полный объем устройства"), FormatThousands(capacity) + QStringLiteral(" байт"),
            "capacity_bytes", capacity, kPhysical),
  });
  add(Heading(QStringLiteral("ФУНКЦИИ:"), kFeatures));
  add({
      Phrase(QStringLiteral("SMART"), Supported(p.smartsupport), "smart_supported", p.smartsupport, kFeatures),
      // The text says whether the disk has S.M.A.R.T., not whether it is switched on.
      JsonOnly(QStringLiteral("smart_enabled"), p.smartenabled, kFeatures),
  });
  add(Heading(QStringLiteral("БЕЗОПАСНОСТЬ:"), kSecurity));
  add({
      Phrase(QStringLiteral("Функции безопасности"),
             p.securitysupport ? QStringLiteral("поддерживаются") : QStringLiteral("не поддерживаются"),
             "security_supported", p.securitysupport, kSecurity),
      Phrase(QStringLiteral("Диск"), p.locked ? QStringLiteral("ЗАБЛОКИРОВАН") : QStringLiteral("не заблокирован"),
             "locked", p.locked, kSecurity),
      SecurityLevel(p),
      Phrase(QStringLiteral("HPA (Хост-защищенная область)"), Supported(p.hpasupport), "hpa_supported", p.hpasupport,
             kFeatures),
      Phrase(QStringLiteral("AAM (Автоматическое управление акустикой)"), Supported(p.aamsupport), "aam_supported",
             p.aamsupport, kFeatures),
      Phrase(QStringLiteral("Функция потоковой передачи"), Supported(p.StreamingSupported), "streaming_supported",
             p.StreamingSupported, kFeatures),
  });
  add(Heading(QStringLiteral("ОЧЕРЕДИ:"), kQueues));
  add({
      Phrase(QStringLiteral("Очередь команд"), Supported(queue) + QStringLiteral(" этим устройством"),
             "queue_supported", queue, kQueues),
      // Word 75 holds the depth less one.
      Shown(Named(QStringLiteral("Макс. глубина очереди"), QString::number(p.QueueDepth + 1), "queue_depth",
                  queue ? Json(p.QueueDepth + 1) : Json(nullptr), kQueues),
            queue),
      Shown(Named(QStringLiteral("Размер буфера"), FormatSize(p.buffersize), "buffer_bytes",
                  static_cast<int64_t>(p.buffersize), kIdentity),
            p.buffersize != 0),
  });
  return fields;
}

QStringList DeviceDetailsLines(const ata::T_IDE_PASSPORT& p) { return PartLines(IdentifyFields(p)); }

Json IdentifyJson(const std::optional<ata::T_IDE_PASSPORT>& p) {
  return p ? FieldsJson(IdentifyFields(*p)) : Json(nullptr);
}

}  // namespace bramlex::report
