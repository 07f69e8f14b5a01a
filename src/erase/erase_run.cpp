#include "erase/erase_run.h"

#include <QRandomGenerator>
#include <cmath>

#include "ata/ata_erase_commands.h"
#include "ata/ata_transport.h"
#include "common/formatters.h"
#include "common/sanitization_table.h"
#include "common/settings.h"
#include "erase/erase_details.h"
#include "erase/erase_proof.h"
#include "erase/erase_report.h"
#include "erase/erase_texts.h"
#include "erase/full_read_back.h"
#include "format/disk_users.h"
#include "format/format_preparation.h"
#include "format/progress_times.h"
#include "nvme/nvme_erase_commands.h"
#include "platform/erase_structs.h"
#include "platform/scsi_commands.h"
#include "platform/text_trim.h"
#include "platform/win_errors.h"
#include "scsi/scsi_identity.h"
#include "scsi/scsi_transport.h"

namespace bramlex::erase {
namespace {

QString Hex(uint64_t value, int width) { return QStringLiteral("0x%1").arg(value, width, 16, QLatin1Char('0')); }

QString NvmeStatusText(uint32_t status) {
  QString meaning;
  switch (status) {
    case platform::kNvmeStatusInvalidOpcode: meaning = QStringLiteral("команда не поддерживается"); break;
    case platform::kNvmeStatusInvalidField: meaning = QStringLiteral("недопустимое значение поля команды"); break;
    case platform::kNvmeStatusCommandAbortRequested: meaning = QStringLiteral("команда прервана"); break;
    case platform::kNvmeStatusSanitizeFailed: meaning = QStringLiteral("очистка не удалась"); break;
    case platform::kNvmeStatusSanitizeInProgress: meaning = QStringLiteral("идёт очистка"); break;
    case platform::kNvmeStatusInvalidFormat: meaning = QStringLiteral("недопустимый формат"); break;
    default: meaning = QStringLiteral("ошибка накопителя"); break;
  }
  return QStringLiteral("статус NVMe %1 (тип %2, код %3): %4")
      .arg(Hex(status, 3))
      .arg(status >> 8 & 0x7)
      .arg(Hex(status & 0xFF, 2), meaning);
}

QString ScsiSenseText(const scsi::ScsiSense& sense) {
  return QStringLiteral("ключ SCSI %1, ASC %2, ASCQ %3").arg(Hex(sense.key, 1), Hex(sense.asc, 2), Hex(sense.ascq, 2));
}

QString AtaRegistersText(const ata::AtaCommandOutcome& outcome) {
  return QStringLiteral("состояние ATA %1, ошибка %2")
      .arg(Hex(outcome.registers.command, 2), Hex(outcome.registers.features & 0xFF, 2));
}

// The platform's text for an error, with its number.
QString SystemErrorText(platform::Platform& platform, uint32_t error) {
  QString text = platform.FormatMessage(error).trimmed();
  // The sentences around it end themselves.
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return QStringLiteral("системная ошибка %1%2")
      .arg(error)
      .arg(text.isEmpty() ? QString() : QStringLiteral(": ") + text);
}

// In the one time format of the program: "0:04:00".
QString Duration(double seconds) { return format::ClockDuration(std::llround(seconds * 1000)); }

QString AvailableList(const DriveEraseFacts& facts) {
  QStringList keys;
  for (const EraseMethod method : facts.Available()) keys << MethodKey(method);
  return keys.isEmpty() ? QStringLiteral("этот накопитель не предлагает ни одного способа")
                        : QStringLiteral("этот накопитель предлагает: ") + keys.join(QStringLiteral(", "));
}

// The parts of a run that share its state.
class Run {
 public:
  Run(discovery::Session& session, EraseView& view, const format::MonotonicClock& clock, EraseResult& result)
      : session_(session),
        platform_(session.platform),
        device_(session.DeviceHandle),
        view_(view),
        clock_(clock),
        result_(result) {}

  void Log(const QString& line) { session_.logs.AddFormatLog(line); }

  void Fail(EraseOutcome outcome, const QString& reason) {
    result_.outcome = outcome;
    result_.endReason = reason;
    Log(reason);
  }

  void DriveSaid(const QString& text) {
    result_.driveReplies << text;
    Log(QStringLiteral("Ответ накопителя: ") + text);
  }

  void Await(const std::function<void()>& request) { view_.AwaitDevice(request); }

  void ShowDriveProgress(const ProgressPoint& point) {
    result_.driveProgress.Add(point);
    view_.ShowDriveProgress(point);
  }

  double Elapsed() const { return static_cast<double>(clock_.NowMs() - startMs_) / 1000.0; }
  void MarkStart() { startMs_ = clock_.NowMs(); }

