#include "app/cli/report_commands.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "app/cli/cli_texts.h"
#include "certificate/ed25519_key.h"
#include "certificate/report_ledger.h"
#include "certificate/report_signature.h"
#include "certificate/signing_key_store.h"

namespace bramlex::cli {
namespace {

using certificate::Ed25519Key;
using certificate::SignatureVerdict;

constexpr qint64 kMaxReportBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxKeyBytes = 16 * 1024;

// The content of the regular file `path`; none (and `error`) when it cannot be read.
std::optional<QByteArray> ReadFile(const QString& path, qint64 maxBytes, QString& error) {
  const QFileInfo info(path);
  if (!info.exists()) {
    error = QStringLiteral("файла нет");
    return std::nullopt;
  }
  QFile file(path);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    error = info.isFile() ? QStringLiteral("нет доступа") : QStringLiteral("это не обычный файл");
    return std::nullopt;
  }
  QByteArray bytes = file.read(maxBytes + 1);
  if (bytes.size() > maxBytes) {
    error = QStringLiteral("файл больше %1 байт").arg(maxBytes);
    return std::nullopt;
  }
  return bytes;
}

struct CheckingKey {
  std::optional<Ed25519Key> key;
  QString source;  // where it came from, for the user
};

CheckingKey KeyToCheckWith(const CliOptions& options, Console& console) {
  CheckingKey checking;
  if (options.keyPath.isEmpty()) {
    const certificate::LoadedKey own = certificate::LoadSigningKey(certificate::SigningKeyFolder());
    if (!own.key) {
      console.Err(QStringLiteral("Ключ этого компьютера не найден (%1); укажите открытый ключ того компьютера, где "
                                 "шла работа: --key ОТКРЫТЫЙ.pem")
                      .arg(own.error));
      return checking;
    }
    checking.key = Ed25519Key::FromPublicPem(own.key->PublicPem());
    checking.source = QStringLiteral("ключ этого компьютера, ") + own.path;
    return checking;
  }
  QString error;
  const std::optional<QByteArray> pem = ReadFile(options.keyPath, kMaxKeyBytes, error);
  if (!pem) {
    console.Err(QStringLiteral("Ключ %1 не прочитан: %2").arg(options.keyPath, error));
    return checking;
  }
  checking.key = Ed25519Key::FromPublicPem(*pem);
  if (!checking.key) {
    const std::optional<Ed25519Key> pair = Ed25519Key::FromPrivatePem(*pem);
    if (pair) checking.key = Ed25519Key::FromPublicPem(pair->PublicPem());
  }
  if (!checking.key) console.Err(QStringLiteral("%1 не является ключом Ed25519 в формате PEM").arg(options.keyPath));
  checking.source = options.keyPath;
  return checking;
}

}  // namespace

namespace {

int RunVerifyLedger(const CliOptions& options, Console& console) {
  const CheckingKey checking = KeyToCheckWith(options, console);
  if (!checking.key) return kExitFailed;
  const certificate::LedgerCheck check = certificate::CheckLedger(options.ledgerFolder, *checking.key);
  if (!check.problem.isEmpty()) {
    console.Err(QStringLiteral("Журнал не проверен: ") + check.problem);
    return kExitFailed;
  }
  const auto list = [&console](const QString& what, const QStringList& items) {
    for (const QString& item : items) console.Err(what + item);
  };
  list(QStringLiteral("Нет в папке (есть в журнале): "), check.missing);
  list(QStringLiteral("Добавлен (нет в журнале): "), check.added);
  list(QStringLiteral("Изменён (SHA-256 не совпадает с журналом): "), check.changed);
  list(QStringLiteral("Журнал, "), check.brokenLines);
  list(QStringLiteral("Журнал, "), check.otherKey);
  for (const QString& name : check.emptyPlaces) {
    console.Out(QStringLiteral("Пустой файл, место отчёта прерванного прогона (в журнале нет, ничего не "
                               "утверждает): ") +
                name);
  }
  const QString summary = QStringLiteral(
                              "Записей в журнале: %1; отчётов совпадает: %2; нет в папке: %3; добавлено: "
                              "%4; изменено: %5; повреждённых записей: %6; чужим ключом: %7.")
                              .arg(check.entries)
                              .arg(check.reportsChecked)
                              .arg(check.missing.size())
                              .arg(check.added.size())
                              .arg(check.changed.size())
                              .arg(check.brokenLines.size())
                              .arg(check.otherKey.size());
  const QString key = QStringLiteral("Ключ: %1 (%2)").arg(checking.key->Fingerprint(), checking.source);
  if (!check.Holds()) {
    console.Err(QStringLiteral("Журнал не подтверждает папку %1. ").arg(options.ledgerFolder) + summary);
    console.Err(key);
    return kExitFailed;
  }
  console.Out(QStringLiteral("Журнал подтверждает папку %1. ").arg(options.ledgerFolder) + summary);
  console.Out(key);
  console.Out(
      QStringLiteral("Это доказывает: каждый отчёт папки записан в журнал владельцем ключа и с тех пор не изменён, "
                     "и ни одна запись журнала, кроме, быть может, последних, не убрана. Это не доказывает, что в "
                     "папке все отчёты этого компьютера: последние записи можно убрать вместе с их отчётами — "
                     "сверьте число записей с учётом организации."));
  return kExitDone;
}

}  // namespace

