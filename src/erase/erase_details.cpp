#include "erase/erase_details.h"

namespace bramlex::erase {
namespace {

QString YesNo(bool value) { return value ? QStringLiteral("да") : QStringLiteral("нет"); }

QString MediumText(Medium medium) {
  switch (medium) {
    case Medium::Rotating: return QStringLiteral("магнитные пластины (вращающийся диск)");
    case Medium::SolidState: return QStringLiteral("флеш-память (твердотельный накопитель)");
    case Medium::Unknown: break;
  }
  return QStringLiteral("неизвестен");
}

QString Minutes(const std::optional<uint32_t>& minutes, bool over) {
  if (!minutes) return QStringLiteral("не сообщается");
  return (over ? QStringLiteral("более %1 мин.") : QStringLiteral("%1 мин.")).arg(*minutes);
}

QString NvmeStateText(const nvme::NvmeSanitizeStatus& s) {
  switch (s.state) {
    case nvme::NvmeSanitizeState::NeverSanitized: return QStringLiteral("очистка не выполнялась");
    case nvme::NvmeSanitizeState::Completed: return QStringLiteral("последняя очистка завершена успешно");
    case nvme::NvmeSanitizeState::CompletedNoDeallocate:
      return QStringLiteral("последняя очистка завершена успешно (без освобождения блоков)");
    case nvme::NvmeSanitizeState::InProgress:
      return QStringLiteral("выполняется очистка, %1%").arg(PercentText(s.Percent()));
    case nvme::NvmeSanitizeState::Failed: return QStringLiteral("последняя очистка НЕ УДАЛАСЬ");
    case nvme::NvmeSanitizeState::Unknown: break;
  }
  return QStringLiteral("неизвестное состояние");
}

QString AtaStateText(const ata::AtaSanitizeStatus& s) {
  if (s.failed) return QStringLiteral("последняя очистка НЕ УДАЛАСЬ");
  if (s.inProgress) return QStringLiteral("выполняется очистка, %1%").arg(PercentText(s.Percent()));
  QString text = s.completedWithoutError ? QStringLiteral("последняя очистка завершена успешно")
                                         : QStringLiteral("успешной очистки не отмечено");
  if (s.frozen) text += QStringLiteral("; заморожено (SANITIZE FREEZE LOCK)");
  return text;
}

QString ScsiStateText(const scsi::ScsiOperationState& s) {
  switch (s.operation) {
    case scsi::ScsiOperation::Idle: return QStringLiteral("готов");
    case scsi::ScsiOperation::Sanitizing: return QStringLiteral("выполняется очистка, %1%").arg(PercentText(s.percent));
    case scsi::ScsiOperation::Formatting:
      return QStringLiteral("выполняется форматирование, %1%").arg(PercentText(s.percent));
    case scsi::ScsiOperation::SanitizeFailed: return QStringLiteral("последняя очистка НЕ УДАЛАСЬ");
    case scsi::ScsiOperation::FormatFailed:
      return QStringLiteral("последнее форматирование НЕ УДАЛОСЬ: носитель непригоден, пока форматирование не пройдёт");
    case scsi::ScsiOperation::Other: break;
  }
  return QStringLiteral("сообщает ключ %1, ASC %2h/%3h")
      .arg(s.sense.key)
      .arg(s.sense.asc, 2, 16, QLatin1Char('0'))
      .arg(s.sense.ascq, 2, 16, QLatin1Char('0'));
}

QString ScsiStateKey(scsi::ScsiOperation operation) {
  switch (operation) {
    case scsi::ScsiOperation::Idle: return QStringLiteral("idle");
    case scsi::ScsiOperation::Sanitizing: return QStringLiteral("sanitizing");
    case scsi::ScsiOperation::Formatting: return QStringLiteral("formatting");
    case scsi::ScsiOperation::SanitizeFailed: return QStringLiteral("sanitize_failed");
    case scsi::ScsiOperation::FormatFailed: return QStringLiteral("format_failed");
    case scsi::ScsiOperation::Other: break;
  }
  return QStringLiteral("other");
}

// The text's order; the list keeps the JSON's.
enum Part { kHead, kProtocol, kAtaSanitizeState, kAtaSecurity, kWarnings, kScsi, kAdvice, kMethods };

using Members = std::vector<std::pair<QString, Json>>;

constexpr std::size_t kLinesOfNoProtocol = 4;

report::ReportField Row(const QString& label, const QString& value, Members json, int part,
                        const char* separator = ": ") {
  report::ReportField field{label, value, {}, std::move(json)};
  field.separator = QString::fromUtf8(separator);
  field.part = part;
  return field;
}

report::ReportField Shown(report::ReportField field, bool shown) {
  field.shown = shown;
  return field;
}

const char* ProtocolKey(EraseProtocol protocol) {
  switch (protocol) {
    case EraseProtocol::Nvme: return "nvme";
    case EraseProtocol::Ata: return "ata";
    case EraseProtocol::Scsi: return "scsi";
    case EraseProtocol::None: break;
  }
  return "none";
}

QString Seconds(const std::optional<uint32_t>& v) {
  return v ? QStringLiteral("%1 с").arg(*v) : QStringLiteral("не сообщается");
}

std::vector<report::ReportField> NvmeFields(const DriveEraseFacts& facts) {
  const nvme::NvmeEraseCapabilities& c = *facts.nvme;
  QString active = QStringLiteral("неизвестны");
  Json ids = nullptr;
  if (facts.namespaces) {
    QStringList names;
    ids = Json::array();
    for (const uint32_t id : *facts.namespaces) {
      names << QString::number(id);
      ids.push_back(id);
    }
    active = names.join(QStringLiteral(", "));
  }
  std::vector<report::ReportField> fields{
      Row(QStringLiteral("  Sanitize"),
          QStringLiteral("криптографическое стирание — %1, стирание блоков — %2, перезапись — %3")
              .arg(YesNo(c.sanitizeCrypto), YesNo(c.sanitizeBlock), YesNo(c.sanitizeOverwrite)),
          {{"nvme/sanitize_crypto_erase", c.sanitizeCrypto},
           {"nvme/sanitize_block_erase", c.sanitizeBlock},
           {"nvme/sanitize_overwrite", c.sanitizeOverwrite}},
          kProtocol),
      // What a sanitize that leaves the blocks allocated would do: for scripts; the program never asks for one.
      report::JsonOnly(QStringLiteral("nvme/no_deallocate_inhibited"), c.noDeallocateInhibited, kProtocol),
      report::JsonOnly(QStringLiteral("nvme/no_deallocate_modifies_media"), c.noDeallocateModifiesMedia, kProtocol),
      Row(QStringLiteral("  Format NVM"),
          QStringLiteral("%1; криптографическое стирание при форматировании — %2")
              .arg(YesNo(c.formatNvm), YesNo(c.formatCrypto)),
          {{"nvme/format_nvm", c.formatNvm}, {"nvme/format_crypto_erase", c.formatCrypto}}, kProtocol),
      Row(QStringLiteral("  Форматирование действует на все пространства имён"),
          QStringLiteral("%1; стирание — на все: %2").arg(YesNo(c.formatAllNamespaces), YesNo(c.eraseAllNamespaces)),
          {{"nvme/format_all_namespaces", c.formatAllNamespaces}, {"nvme/erase_all_namespaces", c.eraseAllNamespaces}},
          kProtocol),
      Row(QStringLiteral("  Пространства имён"),
          QStringLiteral("не более %1, активные: %2").arg(c.namespaceCount).arg(active),
          {{"nvme/namespaces_max", c.namespaceCount}, {"nvme/active_namespaces", ids}}, kProtocol),
      // The read-back of a format or sanitize relies on it; the text has it in the run's proof.
      report::JsonOnly(QStringLiteral("nvme/deallocated_reads"),
                       facts.deallocatedReads ? Json(*facts.deallocatedReads == 0 ? "0x00" : "0xFF") : Json(nullptr),
                       kProtocol),
  };
  if (!facts.nvmeSanitize) {
    fields.push_back(
        Shown(Row(QStringLiteral("  Состояние очистки"), QStringLiteral("журнал Sanitize Status не читается"),
                  {{"sanitize_status", nullptr}}, kProtocol),
              c.AnySanitize()));
    return fields;
  }
  const nvme::NvmeSanitizeStatus& s = *facts.nvmeSanitize;
  const bool failed = s.state == nvme::NvmeSanitizeState::Failed;
  fields.push_back(Row(
      QStringLiteral("  Состояние очистки"), NvmeStateText(s),
      {{"sanitize_status/status", nvme::SanitizeStateKey(s.state)}, {"sanitize_status/progress_percent", s.Percent()}},
      kProtocol));
  fields.push_back(
      report::JsonOnly(QStringLiteral("sanitize_status/global_data_erased"), s.globalDataErased, kProtocol));
  // The status above says it in words.
  fields.push_back(report::JsonOnly(QStringLiteral("sanitize_status/last_failed"), failed, kProtocol));
  fields.push_back(
      Row(QStringLiteral("  Оценка времени очистки"),
          QStringLiteral("перезапись — %1, стирание блоков — %2, криптографическое — %3")
              .arg(Seconds(s.overwriteSeconds), Seconds(s.blockEraseSeconds), Seconds(s.cryptoEraseSeconds)),
          {{"sanitize_status/estimated_overwrite_seconds", OrNull(s.overwriteSeconds)},
           {"sanitize_status/estimated_block_erase_seconds", OrNull(s.blockEraseSeconds)},
           {"sanitize_status/estimated_crypto_erase_seconds", OrNull(s.cryptoEraseSeconds)}},
          kProtocol));
  return fields;
}

const char* AtaStateKey(const ata::AtaSanitizeStatus& s) {
  if (s.failed) return "failed";
  if (s.inProgress) return "in_progress";
  return s.completedWithoutError ? "completed" : "not_completed";
}

std::vector<report::ReportField> AtaFields(const DriveEraseFacts& facts) {
  const ata::AtaEraseCapabilities& c = *facts.ata;
  std::vector<report::ReportField> fields{
      Row(QStringLiteral("  SANITIZE"),
          QStringLiteral("поддерживается — %1; смена ключа — %2, стирание блоков — %3, перезапись — %4")
              .arg(YesNo(c.sanitizeSupported), YesNo(c.sanitizeCrypto), YesNo(c.sanitizeBlock),
                   YesNo(c.sanitizeOverwrite)),
          {{"ata/sanitize_supported", c.sanitizeSupported},
           {"ata/sanitize_crypto_scramble", c.sanitizeCrypto},
           {"ata/sanitize_block_erase", c.sanitizeBlock},
           {"ata/sanitize_overwrite", c.sanitizeOverwrite}},
          kProtocol),
      Row(QStringLiteral("  SECURITY"),
          QStringLiteral("поддерживается — %1, пароль установлен — %2, заблокирован — %3, заморожен — %4, счётчик "
                         "попыток исчерпан — %5, улучшенное стирание — %6")
              .arg(YesNo(c.securitySupported), YesNo(c.securityEnabled), YesNo(c.securityLocked),
                   YesNo(c.securityFrozen), YesNo(c.securityCountExpired), YesNo(c.enhancedEraseSupported)),
          {{"ata/security_supported", c.securitySupported},
           {"ata/security_enabled", c.securityEnabled},
           {"ata/security_locked", c.securityLocked},
           {"ata/security_frozen", c.securityFrozen},
           {"ata/security_count_expired", c.securityCountExpired},
           {"ata/enhanced_erase_supported", c.enhancedEraseSupported}},
          kAtaSecurity),
      Shown(Row(QStringLiteral("  Оценка времени SECURITY ERASE"),
                QStringLiteral("обычного — %1, улучшенного — %2")
                    .arg(Minutes(c.normalEraseMinutes, c.normalEraseOver),
                         Minutes(c.enhancedEraseMinutes, c.enhancedEraseOver)),
                {{"ata/normal_erase_minutes", OrNull(c.normalEraseMinutes)},
                 {"ata/enhanced_erase_minutes", OrNull(c.enhancedEraseMinutes)}},
                kAtaSecurity),
            c.securitySupported),
  };
  if (!facts.ataSanitize) {
    fields.push_back(report::JsonOnly(QStringLiteral("sanitize_status"), nullptr, kAtaSanitizeState));
    return fields;
  }
  const ata::AtaSanitizeStatus& s = *facts.ataSanitize;
  fields.push_back(Row(QStringLiteral("  Состояние очистки"), AtaStateText(s),
                       {{"sanitize_status/status", AtaStateKey(s)},
                        {"sanitize_status/progress_percent", s.Percent()},
                        {"sanitize_status/frozen", s.frozen},
                        {"sanitize_status/last_failed", s.failed}},
                       kAtaSanitizeState));
  return fields;
}

std::vector<report::ReportField> ScsiFields(const DriveEraseFacts& facts) {
  const scsi::ScsiEraseCapabilities& c = *facts.scsi;
  std::vector<report::ReportField> fields{
      Shown(Row(QStringLiteral("  Накопитель не отвечает на REPORT SUPPORTED OPERATION CODES."), {},
                {{"scsi/opcodes_reported", c.opcodesReported}}, kScsi, ""),
            !c.opcodesReported),
      // The SCSI identity's lines give the block size.
      report::JsonOnly(QStringLiteral("scsi/logical_block_size"), facts.scsiBlockSize, kScsi),
      Shown(Row(QStringLiteral("  SANITIZE"),
                QStringLiteral("криптографическое стирание — %1, стирание блоков — %2, перезапись — %3")
                    .arg(YesNo(c.sanitizeCrypto), YesNo(c.sanitizeBlock), YesNo(c.sanitizeOverwrite)),
                {{"scsi/sanitize_crypto_erase", c.sanitizeCrypto},
                 {"scsi/sanitize_block_erase", c.sanitizeBlock},
                 {"scsi/sanitize_overwrite", c.sanitizeOverwrite}},
                kScsi),
            c.opcodesReported),
      Shown(Row(QStringLiteral("  FORMAT UNIT"), YesNo(c.formatUnit), {{"scsi/format_unit", c.formatUnit}}, kScsi),
            c.opcodesReported),
  };
  if (!facts.scsiState) {
    fields.push_back(report::JsonOnly(QStringLiteral("scsi_state"), nullptr, kScsi));
    return fields;
  }
  const scsi::ScsiOperationState& state = *facts.scsiState;
  fields.push_back(Row(QStringLiteral("  Состояние"), ScsiStateText(state),
                       {{"scsi_state/state", ScsiStateKey(state.operation)},
                        {"scsi_state/progress_percent", state.percent},
                        {"scsi_state/sense_key", state.sense.key},
                        {"scsi_state/asc", state.sense.asc},
                        {"scsi_state/ascq", state.sense.ascq}},
                       kScsi));
  return fields;
}

}  // namespace

QString SanitizeFailedAdvice(EraseProtocol protocol) {
  if (protocol == EraseProtocol::Scsi) {
    return QStringLiteral(
        "Накопитель остаётся в состоянии сбоя очистки (SANITIZE): чтение и запись отклоняются, и он принимает "
        "только новую очистку. Запустите очистку снова, тем же или другим способом SANITIZE. Команда EXIT FAILURE "
        "MODE снимает это состояние только после очистки с битом AUSE, а программа его не ставит; если и повторная "
        "очистка не удаётся, накопитель неисправен.");
  }
  if (protocol == EraseProtocol::Nvme) {
    return QStringLiteral(
        "Накопитель остаётся в состоянии сбоя очистки и принимает только новую очистку (Sanitize); чтение и запись "
        "отклоняются. Запустите очистку снова, тем же или другим способом. Выход из этого состояния командой Exit "
        "Failure Mode возможен только после очистки в неограниченном режиме (AUSE), а программа запускает очистку в "
        "ограниченном.");
  }
  return QStringLiteral(
      "Накопитель остаётся в состоянии сбоя очистки: запустите очистку снова. Если накопитель разрешает, состояние "
      "снимает SANITIZE STATUS EXT с битом CLEAR SANITIZE OPERATION FAILED; программа его не посылает.");
}

std::vector<report::ReportField> EraseFactsFields(const DriveEraseFacts& facts) {
  using report::JsonOnly;
  using report::ReportField;
  using report::TextOnly;
  std::vector<ReportField> fields{
      TextOnly(QString(), kHead),
      TextOnly(QStringLiteral("Стирание средствами накопителя:"), kHead),
      Shown(
          Row(QStringLiteral("  Накопитель не отвечает на команды ATA, NVMe и SCSI: собственное стирание недоступно."),
              {}, {{"protocol", ProtocolKey(facts.protocol)}}, kProtocol, ""),
          facts.protocol == EraseProtocol::None),
      Row(QStringLiteral("  Носитель"), MediumText(facts.medium), {{"medium", MediumKey(facts.medium)}}, kHead),
      // The four lines above are all a drive that answers no protocol gets.
      // Said where the ATA lines stand, as these concern the ATA commands only.
      Shown(Row(QStringLiteral("  Внимание"), BridgeReason() + QLatin1Char('.'),
                {{"bridge_refused", facts.bridgeRefused}}, kWarnings),
            facts.ata && facts.bridgeRefused),
      Shown(Row(QStringLiteral("  Внимание"), GarbledReason() + QLatin1Char('.'),
                {{"identify_garbled", facts.identifyGarbled}}, kWarnings),
            facts.ata && facts.identifyGarbled),
  };
  const auto add = [&fields](const std::vector<ReportField>& more) {
    fields.insert(fields.end(), more.begin(), more.end());
  };
  if (facts.nvme) add(NvmeFields(facts));
  if (facts.ata) add(AtaFields(facts));
  if (facts.scsi) add(ScsiFields(facts));
  const bool formatFailed = facts.scsiState && facts.scsiState->operation == scsi::ScsiOperation::FormatFailed;
  fields.push_back(Shown(TextOnly(QStringLiteral("  ") + SanitizeFailedAdvice(facts.protocol), kAdvice),
                         facts.SanitizeFailed() && !formatFailed));
  ReportField methods = TextOnly(QStringLiteral("  Способы:"), kMethods);
  methods.json = {{QStringLiteral("methods"), Json::array()}};
  fields.push_back(methods);
  for (std::size_t i = 0; i < facts.offers.size(); ++i) {
    const MethodOffer& offer = facts.offers[i];
    const QString item = QStringLiteral("methods/%1/").arg(i);
    fields.push_back(Row(QStringLiteral("    %1 (%2)").arg(MethodTitle(offer.method), MethodKey(offer.method)),
                         offer.available ? QStringLiteral("доступен") : QStringLiteral("недоступен — ") + offer.reason,
                         {{item + QStringLiteral("method"), MethodKey(offer.method)},
                          {item + QStringLiteral("available"), offer.available},
                          {item + QStringLiteral("reason"), offer.available ? Json(nullptr) : Json(offer.reason)}},
                         kMethods));
  }
  // A drive that answers none of the protocols has the line that says so and nothing more.
  if (facts.protocol == EraseProtocol::None) {
    for (std::size_t i = kLinesOfNoProtocol; i < fields.size(); ++i) fields[i].shown = false;
  }
  return fields;
}

QStringList EraseDetailsLines(const DriveEraseFacts& facts) { return report::PartLines(EraseFactsFields(facts)); }

Json EraseFactsJson(const DriveEraseFacts& facts) { return report::FieldsJson(EraseFactsFields(facts)); }

void AppendEraseDetails(discovery::Session& session) {
  if (session.DeviceHandle == platform::kInvalidHandle) return;
  const DriveEraseFacts facts = ReadDriveEraseFacts(session.platform, session.DeviceHandle, session.Selected());
  // A device that answers neither protocol has had its "no details" line already.
  if (facts.protocol == EraseProtocol::None) return;
  for (const QString& line : EraseDetailsLines(facts)) session.logs.AddDetailsLine(line);
}

}  // namespace bramlex::erase