  // Follows a sanitize until the drive reports its end. True when it reports success.
  bool FollowSanitize(DriveEraseFacts& facts, std::optional<uint32_t> estimate);
  bool SendNvme(EraseMethod method, DriveEraseFacts& facts);
  bool SendAtaSanitize(EraseMethod method, DriveEraseFacts& facts);
  bool SendSecurityErase(EraseMethod method, DriveEraseFacts& facts);
  bool SendScsiErase(EraseMethod method, DriveEraseFacts& facts);

 private:
  std::optional<ata::AtaEraseCapabilities> ReadAtaSecurity(uint8_t slave);
  // `refused`: the drive answered SET PASSWORD with an error, so it did not take the password.
  void CleanUpPassword(uint8_t slave, const QByteArray& password, bool refused = false);

  discovery::Session& session_;
  platform::Platform& platform_;
  platform::Handle device_;
  EraseView& view_;
  const format::MonotonicClock& clock_;
  EraseResult& result_;
  int64_t startMs_ = 0;
};

bool Run::FollowSanitize(DriveEraseFacts& facts, std::optional<uint32_t> estimate) {
  const double limit = estimate ? *estimate + double{kWatchMarginSeconds} : double{kWatchWithoutEstimateSeconds};
  int silent = 0;
  bool seenDone = false;
  for (;;) {
    Await([&] { RefreshSanitizeStatus(platform_, device_, facts); });
    const bool answered = facts.protocol == EraseProtocol::Nvme   ? facts.nvmeSanitize.has_value()
                          : facts.protocol == EraseProtocol::Scsi ? facts.scsiState.has_value()
                                                                  : facts.ataSanitize.has_value();
    if (!answered) {
      if (++silent >= 10) {
        Fail(EraseOutcome::Unfinished,
             QStringLiteral("Накопитель перестал отвечать на вопрос о состоянии очистки. Он может продолжать её сам: "
                            "не отключайте питание и посмотрите состояние на вкладке сведений позже."));
        return false;
      }
    } else {
      silent = 0;
      if (facts.SanitizeInProgress()) {
        result_.sawInProgress = true;
        const double percent = facts.SanitizePercent();
        const double elapsed = Elapsed();
        ShowDriveProgress({elapsed, percent});
        std::optional<double> remaining;
        if (estimate) remaining = std::max(0.0, *estimate - elapsed);
        if (!remaining && percent > 0) remaining = elapsed * (100 - percent) / percent;
        view_.ShowEraseProgress({percent, elapsed, remaining, QStringLiteral("Стирание накопителем…")});
      } else {
        seenDone = true;
      }
    }
    if (seenDone) break;
    if (view_.StopRequested()) {
      view_.ClearStopRequest();
      if (!view_.KeepWatchingAfterStop(QStringLiteral(
              "Очистку нельзя остановить: накопитель продолжает её сам, пока она не закончится, даже после "
              "перезагрузки. Не отключайте его питание. Продолжить наблюдение?"))) {
        Fail(EraseOutcome::Unfinished,
             QStringLiteral("Наблюдение прекращено по просьбе пользователя; накопитель продолжает очистку сам (%1%). "
                            "Её ход виден на вкладке сведений.")
                 .arg(PercentText(facts.SanitizePercent())));
        return false;
      }
    }
    if (Elapsed() > limit) {
      Fail(EraseOutcome::Unfinished,
           QStringLiteral("Очистка идёт дольше оценки накопителя с запасом (%1); программа прекращает наблюдение, "
                          "накопитель продолжает сам. Не отключайте его питание.")
               .arg(Duration(limit)));
      return false;
    }
    Await([&] { platform_.Sleep(kPollMilliseconds); });
  }
  if (facts.scsiState && facts.scsiState->operation == scsi::ScsiOperation::FormatFailed) {
    DriveSaid(ScsiSenseText(facts.scsiState->sense));
    Fail(EraseOutcome::Failed,
         QStringLiteral("Накопитель сообщил, что форматирование не удалось (FORMAT UNIT): носитель непригоден, пока "
                        "форматирование не пройдёт успешно. Повторите его; если и оно не удаётся, накопитель "
                        "неисправен."));
    return false;
  }
  if (facts.SanitizeFailed()) {
    DriveSaid(QStringLiteral("очистка завершилась неудачей"));
    Fail(EraseOutcome::Failed,
         QStringLiteral("Накопитель сообщил, что очистка не удалась. ") + SanitizeFailedAdvice(facts.protocol));
    return false;
  }
  bool completed = false;
  switch (facts.protocol) {
    case EraseProtocol::Nvme:
      completed = facts.nvmeSanitize->state == nvme::NvmeSanitizeState::Completed ||
                  facts.nvmeSanitize->state == nvme::NvmeSanitizeState::CompletedNoDeallocate;
      break;
    case EraseProtocol::Scsi: completed = facts.scsiState->operation == scsi::ScsiOperation::Idle; break;
    case EraseProtocol::Ata:
    case EraseProtocol::None: completed = facts.ataSanitize->completedWithoutError; break;
  }
  if (!completed) {
    Fail(EraseOutcome::Failed, QStringLiteral("Накопитель не сообщил об успешном завершении очистки."));
    return false;
  }
  if (!result_.sawInProgress) {
    // "Completed" without ever being seen at work may be the report of an earlier sanitize.
    Fail(EraseOutcome::Failed,
         QStringLiteral("Накопитель сообщил об успешной очистке, не показав её выполнения: это может быть отчёт о "
                        "прежней очистке, и он ничего не доказывает."));
    return false;
  }
  ShowDriveProgress({Elapsed(), 100.0});
  view_.ShowEraseProgress({100.0, Elapsed(), 0.0, QStringLiteral("Стирание накопителем…")});
  DriveSaid(QStringLiteral("очистка завершена успешно"));
  return true;
}

bool Run::SendNvme(EraseMethod method, DriveEraseFacts& facts) {
  nvme::NvmeCommandOutcome outcome;
  const auto estimate = facts.EstimateSeconds(method);
  const uint32_t timeout = estimate ? *estimate + kWatchMarginSeconds : 3600;
  if (FamilyOf(method) == MethodFamily::NvmeSanitize) {
    const nvme::NvmeSanitizeKind kind = method == EraseMethod::NvmeSanitizeCrypto  ? nvme::NvmeSanitizeKind::Crypto
                                        : method == EraseMethod::NvmeSanitizeBlock ? nvme::NvmeSanitizeKind::Block
                                                                                   : nvme::NvmeSanitizeKind::Overwrite;
    Await([&] { outcome = nvme::NvmeStartSanitize(platform_, device_, kind, timeout); });
  } else {
    const uint32_t ses =
        method == EraseMethod::NvmeFormatCrypto ? platform::kFormatSesCrypto : platform::kFormatSesUserData;
    const uint32_t nsid = facts.namespaces ? facts.namespaces->front() : 1;
    view_.ShowNoDriveProgress();
    view_.ShowEraseProgress({std::nullopt, Elapsed(), std::nullopt, QStringLiteral("Форматирование накопителем…")});
    Await([&] { outcome = nvme::NvmeFormatWithErase(platform_, device_, nsid, facts.lbaFormat, ses, timeout); });
  }
  if (!outcome.sent) {
    Fail(EraseOutcome::Failed, QStringLiteral("Команда не дошла до накопителя: ") +
                                   SystemErrorText(platform_, outcome.error) +
                                   QStringLiteral(". Данные на накопителе не изменены, если он её не получил."));
    return false;
  }
  if (outcome.nvmeStatus != 0) {
    DriveSaid(NvmeStatusText(outcome.nvmeStatus));
    Fail(EraseOutcome::Failed, QStringLiteral("Накопитель отклонил команду."));
    return false;
  }
  DriveSaid(QStringLiteral("команда принята"));
  if (FamilyOf(method) == MethodFamily::NvmeSanitize) return FollowSanitize(facts, estimate);
  // Format NVM returns when the drive has finished: its success is the proof of the drive.
  result_.sawInProgress = true;
  view_.ShowEraseProgress({100.0, Elapsed(), 0.0, QStringLiteral("Форматирование накопителем…")});
  return true;
}

bool Run::SendAtaSanitize(EraseMethod method, DriveEraseFacts& facts) {
  const ata::AtaSanitizeKind kind = method == EraseMethod::AtaSanitizeCrypto  ? ata::AtaSanitizeKind::Crypto
                                    : method == EraseMethod::AtaSanitizeBlock ? ata::AtaSanitizeKind::Block
                                                                              : ata::AtaSanitizeKind::Overwrite;
  ata::AtaCommandOutcome outcome;
  Await([&] {
    outcome = ata::SendAtaCommand(platform_, device_, ata::SanitizeStartCommand(kind, facts.slave), true, {},
                                  ata::kAtaQuestionTimeoutSeconds);
  });
  if (!outcome.sent) {
    Fail(EraseOutcome::Failed, QStringLiteral("Команда не дошла до накопителя: ") +
                                   (outcome.error != 0 ? SystemErrorText(platform_, outcome.error) : BridgeReason()) +
                                   QStringLiteral("."));
    return false;
  }
  DriveSaid(AtaRegistersText(outcome));
  if (!outcome.Completed()) {
    Fail(EraseOutcome::Failed, outcome.Aborted() ? QStringLiteral("Накопитель отклонил команду (ABORT).")
                                                 : QStringLiteral("Накопитель сообщил об ошибке команды."));
    return false;
  }
  return FollowSanitize(facts, std::nullopt);
}

// The block descriptor of MODE SENSE (10) turned into MODE SELECT's parameter
// list for 512-byte blocks, as sg_format --size=512 does: the header's first
// four bytes zero, the block count 0 (as many as fit), the page's PS bit cleared.
std::optional<std::vector<uint8_t>> BlockSizeParameters(const std::vector<uint8_t>& sense) {
  if (sense.size() < 16 || (sense[6] << 8 | sense[7]) != 8 || (sense[4] & 0x01) != 0) return std::nullopt;
  const std::size_t length =
      std::min<std::size_t>(sense.size(), static_cast<std::size_t>(sense[0] << 8 | sense[1]) + 2);
  std::vector<uint8_t> list(sense.begin(), sense.begin() + static_cast<std::ptrdiff_t>(length));
  std::fill(list.begin(), list.begin() + 4, uint8_t{0});
  std::fill(list.begin() + 8, list.begin() + 12, uint8_t{0});
  list[13] = 0x00;
  list[14] = 0x02;
  list[15] = 0x00;
  if (list.size() > 16) list[16] &= 0x7F;
  return list;
}

bool Run::SendScsiErase(EraseMethod method, DriveEraseFacts& facts) {
  scsi::ScsiAnswer answer;
  if (method == EraseMethod::ScsiFormat512) {
    scsi::ScsiAnswer sense;
    Await([&] { sense = scsi::SendScsi(platform_, device_, platform::ModeSense10Cdb()); });
    const auto list = sense.Good() ? BlockSizeParameters(sense.data) : std::nullopt;
    if (!list) {
      Fail(EraseOutcome::Failed, QStringLiteral("Накопитель не дал описание блоков (MODE SENSE) в том виде, в каком "
                                                "программа может задать новый размер сектора. Накопителю ничего не "
                                                "отправлено, что изменило бы данные."));
      return false;
    }
    Await([&] {
      answer =
          scsi::SendScsi(platform_, device_, platform::ModeSelect10Cdb(static_cast<uint16_t>(list->size())), *list);
    });
    if (!answer.Good()) {
      if (answer.sense) DriveSaid(ScsiSenseText(*answer.sense));
      Fail(EraseOutcome::Failed, QStringLiteral("Накопитель не принял размер сектора 512 байт (MODE SELECT). "
                                                "Форматирование не начато."));
      return false;
    }
    DriveSaid(QStringLiteral("размер сектора 512 байт принят"));
  }
  if (method == EraseMethod::ScsiFormat || method == EraseMethod::ScsiFormat512) {
    const auto parameters = platform::FormatUnitParameters();
    Await([&] { answer = scsi::SendScsi(platform_, device_, platform::FormatUnitCdb(), parameters); });
  } else {
    const uint8_t action = method == EraseMethod::ScsiSanitizeCrypto  ? platform::kSanitizeCryptoErase
                           : method == EraseMethod::ScsiSanitizeBlock ? platform::kSanitizeBlockErase
                                                                      : platform::kSanitizeOverwrite;
    const auto zeros = platform::SanitizeOverwriteZerosParameters();
    const std::span<const uint8_t> parameters =
        action == platform::kSanitizeOverwrite ? std::span<const uint8_t>(zeros) : std::span<const uint8_t>();
    Await([&] {
      answer = scsi::SendScsi(platform_, device_,
                              platform::SanitizeCdb(action, static_cast<uint16_t>(parameters.size())), parameters);
    });
  }
  if (!answer.sent) {
    Fail(EraseOutcome::Failed, QStringLiteral("Команда не дошла до накопителя: ") +
                                   SystemErrorText(platform_, answer.error) +
                                   QStringLiteral(". Данные на накопителе не изменены, если он её не получил."));
    return false;
  }
  if (!answer.Good()) {
    DriveSaid(answer.sense ? ScsiSenseText(*answer.sense)
                           : QStringLiteral("состояние SCSI %1").arg(Hex(answer.status, 2)));
    Fail(EraseOutcome::Failed, QStringLiteral("Накопитель отклонил команду."));
    return false;
  }
  DriveSaid(QStringLiteral("команда принята"));
  return FollowSanitize(facts, std::nullopt);
}

std::optional<ata::AtaEraseCapabilities> Run::ReadAtaSecurity(uint8_t slave) {
  ata::AtaDataBlock identify{};
  bool ok = false;
  Await([&] { ok = ata::AtaIdentifyDevice(platform_, device_, slave, identify); });
  if (!ok) return std::nullopt;
  return ata::DecodeAtaEraseCapabilities(identify);
}

// After a password was set: the drive must end with security disabled. The
// password is taken away at once where it stayed, and named where it cannot be.
void Run::CleanUpPassword(uint8_t slave, const QByteArray& password, bool refused) {
  auto state = ReadAtaSecurity(slave);
  if (state && !state->securityEnabled) {
    result_.password = refused ? PasswordState::NeverSet : PasswordState::Cleared;
    return;
  }
  ata::AtaCommandOutcome disable;
  Await([&] {
    disable = ata::SendAtaCommand(platform_, device_,
                                  ata::SecurityCommand(platform::kAtaCommandSecurityDisablePassword, slave), false,
                                  ata::SecurityPasswordBlock(password), ata::kAtaQuestionTimeoutSeconds);
  });
  if (disable.sent) DriveSaid(QStringLiteral("SECURITY DISABLE PASSWORD: ") + AtaRegistersText(disable));
  state = ReadAtaSecurity(slave);
  if (state && !state->securityEnabled) {
    result_.password = PasswordState::Cleared;
    Log(QStringLiteral("Временный пароль снят: защита накопителя снова отключена."));
    return;
  }
  result_.password = PasswordState::Left;
  result_.leftPassword = QString::fromLatin1(password);
  Log(QStringLiteral("ВНИМАНИЕ: на накопителе остался пароль пользователя «%1». Сохраните его: им снимают защиту "
                     "(SECURITY UNLOCK, затем SECURITY DISABLE PASSWORD, например hdparm --user-master u "
                     "--security-disable %1), иначе после выключения накопитель будет заблокирован.")
          .arg(result_.leftPassword));
}

bool Run::SendSecurityErase(EraseMethod method, DriveEraseFacts& facts) {
  const uint8_t slave = facts.slave;
  const bool enhanced = method == EraseMethod::AtaSecurityEraseEnhanced;
  const QByteArray password = QByteArrayLiteral("Bramlex-") +
                              QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
  result_.password = PasswordState::NeverSet;
  ata::AtaCommandOutcome set;
  Await([&] {
    set = ata::SendAtaCommand(platform_, device_, ata::SecurityCommand(platform::kAtaCommandSecuritySetPassword, slave),
                              false, ata::SecurityPasswordBlock(password), ata::kAtaQuestionTimeoutSeconds);
  });
  if (set.sent) DriveSaid(QStringLiteral("SECURITY SET PASSWORD: ") + AtaRegistersText(set));
  if (!set.Completed()) {
    // Whatever the drive answered, it must not be left with our password.
    CleanUpPassword(slave, password, set.sent);
    Fail(EraseOutcome::Failed, set.sent ? QStringLiteral("Накопитель не принял временный пароль.")
                                        : QStringLiteral("Команда не дошла до накопителя: ") +
                                              SystemErrorText(platform_, set.error) + QStringLiteral("."));
    return false;
  }
  Log(QStringLiteral("Установлен временный пароль пользователя «%1» (будет снят стиранием).")
          .arg(QString::fromLatin1(password)));
  // The drive's estimate with half again and ten minutes of margin; two hours when it gives none.
  const auto estimate = facts.EstimateSeconds(method);
  const uint32_t timeout = estimate ? *estimate + *estimate / 2 + kWatchMarginSeconds : 2 * 3600;
  ata::AtaCommandOutcome prepare, erase;
  view_.ShowNoDriveProgress();
  view_.StartCountdown(estimate ? double(*estimate) : 0.0);
  view_.ShowEraseProgress({std::nullopt, Elapsed(), estimate ? std::optional<double>(*estimate) : std::nullopt,
                           QStringLiteral("Стирание накопителем…")});
  Await([&] {
    prepare =
        ata::SendAtaCommand(platform_, device_, ata::SecurityCommand(platform::kAtaCommandSecurityErasePrepare, slave),
                            false, {}, ata::kAtaQuestionTimeoutSeconds);
    if (!prepare.Completed()) return;
    erase = ata::SendAtaCommand(platform_, device_, ata::SecurityCommand(platform::kAtaCommandSecurityEraseUnit, slave),
                                false, ata::SecurityPasswordBlock(password, enhanced), timeout);
  });
  bool ok = false;
  if (!prepare.Completed()) {
    if (prepare.sent) DriveSaid(QStringLiteral("SECURITY ERASE PREPARE: ") + AtaRegistersText(prepare));
    Fail(EraseOutcome::Failed, QStringLiteral("Накопитель не принял подготовку к стиранию."));
  } else if (!erase.sent) {
    const bool timedOut = erase.error == platform::ERROR_SEM_TIMEOUT;
    Fail(EraseOutcome::Failed,
         (timedOut ? QStringLiteral("Накопитель не закончил стирание за %1 (оценка накопителя с запасом). ")
                         .arg(Duration(timeout))
                   : QStringLiteral("Команда стирания не выполнена: ") + SystemErrorText(platform_, erase.error) +
                         QStringLiteral(". ")) +
             QStringLiteral("Стирание могло не закончиться."));
  } else {
    DriveSaid(QStringLiteral("SECURITY ERASE UNIT: ") + AtaRegistersText(erase));
    if (erase.Completed()) {
      ok = true;
      result_.sawInProgress = true;
    } else {
      Fail(EraseOutcome::Failed, erase.Aborted() ? QStringLiteral("Накопитель отклонил команду стирания (ABORT).")
                                                 : QStringLiteral("Накопитель сообщил об ошибке стирания."));
    }
  }
  CleanUpPassword(slave, password);
  if (ok && result_.password == PasswordState::Left) {
    Fail(EraseOutcome::Failed, QStringLiteral("Стирание выполнено, но пароль остался на накопителе."));
    return false;
  }
  if (ok) view_.ShowEraseProgress({100.0, Elapsed(), 0.0, QStringLiteral("Стирание накопителем…")});
  return ok;
}

// The full read-back after a proved erase; anything but every sector read as zeros fails the run.
void CheckWholeDisk(discovery::Session& session, EraseView& view, const format::MonotonicClock& clock, Run& run,
                    EraseResult& result) {
  result.fullReadBack = ReadBackWholeDisk(session, view, clock);
  const format::VerifyResult& full = *result.fullReadBack;
  if (full.Clean()) return;
  if (!full.finished) {
    run.Fail(EraseOutcome::VerificationFailed,
             full.deviceGone ? QStringLiteral("Полная проверка прекращена: устройство было отключено.")
                             : QStringLiteral("Полная проверка прервана до конца диска; стирание не подтверждено."));
    return;
  }
  run.Fail(
      EraseOutcome::VerificationFailed,
      QStringLiteral("Полная проверка не подтвердила стирание: не содержат нули %1 из %2 секторов%3, не прочитано %4.")
          .arg(full.nonzeroSectors)
          .arg(full.sectorsChecked + full.unreadableSectors)
          .arg(full.firstNonzeroLba ? QStringLiteral(" (первый — LBA %1)").arg(*full.firstNonzeroLba) : QString())
          .arg(full.unreadableSectors));
}

}  // namespace

MethodChoice ChooseMethod(const DriveEraseFacts& facts, const std::optional<EraseMethod>& requested) {
  if (!requested) {
    const auto available = facts.Available();
    if (available.empty()) {
      QStringList reasons;
      for (const MethodOffer& offer : facts.offers)
        reasons << MethodKey(offer.method) + QStringLiteral(": ") + offer.reason;
      return {std::nullopt,
              QStringLiteral("Накопитель не предлагает ни одного способа стирания своими средствами") +
                  (reasons.isEmpty() ? QString()
                                     : QStringLiteral(" (") + reasons.join(QStringLiteral("; ")) + QLatin1Char(')')) +
                  QStringLiteral(".")};
    }
    return {available.front(), {}};
  }
  const auto offer = facts.Offer(*requested);
  if (!offer) {
    return {
        std::nullopt,
        QStringLiteral("Способ %1 не подходит этому накопителю; %2.").arg(MethodKey(*requested), AvailableList(facts))};
  }
  if (!offer->available) {
    return {std::nullopt, QStringLiteral("Способ %1 недоступен: %2; %3.")
                              .arg(MethodKey(*requested), offer->reason, AvailableList(facts))};
  }
  return {requested, {}};
}

QString ConfirmationText(const DriveEraseFacts& facts, EraseMethod method, const QString& diskName,
                         const discovery::TDeviceTable& entry) {
  QStringList lines;
  lines << QStringLiteral("Накопитель сотрёт все данные сам, и восстановить их будет невозможно.");
  const QString path = entry.Location.systemPath.isEmpty() ? entry.DevicePath : entry.Location.systemPath;
  lines << QString() << diskName + QStringLiteral(" — ") + path;
  if (const QString serial = platform::TrimLowCodes(entry.IdentifyData.SN); !serial.isEmpty()) {
    lines << QStringLiteral("Серийный номер: ") + serial;
  }
  if (!entry.Location.stableName.isEmpty()) lines << QStringLiteral("Постоянное имя: ") + entry.Location.stableName;
  lines << QStringLiteral("Способ: ") + MethodTitle(method) + QStringLiteral(" (") + MethodKey(method) +
               QStringLiteral(")");
  lines << QStringLiteral("Что стирается: ") + MethodReach(method);
  if (const auto basis = SanitizationOf(MethodKey(method))) {
    lines << QStringLiteral("Категория (%1): ").arg(kSanitizationStandards) + SanitizationLine(*basis);
  }
  const auto estimate = facts.EstimateSeconds(method);
  lines << QStringLiteral("Оценка времени накопителя: ") +
               (estimate ? Duration(*estimate) : QStringLiteral("накопитель её не сообщает"));
  if (IsNvme(method)) {
    const bool wide = FamilyOf(method) == MethodFamily::NvmeSanitize ||
                      (facts.nvme && (facts.nvme->formatAllNamespaces || facts.nvme->eraseAllNamespaces));
    QStringList ids;
    if (facts.namespaces) {
      for (const uint32_t id : *facts.namespaces) ids << QString::number(id);
    }
    lines << QStringLiteral("Пространства имён: ") +
                 (wide ? QStringLiteral("все пространства имён контроллера (%1)").arg(ids.join(QStringLiteral(", ")))
                       : QStringLiteral("только %1").arg(ids.isEmpty() ? QStringLiteral("1") : ids.front()));
  }
  lines << QString();
  lines << QStringLiteral("Начатое стирание нельзя остановить: накопитель продолжит его сам, даже после перезагрузки.");
  lines << QStringLiteral("Не отключайте питание накопителя и компьютера до конца стирания.");
  if (FamilyOf(method) == MethodFamily::AtaSecurity) {
    lines << QStringLiteral(
        "Для стирания программа установит временный пароль и снимет его после; если снять не удастся, она назовёт "
        "пароль.");
  }
  return lines.join(QStringLiteral("\n"));
}

namespace {

// One drive erase in its phases: resolve (the drive's facts and the method),
// confirm, claim, read the sample, erase, prove, and the report.
class DriveErase {
 public:
  DriveErase(discovery::Session& session, EraseView& view, const format::MonotonicClock& clock, const QString& diskName,
             const EraseRequest& request, const format::ReportTarget& report)
      : session_(session),
        view_(view),
        clock_(clock),
        diskName_(diskName),
        request_(request),
        report_(report),
        selected_(session.Selected()),
        run_(session, view, clock, result_) {}

