#include "certificate/report_ledger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <map>

#include "certificate/signing_key_store.h"
#include "common/json_document.h"
#include "format/resume_journal.h"
#include "format/run_report.h"

namespace bramlex::certificate {
namespace {

constexpr qsizetype kMaxLedgerBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxReportBytes = 64LL * 1024 * 1024;
const QByteArray kNoPrevious(64, '0');

QByteArray Sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct Entry {
  QString time, file, sha256, previous, key;
  QByteArray signature;
};

// The bytes a line's signature is over.
QByteArray SignedFacts(const Entry& e) {
  return QByteArrayLiteral("Bramlex ledger entry\n") + e.time.toUtf8() + '\n' + e.file.toUtf8() + '\n' +
         e.sha256.toLatin1() + '\n' + e.previous.toLatin1() + '\n';
}

QByteArray LineOf(const Entry& e) {
  const Json line{{"time", e.time},     {"file", e.file},
                  {"sha256", e.sha256}, {"previous", e.previous},
                  {"key", e.key},       {"signature", QString::fromLatin1(e.signature.toBase64())}};
  return QByteArray::fromStdString(line.dump());
}

std::optional<Entry> ParseLine(const QByteArray& line) {
  const Json json = ParseJson(line);
  if (!json.is_object()) return std::nullopt;
  Entry e;
  for (const auto& [key, field] :
       {std::pair{"time", &e.time}, std::pair{"file", &e.file}, std::pair{"sha256", &e.sha256},
        std::pair{"previous", &e.previous}, std::pair{"key", &e.key}}) {
    if (!json.contains(key) || !json.at(key).is_string()) return std::nullopt;
    *field = json.at(key).get<QString>();
  }
  if (!json.contains("signature") || !json.at("signature").is_string()) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(json.at("signature").get<QString>().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 64) return std::nullopt;
  e.signature = decoded.decoded;
  return e;
}

// The ledger's lines, without their line ends; a last line without one is kept too.
QList<QByteArray> Lines(const QByteArray& content) {
  QList<QByteArray> lines = content.split('\n');
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

QString LedgerPathFor(const QString& reportPath) {
  return QFileInfo(reportPath).absoluteDir().filePath(kLedgerFileName);
}

QString RecordInLedger(const QString& reportPath, const QByteArray& report, const Ed25519Key& key,
                       const QDateTime& time, const std::optional<InvokingUser>& user) {
  const QString ledger = LedgerPathFor(reportPath);
  Entry entry;
  entry.time = format::IsoWithOffset(time);
  entry.file = QFileInfo(reportPath).fileName();
  entry.sha256 = QString::fromLatin1(Sha256Hex(report));
  entry.key = key.Fingerprint();
  bool signedOk = true;
  const bool written = AppendToUserFile(
      ledger,
      [&](const QByteArray& content) {
        const QList<QByteArray> lines = Lines(content);
        entry.previous = QString::fromLatin1(lines.isEmpty() ? kNoPrevious : Sha256Hex(lines.last()));
        entry.signature = key.Sign(SignedFacts(entry));
        signedOk = !entry.signature.isEmpty();
        if (!signedOk) return QByteArray();
        // A last line left without its end by a cut-off write stays a line of its own.
        const QByteArray start = !content.isEmpty() && !content.endsWith('\n') ? QByteArray("\n") : QByteArray();
        return start + LineOf(entry) + '\n';
      },
      user, kMaxLedgerBytes);
  if (!signedOk) return QStringLiteral("журнал отчётов %1 не дополнен: не удалось вычислить подпись").arg(ledger);
  if (!written) return QStringLiteral("журнал отчётов %1 не дополнен: %2").arg(ledger, FileErrorText(errno));
  return {};
}

LedgerCheck CheckLedger(const QString& folder, const Ed25519Key& key) {
  LedgerCheck check;
  const QString path = QDir(folder).filePath(kLedgerFileName);
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    check.problem = QStringLiteral("журнал отчётов %1 не прочитан: %2")
                        .arg(path, QFileInfo::exists(path) ? QStringLiteral("нет доступа или это не обычный файл")
                                                           : QStringLiteral("файла нет"));
    return check;
  }
  const QByteArray content = file.read(kMaxLedgerBytes + 1);
  if (content.size() > kMaxLedgerBytes) {
    check.problem = QStringLiteral("журнал отчётов %1 больше %2 байт").arg(path).arg(kMaxLedgerBytes);
    return check;
  }
  const QString fingerprint = key.Fingerprint();
  std::map<QString, QString> recorded;  // file name → the SHA-256 its last line names
  QByteArray previous = kNoPrevious;
  int number = 0;
  for (const QByteArray& line : Lines(content)) {
    ++number;
    ++check.entries;
    const QString where = QStringLiteral("строка %1: ").arg(number);
    const std::optional<Entry> entry = ParseLine(line);
    const QByteArray own = Sha256Hex(line);
    if (!entry) {
      check.brokenLines << where + QStringLiteral("это не запись журнала");
      previous = own;
      continue;
    }
    if (entry->previous.toLatin1() != previous) {
      check.brokenLines << where + QStringLiteral("цепочка прервана: строка перед ней изменена, убрана или вставлена");
    }
    previous = own;
    if (entry->key != fingerprint) {
      check.otherKey << where + entry->file + QStringLiteral(" подписан другим ключом (") + entry->key +
                            QLatin1Char(')');
      continue;
    }
    if (!key.Verify(SignedFacts(*entry), entry->signature)) {
      check.brokenLines << where + QStringLiteral("подпись не подходит: запись изменена после подписи");
      continue;
    }
    recorded[entry->file] = entry->sha256;
  }

  const QStringList reports = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  for (const QString& name : reports) {
    if (format::IsJournalFileName(name)) continue;  // an interrupted run's journal, no report
    const auto it = recorded.find(name);
    if (it == recorded.end()) {
      (QFileInfo(QDir(folder).filePath(name)).size() == 0 ? check.emptyPlaces : check.added) << name;
      continue;
    }
    QFile report(QDir(folder).filePath(name));
    const QByteArray bytes = report.open(QIODevice::ReadOnly) ? report.read(kMaxReportBytes) : QByteArray();
    if (QString::fromLatin1(Sha256Hex(bytes)) != it->second) {
      check.changed << name;
    } else {
      ++check.reportsChecked;
    }
    recorded.erase(it);
  }
  for (const auto& [name, sha] : recorded) check.missing << name;
  return check;
}

}  // namespace bramlex::certificate
