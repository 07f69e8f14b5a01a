#include "drive_report/scsi_identity_fields.h"

#include <algorithm>

#include "common/formatters.h"
#include "discovery/drive_protocol.h"

namespace bramlex::report {
namespace {

QString Naa(uint64_t name) { return QStringLiteral("0x%1").arg(name, 16, 16, QLatin1Char('0')); }

Json OptionalNaa(const std::optional<uint64_t>& name) { return name ? Json(Naa(*name).toStdString()) : Json(nullptr); }

QString FormFactor(uint8_t code) {
  switch (code) {
    case 1: return QStringLiteral("5,25\"");
    case 2: return QStringLiteral("3,5\"");
    case 3: return QStringLiteral("2,5\"");
    case 4: return QStringLiteral("1,8\"");
    case 5: return QStringLiteral("меньше 1,8\"");
    default: return QStringLiteral("не сообщается");
  }
}

QString MediumKey(scsi::ScsiMedium medium) {
  switch (medium) {
    case scsi::ScsiMedium::Rotating: return QStringLiteral("rotating");
    case scsi::ScsiMedium::SolidState: return QStringLiteral("solid_state");
    case scsi::ScsiMedium::Unknown: break;
  }
  return QStringLiteral("unknown");
}

QString Protection(const scsi::ScsiIdentity& id) {
  if (id.protectionType) {
    return QStringLiteral("тип %1 (по 8 байт защиты на сектор)").arg(*id.protectionType);
  }
  return id.protectSupported ? QStringLiteral("поддерживается, не включена") : QStringLiteral("нет");
}

QString Text(const QString& value) { return value.isEmpty() ? QStringLiteral("не сообщается") : value; }

}  // namespace

QString ScsiMediumText(const scsi::ScsiIdentity& identity) {
  switch (identity.medium) {
    case scsi::ScsiMedium::Rotating: return QStringLiteral("жёсткий диск, %1 об/мин").arg(identity.rotationRate);
    case scsi::ScsiMedium::SolidState: return QStringLiteral("твердотельный накопитель");
    case scsi::ScsiMedium::Unknown: break;
  }
  return QStringLiteral("не сообщается");
}

std::vector<ReportField> ScsiIdentityFields(const scsi::ScsiIdentity& id) {
  std::vector<ReportField> fields;
  const auto text = [](const QString& v) { return Json(v.toStdString()); };
  fields.push_back({QStringLiteral("Производитель"), Text(id.vendor), {}, {{"vendor", text(id.vendor)}}});
  fields.push_back({QStringLiteral("Модель"), Text(id.product), {}, {{"product", text(id.product)}}});
  fields.push_back({QStringLiteral("Редакция прошивки"), Text(id.revision), {}, {{"revision", text(id.revision)}}});
  fields.push_back({QStringLiteral("Серийный №"), Text(id.serial), {}, {{"serial", text(id.serial)}}});
  fields.push_back({QStringLiteral("WWN (NAA)"),
                    id.wwn ? Naa(*id.wwn) : QStringLiteral("не сообщается"),
                    {},
                    {{"wwn", OptionalNaa(id.wwn)}}});
  if (id.targetPort) {
    fields.push_back(
        {QStringLiteral("Порт SAS"), Naa(*id.targetPort), {}, {{"sas_target_port", OptionalNaa(id.targetPort)}}});
  } else {
    fields.push_back(JsonOnly(QStringLiteral("sas_target_port"), nullptr));
  }
  if (id.blocks) {
    const QString note = id.ArrayBlockSize()
                             ? QStringLiteral(
                                   "(нестандартный размер дисковых массивов; можно переформатировать в 512 "
                                   "байт)")
                             : QString();
    fields.push_back({QStringLiteral("Логический сектор"),
                      QString::number(id.logicalBlockSize) + QStringLiteral(" байт"),
                      note,
                      {{"logical_block_size", id.logicalBlockSize}, {"array_block_size", id.ArrayBlockSize()}}});
    fields.push_back({QStringLiteral("Физический сектор"),
                      QString::number(id.physicalBlockSize) + QStringLiteral(" байт"),
                      {},
                      {{"physical_block_size", id.physicalBlockSize}}});
    fields.push_back(
        {QStringLiteral("Секторов"), FormatThousands(static_cast<int64_t>(*id.blocks)), {}, {{"blocks", *id.blocks}}});
    fields.push_back({QStringLiteral("Полный объем устройства"),
                      FormatThousands(static_cast<int64_t>(*id.CapacityBytes())) + QStringLiteral(" байт"),
                      {},
                      {{"capacity_bytes", *id.CapacityBytes()}}});
  } else {
    fields.push_back({QStringLiteral("Емкость"),
                      QStringLiteral("не сообщается (READ CAPACITY не выполнена)"),
                      {},
                      {{"logical_block_size", nullptr},
                       {"array_block_size", nullptr},
                       {"physical_block_size", nullptr},
                       {"blocks", nullptr},
                       {"capacity_bytes", nullptr}}});
  }
  fields.push_back({QStringLiteral("Защита данных (PI)"),
                    Protection(id),
                    {},
                    {{"protection_type", id.protectionType ? Json(*id.protectionType) : Json(nullptr)},
                     {"protection_supported", id.protectSupported}}});
  fields.push_back(
      {QStringLiteral("Носитель"),
       ScsiMediumText(id),
       {},
       {{"medium", MediumKey(id.medium).toStdString()},
        {"rotation_rate", id.medium == scsi::ScsiMedium::Rotating ? Json(id.rotationRate) : Json(nullptr)}}});
  fields.push_back(
      {QStringLiteral("Форм-фактор"),
       FormFactor(id.formFactor),
       {},
       {{"form_factor", id.formFactor != 0 ? Json(FormFactor(id.formFactor).toStdString()) : Json(nullptr)}}});
  return fields;
}

QStringList ScsiDetailsLines(const scsi::ScsiIdentity& identity) {
  QStringList lines{QStringLiteral("SCSI:")};
  for (const ReportField& field : ScsiIdentityFields(identity)) lines += FieldText(field);
  return lines;
}

QStringList ScsiToolTipLines(const scsi::ScsiIdentity& identity) {
  static const QStringList kShown{QStringLiteral("vendor"),
                                  QStringLiteral("product"),
                                  QStringLiteral("revision"),
                                  QStringLiteral("serial"),
                                  QStringLiteral("wwn"),
                                  QStringLiteral("logical_block_size"),
                                  QStringLiteral("physical_block_size")};
  QStringList lines;
  for (const ReportField& field : ScsiIdentityFields(identity)) {
    const bool wanted =
        std::ranges::any_of(field.json, [](const auto& member) { return kShown.contains(member.first); });
    if (wanted && field.shown && !field.label.isEmpty()) lines << field.label + field.separator + field.value;
  }
  return lines;
}

QStringList ScsiToolTipLines(discovery::Session& session, const discovery::TDeviceTable& entry) {
  if (discovery::ProtocolOfDrive(entry.IdentifyData) != discovery::DriveProtocol::Scsi) return {};
  platform::Platform& platform = session.platform;
  // The chosen disk is held without sharing: it is asked through its own handle.
  const bool held = session.DeviceChosen && session.DeviceHandle != platform::kInvalidHandle &&
                    session.Selected().DevicePath == entry.DevicePath;
  const platform::Handle handle =
      held ? session.DeviceHandle
           : platform.CreateFile(entry.DevicePath, platform::kGenericReadWrite, platform::kShareReadWrite);
  if (handle == platform::kInvalidHandle) return {};
  const auto identity = scsi::ReadScsiIdentity(platform, handle);
  if (!held) platform.CloseHandle(handle);
  return identity ? ScsiToolTipLines(*identity) : QStringList();
}

Json ScsiIdentityJson(const scsi::ScsiIdentity& identity) { return FieldsJson(ScsiIdentityFields(identity)); }

Json ScsiIdentityJson(discovery::Session& session) {
  const auto identity = scsi::ReadScsiIdentity(session.platform, session.DeviceHandle);
  return identity ? ScsiIdentityJson(*identity) : Json(nullptr);
}

}  // namespace bramlex::report