  EraseResult Go() {
    if (!Resolve()) return Finish();
    // A decline leaves everything as it was: no line, no report.
    if (!Confirm()) {
      result_.outcome = EraseOutcome::Declined;
      return result_;
    }
    if (Claim() && ReadSampleBefore()) {
      if (Erase()) Prove();
      view_.AwaitDevice([&] { facts_ = ReadDriveEraseFacts(session_.platform, session_.DeviceHandle, selected_); });
      result_.after = EraseFactsJson(facts_);
    }
    Release();
    return Finish();
  }

 private:
  // What the drive says now, and the method it is asked for; false when the run is refused.
  bool Resolve() {
    view_.AwaitDevice([&] { facts_ = ReadDriveEraseFacts(session_.platform, session_.DeviceHandle, selected_); });
    result_.before = EraseFactsJson(facts_);
    result_.started = session_.logs.Now();
    if (facts_.SanitizeInProgress()) run_.Log(SanitizeAlreadyRunningLine(PercentText(facts_.SanitizePercent())));
    if (facts_.SanitizeFailed()) run_.Log(SanitizeFailedAdvice(facts_.protocol));
    const MethodChoice choice = ChooseMethod(facts_, request_.method);
    result_.method = choice.method ? choice.method : request_.method;
    reportPath_ = format::PlannedReportPath(report_, result_.started, selected_.IdentifyData.SN);
    if (!choice.method) {
      run_.Fail(EraseOutcome::Refused, choice.refusal);
      return false;
    }
    method_ = *choice.method;
    if (request_.fullReadBack) {
      if (const QString why = FullReadBackRefusal(facts_, method_); !why.isEmpty()) {
        run_.Fail(EraseOutcome::Refused, FullReadBackRefused(MethodKey(method_), why));
        return false;
      }
    }
    return true;
  }

