#include "erase/erase_report.h"

#include "common/json_document.h"
#include "common/sanitization_table.h"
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

Json DeviceJson(const format::ReportedDevice& d) {
  return {{"path", d.path},
          {"model", d.model},
          {"serial", d.serial},
          {"firmware", d.firmware},
          {"bus", d.bus},
          {"sector_size", static_cast<int64_t>(d.sectorSize)},
          {"sectors", static_cast<int64_t>(d.sectors)}};
}

// [{"seconds", "percent"}, ...]: what the drive reported over time.
Json ProgressProfileJson(const DriveProgress& progress) {
  Json points = Json::array();
  for (const ProgressPoint& point : progress.Points()) {
    points.push_back({{"seconds", point.seconds}, {"percent", point.percent}});
  }
  return points;
}

Json ProofJson(const std::optional<ProofResult>& proof) {
  if (!proof) return nullptr;
  return {
      {"method", ProofKey(proof->kind)},
      {"sectors_checked", static_cast<int64_t>(proof->sectorsChecked)},
      {"sectors_failed", static_cast<int64_t>(proof->sectorsFailed)},
      {"first_failed_lba", proof->firstFailedLba ? Json(static_cast<int64_t>(*proof->firstFailedLba)) : Json(nullptr)},
      {"unreadable_sectors", static_cast<int64_t>(proof->unreadableSectors)},
      {"passed", proof->Passed()},
  };
}

Json FullReadBackJson(const std::optional<format::VerifyResult>& full) {
  if (!full) return nullptr;
  return {
      {"expected", "zeros"},
      {"sectors_checked", static_cast<int64_t>(full->sectorsChecked)},
      {"sectors_failed", static_cast<int64_t>(full->nonzeroSectors)},
      {"first_failed_lba", full->firstNonzeroLba ? Json(static_cast<int64_t>(*full->firstNonzeroLba)) : Json(nullptr)},
      {"unreadable_sectors", static_cast<int64_t>(full->unreadableSectors)},
      {"finished", full->finished},
      {"passed", full->Clean()},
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
    case EraseOutcome::Declined: return QStringLiteral("declined");
  }
  return {};
}

QString EraseOutcomeText(EraseOutcome outcome) {
  switch (outcome) {
    case EraseOutcome::Completed: return QStringLiteral("завершено, накопитель подтвердил стирание, проверка пройдена");
    case EraseOutcome::VerificationFailed: return QStringLiteral("проверка не подтвердила стирание");
    case EraseOutcome::Failed: return QStringLiteral("накопитель не выполнил стирание");
    case EraseOutcome::Unfinished: return QStringLiteral("не закончено: накопитель продолжает стирание сам");
    case EraseOutcome::Refused: return QStringLiteral("отказ, накопителю ничего не отправлено");
    case EraseOutcome::Declined: return QStringLiteral("не подтверждено");
  }
  return {};
}

QByteArray EraseReportJson(const format::ReportedDevice& device, const EraseResult& result) {
  Json password = nullptr;
  if (result.password) {
    password = {{"state", PasswordKey(*result.password)},
                {"password", result.password == PasswordState::Left ? Json(result.leftPassword) : Json(nullptr)}};
  }
  const std::optional<SanitizationBasis> basis =
      result.method ? SanitizationOf(MethodKey(*result.method)) : std::nullopt;
  const Json doc{
      {"program", kProductTitle},
      {"device", DeviceJson(device)},
      {"host", HostIdentityJson(result.host)},
      {"method", result.method ? Json(MethodKey(*result.method)) : Json(nullptr)},
      {"sanitization", SanitizationJson(basis)},
      {"sanitization_basis", SanitizationBasisJson(basis)},
      {"started", format::IsoWithOffset(result.started)},
      {"finished", format::IsoWithOffset(result.finished)},
      {"seconds", result.seconds},
      {"outcome", EraseOutcomeKey(result.outcome)},
      {"end_reason", TextOrNull(result.endReason)},
      {"drive_replies", result.driveReplies},
      {"seen_in_progress", result.sawInProgress},
      {"progress_profile", ProgressProfileJson(result.driveProgress)},
      {"drive_before", result.before},
      {"drive_after", result.after.empty() ? Json(nullptr) : result.after},
      {"verification", ProofJson(result.proof)},
      {"full_read_back", FullReadBackJson(result.fullReadBack)},
      {"ata_password", password},
      {"unsigned_reason", TextOrNull(result.unsignedReason)},
  };
  return JsonDocumentText(doc);
}

