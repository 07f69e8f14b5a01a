#include "erase/erase_report.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>

#include "common/settings.h"
#include "common/user_files.h"

namespace bramlex::erase {
namespace {

QString PasswordKey(PasswordState state) {
  switch (state) {
    case PasswordState::NeverSet: return QStringLiteral("never_set");
    case PasswordState::Cleared: return QStringLiteral("cleared");
    case PasswordState::Left: return QStringLiteral("left_set");
  }
  return {};
}

QJsonObject DeviceJson(const format::ReportedDevice& d) {
  return {{QStringLiteral("path"), d.path},
          {QStringLiteral("model"), d.model},
          {QStringLiteral("serial"), d.serial},
          {QStringLiteral("firmware"), d.firmware},
          {QStringLiteral("bus"), d.bus},
          {QStringLiteral("sector_size"), static_cast<qint64>(d.sectorSize)},
          {QStringLiteral("sectors"), static_cast<qint64>(d.sectors)}};
}

QJsonValue ProofJson(const std::optional<ProofResult>& proof) {
  if (!proof) return {};
  return QJsonObject{
      {QStringLiteral("method"), ProofKey(proof->kind)},
      {QStringLiteral("sectors_checked"), static_cast<qint64>(proof->sectorsChecked)},
      {QStringLiteral("sectors_failed"), static_cast<qint64>(proof->sectorsFailed)},
      {QStringLiteral("first_failed_lba"),
       proof->firstFailedLba ? QJsonValue(static_cast<qint64>(*proof->firstFailedLba)) : QJsonValue()},
      {QStringLiteral("unreadable_sectors"), static_cast<qint64>(proof->unreadableSectors)},
      {QStringLiteral("passed"), proof->Passed()},
  };
}

QJsonValue FullReadBackJson(const std::optional<format::VerifyResult>& full) {
  if (!full) return {};
  return QJsonObject{
      {QStringLiteral("expected"), QStringLiteral("zeros")},
      {QStringLiteral("sectors_checked"), static_cast<qint64>(full->sectorsChecked)},
      {QStringLiteral("sectors_failed"), static_cast<qint64>(full->nonzeroSectors)},
      {QStringLiteral("first_failed_lba"),
       full->firstNonzeroLba ? QJsonValue(static_cast<qint64>(*full->firstNonzeroLba)) : QJsonValue()},
      {QStringLiteral("unreadable_sectors"), static_cast<qint64>(full->unreadableSectors)},
      {QStringLiteral("finished"), full->finished},
      {QStringLiteral("passed"), full->Clean()},
  };
}

}  // namespace

QString EraseOutcomeKey(EraseOutcome outcome) {
  switch (outcome) {
    case EraseOutcome::Completed: return QStringLiteral("completed");
    case EraseOutcome::VerificationFailed: return QStringLiteral("verification_failed");
    case EraseOutcome::Failed: return QStringLiteral("failed");
    case EraseOutcome::Unfinished: return QStringLiteral("unfinished");
    case EraseOutcome::Refused: return QStringLiteral("refused");
  }
  return {};
}

QByteArray EraseReportJson(const format::ReportedDevice& device, const EraseResult& result) {
  QJsonObject password;
  if (result.password) {
    password = {{QStringLiteral("state"), PasswordKey(*result.password)},
                {QStringLiteral("password"),
                 result.password == PasswordState::Left ? QJsonValue(result.leftPassword) : QJsonValue()}};
  }
  const QJsonObject doc{
      {QStringLiteral("program"), kProductTitle},
      {QStringLiteral("device"), DeviceJson(device)},
      {QStringLiteral("method"), result.method ? QJsonValue(MethodKey(*result.method)) : QJsonValue()},
      {QStringLiteral("sanitization"), kPurge},
      {QStringLiteral("started"), format::IsoWithOffset(result.started)},
      {QStringLiteral("finished"), format::IsoWithOffset(result.finished)},
      {QStringLiteral("seconds"), result.seconds},
      {QStringLiteral("outcome"), EraseOutcomeKey(result.outcome)},
      {QStringLiteral("end_reason"), result.endReason.isEmpty() ? QJsonValue() : QJsonValue(result.endReason)},
      {QStringLiteral("drive_replies"), QJsonArray::fromStringList(result.driveReplies)},
      {QStringLiteral("seen_in_progress"), result.sawInProgress},
      {QStringLiteral("drive_before"), result.before},
      {QStringLiteral("drive_after"), result.after.isEmpty() ? QJsonValue() : QJsonValue(result.after)},
      {QStringLiteral("verification"), ProofJson(result.proof)},
      {QStringLiteral("full_read_back"), FullReadBackJson(result.fullReadBack)},
      {QStringLiteral("ata_password"), result.password ? QJsonValue(password) : QJsonValue()},
  };
  return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QString EraseReportText(const format::ReportedDevice& device, const EraseResult& result) {
  QStringList lines;
  lines << kProductTitle + QStringLiteral(": стирание средствами накопителя");
  lines << QStringLiteral("Устройство: %1 (%2, серийный номер %3, %4)")
               .arg(device.path, device.model, device.serial, device.bus);
  lines << QStringLiteral("Способ: ") + (result.method ? MethodTitle(*result.method) + QStringLiteral(" (") +
                                                             MethodKey(*result.method) + QStringLiteral(")")
                                                       : QStringLiteral("не выбран"));
  lines << QStringLiteral("Очистка по NIST SP 800-88: Purge (средствами накопителя)");
  lines << QStringLiteral("Начало: ") + format::IsoWithOffset(result.started);
  lines << QStringLiteral("Конец: ") + format::IsoWithOffset(result.finished);
  lines << QStringLiteral("Итог: ") + EraseOutcomeKey(result.outcome);
  if (!result.endReason.isEmpty()) lines << QStringLiteral("Причина: ") + result.endReason;
  for (const QString& reply : result.driveReplies) lines << QStringLiteral("Ответ накопителя: ") + reply;
  if (result.proof) {
    lines << QStringLiteral("Проверка (%1): проверено %2 секторов, не подтверждено %3, не прочитано %4")
                 .arg(ProofKey(result.proof->kind))
                 .arg(result.proof->sectorsChecked)
                 .arg(result.proof->sectorsFailed)
                 .arg(result.proof->unreadableSectors);
  }
  if (const auto& full = result.fullReadBack) {
    lines << QStringLiteral("Полная проверка (zeros): проверено %1 секторов, не содержат нули %2%3, не прочитано %4%5")
                 .arg(full->sectorsChecked)
                 .arg(full->nonzeroSectors)
                 .arg(full->firstNonzeroLba ? QStringLiteral(" (первый — LBA %1)").arg(*full->firstNonzeroLba)
                                            : QString())
                 .arg(full->unreadableSectors)
                 .arg(full->finished ? QString() : QStringLiteral(", не закончена"));
  }
  if (result.password == PasswordState::Left) {
    lines << QStringLiteral("ВНИМАНИЕ: на накопителе остался пароль пользователя «%1».").arg(result.leftPassword);
  } else if (result.password == PasswordState::Cleared) {
    lines << QStringLiteral("Пароль ATA: временный пароль снят, защита отключена.");
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString SaveEraseReport(const format::ReportTarget& target, const QString& plannedPath,
                        const format::ReportedDevice& device, const EraseResult& result) {
  if (target.kind == format::ReportTarget::Kind::None) return {};
  if (plannedPath.isEmpty()) return QStringLiteral("Отчёт не сохранён: не найдена домашняя папка пользователя.");
  const auto user = InvokingUserFromEnvironment();
  const auto failure = [](const QString& path) {
    return QStringLiteral("Отчёт не сохранён (") + path + QStringLiteral("): ") +
           QString::fromLocal8Bit(std::strerror(errno));
  };
  const QByteArray json = EraseReportJson(device, result);
  if (target.kind == format::ReportTarget::Kind::JsonFile) {
    if (!CreateUserFile(plannedPath, json, user)) return failure(plannedPath);
    if (target.onJsonSaved) target.onJsonSaved(plannedPath, json);
    return QStringLiteral("Отчёт сохранён: ") + plannedPath;
  }
  if (!CreateUserFile(plannedPath, EraseReportText(device, result).toUtf8(), user)) return failure(plannedPath);
  const QString jsonPath = plannedPath.left(plannedPath.size() - 4) + QStringLiteral(".json");
  if (!CreateUserFile(jsonPath, json, user)) return failure(jsonPath);
  if (target.onJsonSaved) target.onJsonSaved(jsonPath, json);
  return QStringLiteral("Отчёт сохранён: ") + plannedPath + QStringLiteral(" (JSON: ") +
         QFileInfo(jsonPath).fileName() + QLatin1Char(')');
}

}  // namespace bramlex::erase