  bool Confirm() {
    QString confirmation = ConfirmationText(facts_, method_, diskName_, selected_);
    if (request_.fullReadBack) confirmation += kFullReadBackPromise;
    return view_.ConfirmErase({kEraseQuestionTitle, confirmation});
  }

  // The header lines, the volumes taken out of use and the whole disk claimed; false when it cannot be had.
  bool Claim() {
    view_.ClearStopRequest();
    view_.SetRunning(true);
    running_ = true;
    run_.Log(QStringLiteral(" "));
    run_.Log(QString(49, QLatin1Char('=')));
    run_.Log(EraseHeaderLine(kProductTitle, diskName_));
    run_.Log(EraseMethodLine(MethodTitle(method_), MethodKey(method_)));
    run_.Log(kClaimingLine);
    // Taking the disk and giving it back are device requests too: their lines are shown once they have returned.
    bool claimed = false;
    view_.AwaitDevice([&] {
      claimed = format::LockDeviceVolumes(session_.platform, heldLogs_, selected_.DeviceNumber, volumes_) &&
                format::ClaimSelectedDisk(session_);
    });
    session_.logs.HandOver(held_);
    if (claimed) return true;
    // Who holds it, as far as can be seen without taking anything.
    QStringList users;
    view_.AwaitDevice(
        [&] { users = format::DiskUsers(session_.platform, selected_.DeviceNumber, selected_.DevicePath); });
    run_.Fail(EraseOutcome::Refused, NotClaimedReason(users));
    return false;
  }