QString EraseReportText(const format::ReportedDevice& device, const EraseResult& result) {
  QStringList lines;
  lines << kProductTitle + QStringLiteral(": стирание средствами накопителя");
  lines << QStringLiteral("Устройство: %1 (%2, серийный номер %3, %4)")
               .arg(device.path, device.model, device.serial, device.bus);
  lines << QStringLiteral("Компьютер: ") + HostIdentityText(result.host);
  lines << QStringLiteral("Способ: ") + (result.method ? MethodTitle(*result.method) + QStringLiteral(" (") +
                                                             MethodKey(*result.method) + QStringLiteral(")")
                                                       : QStringLiteral("не выбран"));
  if (const auto basis = result.method ? SanitizationOf(MethodKey(*result.method)) : std::nullopt) {
    lines << QStringLiteral("Категория способа (%1): ").arg(kSanitizationStandards) + SanitizationLine(*basis);
  }
  lines << QStringLiteral("Начало: ") + format::IsoWithOffset(result.started);
  lines << QStringLiteral("Конец: ") + format::IsoWithOffset(result.finished);
  lines << QStringLiteral("Итог: ") + EraseOutcomeText(result.outcome);
  if (!result.endReason.isEmpty()) lines << QStringLiteral("Причина: ") + result.endReason;
  for (const QString& reply : result.driveReplies) lines << QStringLiteral("Ответ накопителя: ") + reply;
  if (result.proof) {
    lines << QStringLiteral("Проверка (%1): проверено %2 секторов, не подтверждено %3, не прочитано %4")
                 .arg(ProofTitle(result.proof->kind))
                 .arg(result.proof->sectorsChecked)
                 .arg(result.proof->sectorsFailed)
                 .arg(result.proof->unreadableSectors);
  }
  if (const auto& full = result.fullReadBack) {
    lines << QStringLiteral("Полная проверка (нули): проверено %1 секторов, не содержат нули %2%3, не прочитано %4%5")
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
  if (!result.unsignedReason.isEmpty()) lines << format::kUnsignedReportLine + result.unsignedReason;
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

format::ReportFiles SaveEraseReport(const format::ReportTarget& target, const QString& plannedPath,
                                    const format::ReportedDevice& device, const EraseResult& result) {
  if (target.kind == format::ReportTarget::Kind::None) return {};
  if (plannedPath.isEmpty()) return {true, {}, {}, {}, QStringLiteral("не найдена домашняя папка пользователя")};
  EraseResult reported = result;
  reported.unsignedReason = target.unsignedReason;
  reported.host = ReadHostIdentity();
  const QByteArray json = EraseReportJson(device, reported);
  const bool jsonAlone = target.kind == format::ReportTarget::Kind::JsonFile;
  format::ReportFiles files = format::WriteReportFiles(
      jsonAlone ? QString() : plannedPath, jsonAlone ? QByteArray() : EraseReportText(device, reported).toUtf8(),
      jsonAlone ? plannedPath : format::JsonBeside(plannedPath), json, InvokingUserFromEnvironment(),
      format::ReportWrite::Create);
  if (files.Saved() && target.onJsonSaved) target.onJsonSaved(files.jsonPath, json);
  return files;
}

}  // namespace bramlex::erase