int RunVerifyReport(const CliOptions& options, Console& console) {
  if (!options.ledgerFolder.isEmpty()) return RunVerifyLedger(options, console);
  const QString& reportPath = options.reportToVerify;
  QString error;
  const std::optional<QByteArray> report = ReadFile(reportPath, kMaxReportBytes, error);
  if (!report) {
    console.Err(QStringLiteral("Отчёт %1 не прочитан: %2").arg(reportPath, error));
    return kExitFailed;
  }
  const CheckingKey checking = KeyToCheckWith(options, console);
  if (!checking.key) return kExitFailed;

  const QString signaturePath = certificate::SignatureFilePath(reportPath);
  std::optional<QByteArray> signature;
  if (QFileInfo::exists(signaturePath)) {
    signature = ReadFile(signaturePath, kMaxKeyBytes, error);
    if (!signature) {
      console.Err(QStringLiteral("Подпись %1 не прочитана: %2").arg(signaturePath, error));
      return kExitFailed;
    }
  }
  const certificate::SignatureCheck check = certificate::CheckReportSignature(*report, signature, *checking.key);
  const QString fingerprint = checking.key->Fingerprint();
  const QString sha256 = certificate::GroupedHex(QCryptographicHash::hash(*report, QCryptographicHash::Sha256).toHex());
  switch (check.verdict) {
    case SignatureVerdict::Good:
      console.Out(QStringLiteral("Подпись верна: %1").arg(reportPath));
      console.Out(QStringLiteral("SHA-256 отчёта: ") + sha256);
      console.Out(QStringLiteral("Ключ: %1 (%2)").arg(fingerprint, checking.source));
      console.Out(
          QStringLiteral("Это доказывает: отчёт составлен владельцем этого ключа и с тех пор не изменён ни на "
                         "один байт."));
      console.Out(
          QStringLiteral("Это не доказывает, что владелец ключа честен и что работа прошла так, как записано, "
                         "и не доказывает, что диск у вас в руках — тот, что назван в отчёте: сверьте его "
                         "серийный номер с отчётом."));
      return kExitDone;
    case SignatureVerdict::Missing:
      console.Err(QStringLiteral("Подпись не принята: нет файла подписи %1; неподписанный отчёт ничего не говорит о "
                                 "том, кто его составил и менялся ли он.")
                      .arg(signaturePath));
      break;
    case SignatureVerdict::Malformed:
      console.Err(QStringLiteral("Подпись не принята: %1 повреждён или не является подписью отчёта Bramlex.")
                      .arg(signaturePath));
      break;
    case SignatureVerdict::WrongKey:
      console.Err(QStringLiteral("Подпись не принята: отчёт подписан другим ключом (%1), а проверялся ключом %2 (%3). "
                                 "Нужен открытый ключ компьютера, на котором шла работа (bramlex-cli export-key "
                                 "на нём).")
                      .arg(check.signedBy, fingerprint, checking.source));
      break;
    case SignatureVerdict::ReportChanged:
      console.Err(QStringLiteral("Подпись не принята: отчёт или его подпись изменены после подписи — подпись ключа "
                                 "%1 не подходит к содержимому %2.")
                      .arg(fingerprint, reportPath));
      break;
  }
  return kExitFailed;
}

int RunExportKey(Console& console) {
  const certificate::LoadedKey loaded = certificate::LoadOrCreateSigningKey(certificate::SigningKeyFolder());
  if (!loaded.key) {
    console.Err(QStringLiteral("Ключ подписи недоступен: ") + loaded.error);
    return kExitFailed;
  }
  console.OutText(QString::fromLatin1(loaded.key->PublicPem()));
  console.Err(
      QStringLiteral("Открытый ключ подписи отчётов (%1%2), отпечаток SHA-256: %3")
          .arg(loaded.path, loaded.created ? QStringLiteral(", создан сейчас") : QString(), loaded.key->Fingerprint()));
  return kExitDone;
}

}  // namespace bramlex::cli