  // The sample the proof compares with, read before anything is sent; false when none of it can be read.
  bool ReadSampleBefore() {
    sectorSize_ = std::max<int64_t>(selected_.IdentifyData.SectorSize, 512);
    // A new sector size leaves nothing to compare with: the sample is read afterwards only.
    if (ChangesSectorSize(method_)) return true;
    view_.ShowEraseProgress({std::nullopt, 0, std::nullopt, kReadingSamplePhase});
    sample_ = ReadSample(session_.platform, session_.DeviceHandle, sectorSize_,
                         SampleSectors(selected_.IdentifyData.LBA, sectorSize_, request_.verifySample), Awaiter());
    if (std::any_of(sample_.begin(), sample_.end(), [](const SampledSector& s) { return s.readable; })) return true;
    run_.Fail(EraseOutcome::Refused, kSampleUnreadable);
    return false;
  }

  // The command sent and the drive followed to its end; true when it reports success.
  bool Erase() {
    run_.Log(kErasingLine);
    run_.MarkStart();
    switch (FamilyOf(method_)) {
      case MethodFamily::NvmeSanitize:
      case MethodFamily::NvmeFormat: return run_.SendNvme(method_, facts_);
      case MethodFamily::AtaSanitize: return run_.SendAtaSanitize(method_, facts_);
      case MethodFamily::AtaSecurity: return run_.SendSecurityErase(method_, facts_);
      case MethodFamily::ScsiSanitize: return run_.SendScsiErase(method_, facts_);
      case MethodFamily::ScsiFormat:
        return run_.SendScsiErase(method_, facts_) && (!ChangesSectorSize(method_) || TakeNewSectorSize());
    }
    return false;
  }

  // After a new sector size: the drive must report 512-byte sectors, and the sample is taken over the new ones.
  bool TakeNewSectorSize() {
    std::optional<scsi::ScsiIdentity> now;
    view_.AwaitDevice([&] { now = scsi::ReadScsiIdentity(session_.platform, session_.DeviceHandle); });
    if (!now || !now->blocks || now->logicalBlockSize != 512) {
      run_.Fail(EraseOutcome::VerificationFailed,
                QStringLiteral("Накопитель закончил форматирование, но сообщает сектор %1 байт, а не 512.")
                    .arg(now ? now->logicalBlockSize : 0));
      return false;
    }
    run_.Log(QStringLiteral("Накопитель переформатирован: сектор 512 байт, секторов %1.")
                 .arg(FormatThousands(static_cast<int64_t>(*now->blocks))));
    sectorSize_ = 512;
    for (const int64_t lba : SampleSectors(static_cast<int64_t>(*now->blocks), sectorSize_, request_.verifySample)) {
      sample_.push_back({lba, false, {}, false});
    }
    return true;
  }

  // The sample read again against what the method leaves, and the whole disk when asked for.
  void Prove() {
    view_.ShowEraseProgress({std::nullopt, run_.Elapsed(), std::nullopt, kCheckingPhase});
    result_.proof =
        CheckSample(session_.platform, session_.DeviceHandle, sectorSize_, sample_, ProofOf(method_), Awaiter());
    const ProofResult& proof = *result_.proof;
    if (!proof.Passed()) {
      run_.Fail(EraseOutcome::VerificationFailed, SampleNotProvedReason(proof.sectorsFailed, proof.sectorsChecked,
                                                                        proof.firstFailedLba, proof.unreadableSectors));
      return;
    }
    result_.outcome = EraseOutcome::Completed;
    run_.Log(SampleProvedLine(proof.sectorsChecked, ProofTitle(proof.kind)));
    if (request_.fullReadBack) CheckWholeDisk(session_, view_, clock_, run_, result_);
    if (result_.outcome == EraseOutcome::Completed) run_.Log(kEraseDoneLine);
  }

  // The disk given back: its properties read again, its volumes released.
  void Release() {
    if (!running_) return;
    view_.AwaitDevice([&] {
      uint32_t returned = 0;
      session_.platform.DeviceIoControl(session_.DeviceHandle, platform::IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0,
                                        nullptr, 0, &returned);
      format::ReleaseDeviceVolumes(session_.platform, volumes_, heldLogs_);
    });
    session_.logs.HandOver(held_);
    view_.SetRunning(false);
  }

  EraseResult Finish() {
    result_.finished = session_.logs.Now();
    result_.seconds = static_cast<double>(result_.started.msecsTo(result_.finished)) / 1000.0;
    const format::ReportFiles saved =
        SaveEraseReport(report_, reportPath_, format::ReportedDeviceOf(selected_), result_);
    if (saved.due) run_.Log(format::ReportSavedLine(saved));
    return result_;
  }

  std::function<void(const std::function<void()>&)> Awaiter() {
    return [this](const std::function<void()>& call) { view_.AwaitDevice(call); };
  }

  discovery::Session& session_;
  EraseView& view_;
  const format::MonotonicClock& clock_;
  const QString& diskName_;
  const EraseRequest& request_;
  const format::ReportTarget& report_;
  const discovery::TDeviceTable& selected_;
  EraseResult result_;
  Run run_;
  DriveEraseFacts facts_;
  EraseMethod method_ = EraseMethod::NvmeSanitizeCrypto;
  QString reportPath_;
  bool running_ = false;
  HeldLogLines held_;
  Logs heldLogs_ = session_.logs.HeldIn(held_);
  format::VolumeHandleList volumes_;
  int64_t sectorSize_ = 512;
  std::vector<SampledSector> sample_;
};

}  // namespace

EraseResult RunDriveErase(discovery::Session& session, EraseView& view, const format::MonotonicClock& clock,
                          const QString& diskName, const EraseRequest& request, const format::ReportTarget& report) {
  return DriveErase(session, view, clock, diskName, request, report).Go();
}

}  // namespace bramlex::erase
