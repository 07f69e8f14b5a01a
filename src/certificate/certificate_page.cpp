#include "certificate/certificate_page.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "certificate/ed25519_key.h"
#include "common/formatters.h"
#include "common/printable.h"
#include "common/sanitization_table.h"
#include "format/progress_times.h"

namespace bramlex::certificate {
namespace {

using json = nlohmann::json;

QString Text(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  // A device's strings may hold control bytes: shown as their symbols (␀), never acted on.
  return Printable(QString::fromStdString(it->get<std::string>()).trimmed());
}

std::optional<int64_t> Number(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

std::optional<double> Real(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

const json& Member(const json& object, const char* key) {
  static const json none;
  if (!object.is_object()) return none;
  const auto it = object.find(key);
  return it == object.end() ? none : *it;
}

QString OrUnknown(const QString& text) { return text.isEmpty() ? kUnknown : text; }

QString Sectors(int64_t count) { return FormatThousands(count) + QStringLiteral(" сектор."); }

// "2026-12-16T06:11:27+03:00" as "2026-12-16 06:11:27 (UTC+03:00)".
QString Stamp(const QString& iso) {
  if (iso.isEmpty()) return kUnknown;
  if (iso.size() < 20) return iso;
  return iso.left(10) + QLatin1Char(' ') + iso.mid(11, 8) + QStringLiteral(" (UTC") + iso.mid(19) + QLatin1Char(')');
}

// "1:53:35": the one time format of the program's windows and texts.
QString Duration(double seconds) { return format::ClockDuration(std::llround(std::max(seconds, 0.0) * 1000)); }

QString MediaText(const QString& media) {
  if (media.isEmpty()) return kUnknown;
  if (media == QLatin1String("rotating") || media == QLatin1String("hdd")) {
    return QStringLiteral("вращающийся (магнитные пластины)");
  }
  if (media == QLatin1String("solid_state") || media == QLatin1String("solid-state") || media == QLatin1String("ssd")) {
    return QStringLiteral("твердотельный (флеш-память)");
  }
  if (media == QLatin1String("unknown")) return QStringLiteral("неизвестно");
  return media;
}

QString HealthText(const QString& verdict) {
  if (verdict == QLatin1String("good")) return QStringLiteral("исправен");
  if (verdict == QLatin1String("worn")) return QStringLiteral("есть признаки износа");
  if (verdict == QLatin1String("failing")) return QStringLiteral("неисправен");
  if (verdict == QLatin1String("unknown")) return QStringLiteral("неизвестно");
  return OrUnknown(verdict);
}

QString MethodText(const QString& method) {
  struct Name {
    const char* key;
    const char* text;
  };
  static const Name names[] = {
      {"nvme-sanitize-crypto", "NVMe Sanitize, криптографическое стирание"},
      {"nvme-sanitize-block", "NVMe Sanitize, блочное стирание"},
      {"nvme-sanitize-overwrite", "NVMe Sanitize, перезапись"},
      {"nvme-format-crypto", "NVMe Format NVM, криптографическое стирание"},
      {"nvme-format-user-data", "NVMe Format NVM, стирание данных пользователя"},
      {"ata-sanitize-crypto", "ATA SANITIZE, криптографическое стирание"},
      {"ata-sanitize-block", "ATA SANITIZE, блочное стирание"},
      {"ata-sanitize-overwrite", "ATA SANITIZE, перезапись"},
      {"ata-security-erase-enhanced", "ATA SECURITY ERASE UNIT, расширенный режим"},
      {"ata-security-erase", "ATA SECURITY ERASE UNIT"},
      {"scsi-sanitize-crypto", "SCSI SANITIZE, криптографическое стирание"},
      {"scsi-sanitize-block", "SCSI SANITIZE, блочное стирание"},
      {"scsi-sanitize-overwrite", "SCSI SANITIZE, перезапись"},
      {"scsi-format", "SCSI FORMAT UNIT"},
      {"scsi-format-512", "SCSI FORMAT UNIT в секторы по 512 байт"},
  };
  for (const Name& name : names) {
    if (method == QLatin1String(name.key))
      return QString::fromUtf8(name.text) + QStringLiteral(" (") + method + QLatin1Char(')');
  }
  return method;
}

// The category of the report's method, from the one table of categories; a
// method the table does not know keeps what its report says, without a basis.
std::optional<SanitizationBasis> BasisOf(const json& report, bool zeroFill) {
  if (auto basis = SanitizationOf(zeroFill ? QStringLiteral("zero-fill") : Text(report, "method"))) return basis;
  const QString named = Text(report, "sanitization");
  if (named == QLatin1String("clear")) return SanitizationBasis{SanitizationCategory::Clear, false, {}, {}};
  if (named == QLatin1String("purge")) return SanitizationBasis{SanitizationCategory::Purge, false, {}, {}};
  return std::nullopt;
}

QString CategoryText(const std::optional<SanitizationBasis>& basis, bool zeroFill) {
  if (!basis) return kUnknown;
  if (basis->category == SanitizationCategory::Purge) {
    return QStringLiteral("Purge (стирание средствами накопителя, включая недоступные компьютеру области)");
  }
  return SanitizationTitle(*basis) + (zeroFill ? QStringLiteral(" (перезапись всех секторов, доступных компьютеру)")
                                               : QStringLiteral(" (стирание средствами накопителя)"));
}

QString BasisText(const std::optional<SanitizationBasis>& basis) {
  if (!basis || basis->source.isEmpty()) return kUnknown;
  return basis->condition.isEmpty() ? basis->source : basis->source + QStringLiteral("; ") + basis->condition;
}

QString OutcomeText(const QString& outcome) {
  if (outcome == QLatin1String("completed")) return QStringLiteral("завершено");
  if (outcome == QLatin1String("completed_with_errors")) return QStringLiteral("завершено с ошибками");
  if (outcome == QLatin1String("verification_failed")) return QStringLiteral("проверка не пройдена");
  if (outcome == QLatin1String("cancelled")) return QStringLiteral("отменено");
  if (outcome == QLatin1String("aborted")) return QStringLiteral("прервано, устройство отключилось");
  if (outcome == QLatin1String("refused")) return QStringLiteral("отказ, ничего не записано");
  if (outcome == QLatin1String("failed")) return QStringLiteral("накопитель не выполнил стирание");
  if (outcome == QLatin1String("unfinished")) return QStringLiteral("стирание не завершено");
  return OrUnknown(outcome);
}

// The facts of a report that decide the headline.
struct RunFacts {
  QString outcome;
  bool zeroFill = true;
  bool quick = false;
  int64_t firstByte = 0;  // the first range
  int64_t endByte = 0;
  std::vector<std::pair<int64_t, int64_t>>
      ranges;  // every range written, [first, end); quick mode: also the disk's end
  int64_t diskBytes = 0;
  int64_t sectorSize = 0;
  std::optional<int64_t> hidden;
  int64_t unwrittenSectors = 0;
  int64_t unwrittenRanges = 0;
  std::optional<int64_t> firstUnwritten;
  bool flushFailed = false;
  bool verified = false;
  bool verifySample = false;                    // a sample of sectors, not every written one
  QString proofKind = QStringLiteral("zeros");  // what a checked sector must show: "zeros", "uniform", "changed" ...
  bool verifyFinished = false;                  // false: the read-back stopped before its end
  int64_t checked = 0;
  int64_t nonzero = 0;
  int64_t unreadable = 0;
  std::optional<int64_t> firstUnreadable;
  QString reason;

  bool WholeRange() const { return firstByte == 0 && endByte >= diskBytes && diskBytes > 0; }
  int64_t RangeBytes() const {
    int64_t bytes = 0;
    for (const auto& [first, end] : ranges) bytes += std::max<int64_t>(end - first, 0);
    return bytes;
  }
  // A read-back stopped before it checked anything has said nothing.
  bool ReadBackClean() const {
    return !verified || (nonzero == 0 && unreadable == 0 && (checked > 0 || !verifyFinished));
  }
};

// The drive's own erase reaches the whole disk; its proof is a sample read
// back and, when asked for, a full read-back for zeros after it.
void ReadEraseFacts(const json& report, RunFacts& f) {
  f.firstByte = 0;
  f.endByte = f.diskBytes;
  f.ranges = {{0, f.diskBytes}};
  const json& sample = Member(report, "verification");
  const json& full = Member(report, "full_read_back");
  const json& proof = full.is_object() ? full : sample;
  f.verified = proof.is_object();
  f.verifySample = !full.is_object();
  f.verifyFinished = !proof.contains("finished") || proof["finished"] != false;
  f.proofKind = full.is_object() ? QStringLiteral("zeros") : Text(sample, "method");
  f.checked = Number(proof, "sectors_checked").value_or(0);
  f.nonzero = Number(proof, "sectors_failed").value_or(0);
  f.unreadable = Number(proof, "unreadable_sectors").value_or(0);
  f.firstUnreadable = std::nullopt;
}

// What every checked sector shows when the proof holds.
QString ProofWords(const QString& kind) {
  if (kind == QLatin1String("uniform")) return QStringLiteral("содержат по одному значению");
  if (kind == QLatin1String("changed")) return QStringLiteral("изменились");
  if (kind == QLatin1String("uniform_or_changed")) return QStringLiteral("содержат по одному значению или изменились");
  return QStringLiteral("содержат нули");
}

// The same for the sectors that do not.
QString ProofFailedWords(const QString& kind) {
  return kind == QLatin1String("zeros") ? QStringLiteral("не содержат нули")
                                        : QStringLiteral("не подтверждают стирание");
}

RunFacts ReadFacts(const json& report) {
  RunFacts f;
  const json& device = Member(report, "device");
  const json& range = Member(report, "range");
  f.outcome = Text(report, "outcome");
  const QString method = Text(report, "method");
  f.zeroFill = method.isEmpty() || method == QLatin1String("zero-fill");
  f.quick = Text(report, "mode") == QLatin1String("quick");
  f.firstByte = Number(range, "first_byte").value_or(0);
  f.endByte = Number(range, "end_byte").value_or(0);
  const json& ranges = Member(report, "ranges");
  if (ranges.is_array() && !ranges.empty()) {
    for (const json& entry : ranges) {
      f.ranges.emplace_back(Number(entry, "first_byte").value_or(0), Number(entry, "end_byte").value_or(0));
    }
  } else {
    f.ranges.emplace_back(f.firstByte, f.endByte);
  }
  f.sectorSize = Number(device, "sector_size").value_or(0);
  f.diskBytes = Number(device, "bytes").value_or(Number(device, "sectors").value_or(0) * f.sectorSize);
  f.hidden = Number(device, "hidden_sectors");
  const json& failed = Member(report, "failed");
  if (failed.is_array()) {
    for (const json& entry : failed) {
      f.unwrittenSectors += Number(entry, "sectors").value_or(0);
      ++f.unwrittenRanges;
      if (!f.firstUnwritten) f.firstUnwritten = Number(entry, "first_lba");
    }
  }
  f.flushFailed = !Member(report, "flush_error").is_null();
  const json& verify = Member(report, "verify");
  f.verified = verify.is_object();
  f.verifySample = Text(verify, "kind") == QLatin1String("sample");
  f.verifyFinished = !verify.contains("finished") || verify["finished"] != false;
  f.checked = Number(verify, "sectors_checked").value_or(0);
  f.nonzero = Number(verify, "nonzero_sectors").value_or(0);
  f.unreadable = Number(verify, "unreadable_sectors").value_or(0);
  f.firstUnreadable = Number(verify, "first_unreadable_lba");
  f.reason = Text(report, "reason");
  if (f.reason.isEmpty()) f.reason = Text(report, "end_reason");
  if (!f.zeroFill) ReadEraseFacts(report, f);
  return f;
}

// Why the disk cannot be taken as sanitized; empty when it can.
QString FailureDetail(const RunFacts& f) {
  const QString because = f.reason.isEmpty() ? QString() : QStringLiteral(": ") + f.reason;
  if (f.outcome == QLatin1String("refused"))
    return QStringLiteral("операция не выполнялась, на диск ничего не записано") + because;
  if (f.outcome == QLatin1String("cancelled")) return QStringLiteral("операция отменена, диск очищен не полностью");
  if (f.outcome == QLatin1String("aborted"))
    return QStringLiteral("операция прервана: устройство отключилось") + because;
  if (f.outcome == QLatin1String("failed")) return QStringLiteral("накопитель не выполнил стирание") + because;
  if (f.outcome == QLatin1String("unfinished")) {
    return QStringLiteral("стирание не завершено: конца его программа не видела") + because;
  }
  if (f.outcome == QLatin1String("verification_failed") || !f.ReadBackClean()) {
    return QStringLiteral("проверка чтением: %1 %2, %3 не прочитаны")
        .arg(Sectors(f.nonzero), ProofFailedWords(f.proofKind), Sectors(f.unreadable));
  }
  if (f.outcome == QLatin1String("completed_with_errors") || f.unwrittenSectors > 0 || f.flushFailed) {
    if (f.unwrittenSectors > 0) return QStringLiteral("%1 остались не записаны").arg(Sectors(f.unwrittenSectors));
    return QStringLiteral("не удалось сбросить кэш устройства: записанное может быть не на носителе");
  }
  if (f.outcome != QLatin1String("completed")) return QStringLiteral("неизвестный итог «%1»").arg(f.outcome);
  if (f.zeroFill && f.quick) {
    QString written = QStringLiteral("первые %1 байт").arg(FormatThousands(f.endByte - f.firstByte));
    for (size_t i = 1; i < f.ranges.size(); ++i) {
      written += QStringLiteral(" и последние %1 байт").arg(FormatThousands(f.ranges[i].second - f.ranges[i].first));
    }
    return QStringLiteral("быстрый режим: перезаписаны только %1, остальная часть диска не очищена").arg(written);
  }
  if (f.zeroFill && !f.WholeRange()) return QStringLiteral("перезаписана только часть диска");
  if (f.hidden.value_or(0) > 0) {
    return QStringLiteral("%1 в скрытой области (HPA) не перезаписаны").arg(Sectors(*f.hidden));
  }
  return {};
}

QString RangeText(const RunFacts& f) {
  if (f.RangeBytes() <= 0) return QStringLiteral("ничего");
  QStringList parts;
  for (const auto& [first, end] : f.ranges) {
    if (end <= first) continue;
    parts << QStringLiteral("байты %1 – %2 (%3 байт)")
                 .arg(FormatThousands(first), FormatThousands(end - 1), FormatThousands(end - first));
  }
  return parts.join(QStringLiteral("; ")) +
         (f.WholeRange() ? QStringLiteral(", весь диск") : QStringLiteral(", часть диска"));
}

QString HiddenText(const std::optional<int64_t>& hidden) {
  if (!hidden) return QStringLiteral("нет сведений (диск не ответил)");
  if (*hidden == 0) return QStringLiteral("нет");
  return Sectors(*hidden) + QStringLiteral(" (HPA), не перезаписаны");
}

QString VerifyMethodText(const json& report, const RunFacts& f) {
  QString named = Text(Member(report, "verify"), "method");
  if (!named.isEmpty()) return named;
  if (!f.verified) return QStringLiteral("не выполнялась");
  if (!f.zeroFill) {
    if (!f.verifySample) return QStringLiteral("выборка секторов, затем чтение всего диска, сравнение с нулями");
    return QStringLiteral("чтение выборки секторов по всему диску до и после стирания: каждый должен ") +
           (f.proofKind == QLatin1String("zeros")     ? QStringLiteral("содержать нули")
            : f.proofKind == QLatin1String("uniform") ? QStringLiteral("содержать одно значение")
            : f.proofKind == QLatin1String("changed") ? QStringLiteral("измениться")
                                                      : QStringLiteral("содержать одно значение или измениться"));
  }
  const QString stopped = f.verifyFinished ? QString() : QStringLiteral(" (прервана до конца)");
  if (f.verifySample) return QStringLiteral("чтение выборки секторов по всему диску, сравнение с нулями") + stopped;
  return QStringLiteral("чтение всего записанного диапазона, сравнение с нулями") + stopped;
}

QString VerifyResultText(const RunFacts& f) {
  if (!f.verified) return kUnknown;
  if (f.nonzero == 0 && f.unreadable == 0) {
    if (!f.verifyFinished) {
      return QStringLiteral("не завершена: все проверенные %1 %2").arg(Sectors(f.checked), ProofWords(f.proofKind));
    }
    return QStringLiteral("пройдена: все %1 %2").arg(Sectors(f.checked), ProofWords(f.proofKind));
  }
  const QString firstUnreadable =
      f.firstUnreadable ? QStringLiteral(" (первый LBA %1)").arg(FormatThousands(*f.firstUnreadable)) : QString();
  return QStringLiteral("не пройдена: из %1 %2 %3, не прочитаны %4")
             .arg(Sectors(f.checked), ProofFailedWords(f.proofKind), FormatThousands(f.nonzero),
                  FormatThousands(f.unreadable)) +
         firstUnreadable;
}

QString UnwrittenText(const RunFacts& f) {
  if (f.outcome == QLatin1String("refused")) return QStringLiteral("все (запись не начиналась)");
  if (f.unwrittenSectors == 0) return QStringLiteral("нет");
  return QStringLiteral("%1 в %2 диапазонах, первый LBA %3")
      .arg(Sectors(f.unwrittenSectors), FormatThousands(f.unwrittenRanges),
           FormatThousands(f.firstUnwritten.value_or(0)));
}

QString UnverifiedText(const RunFacts& f) {
  if (!f.verified) return QStringLiteral("все (проверка не выполнялась)");
  const int64_t rangeSectors = f.sectorSize > 0 ? f.RangeBytes() / f.sectorSize : 0;
  const int64_t unverified = std::max<int64_t>(rangeSectors - f.checked, 0) + f.unreadable;
  if (unverified == 0) return QStringLiteral("нет");
  return Sectors(unverified);
}

QString CapacityText(const json& device) {
  const auto sectors = Number(device, "sectors");
  const auto sectorSize = Number(device, "sector_size");
  auto bytes = Number(device, "bytes");
  if (!bytes && sectors && sectorSize) bytes = *sectors * *sectorSize;
  if (!bytes) return kUnknown;
  QString text = FormatThousands(*bytes) + QStringLiteral(" байт");
  if (sectors) text += QStringLiteral(" (") + Sectors(*sectors) + QLatin1Char(')');
  return text;
}

QString MakerAndModel(const json& device) {
  const QString model = Text(device, "model");
  QString maker = Text(device, "manufacturer");
  if (maker.isEmpty()) maker = Text(device, "vendor");
  if (maker.isEmpty() || model.startsWith(maker, Qt::CaseInsensitive)) return OrUnknown(model);
  return maker + QLatin1Char(' ') + model;
}

QString HealthOf(const json& report) {
  for (const json* holder : {&report, &Member(report, "device")}) {
    const json& health = Member(*holder, "health");
    if (health.is_string()) return HealthText(QString::fromStdString(health.get<std::string>()));
    if (health.is_object()) return HealthText(Text(health, "verdict"));
  }
  return kUnknown;
}

QString MediaOf(const json& device) {
  for (const char* key : {"media_type", "medium", "media"}) {
    const QString media = Text(device, key);
    if (!media.isEmpty()) return MediaText(media);
  }
  return kUnknown;
}

// The computer the report names (the one the run was made on); `here` for a report without one.
HostInfo HostOf(const json& report, const HostInfo& here) {
  const json& host = Member(report, "host");
  if (Text(host, "name").isEmpty()) return here;
  return {Text(host, "name"),  Text(host, "machine_id"), Text(host, "manufacturer"),
          Text(host, "model"), Text(host, "serial"),     Text(host, "asset_tag")};
}

}  // namespace

HostInfo ThisHost() { return ReadHostIdentity(); }

std::optional<CertificatePage> BuildCertificatePage(const CertificateInput& input, QString* error) {
  const json report =
      json::parse(input.reportJson.constData(), input.reportJson.constData() + input.reportJson.size(), nullptr, false);
  if (!report.is_object() || !report.contains("device") || !report.contains("outcome")) {
    if (error != nullptr) *error = QStringLiteral("файл не является отчётом Bramlex о работе с диском");
    return std::nullopt;
  }
  const RunFacts facts = ReadFacts(report);
  const json& device = Member(report, "device");
  CertificatePage page;
  page.title = QStringLiteral("СЕРТИФИКАТ ОЧИСТКИ НОСИТЕЛЯ ДАННЫХ");
  page.speedGraph = SpeedGraphOf(input.reportJson);
  if (!page.speedGraph) page.progressGraph = ProgressGraphOf(input.reportJson);
  const QString failure = FailureDetail(facts);
  page.success = failure.isEmpty();
  const std::optional<SanitizationBasis> basis = BasisOf(report, facts.zeroFill);
  if (page.success) {
    page.headline = QStringLiteral("ОЧИСТКА ВЫПОЛНЕНА");
    page.headlineDetail = (basis ? SanitizationTitle(*basis) : kUnknown) +
                          (facts.zeroFill ? QStringLiteral(": все доступные секторы перезаписаны нулями")
                                          : QStringLiteral(": носитель стёрт средствами накопителя")) +
                          (!facts.verified ? QStringLiteral(", проверка чтением не выполнялась")
                           : !facts.verifyFinished ? QStringLiteral(", проверка чтением прервана до конца")
                           : facts.verifySample ? QStringLiteral(", проверено чтением выборки секторов")
                                                : QStringLiteral(", проверено чтением"));
  } else {
    page.headline = QStringLiteral("ОЧИСТКА НЕ ВЫПОЛНЕНА");
    page.headlineDetail = QStringLiteral("Документ не подтверждает уничтожение данных: ") + failure + QLatin1Char('.');
  }

  QString method = Text(report, "method");
  if (facts.zeroFill) {
    method = QStringLiteral("перезапись нулями (zero-fill), ") +
             (facts.quick ? QStringLiteral("быстрый режим") : QStringLiteral("полный режим"));
  } else {
    method = MethodText(method);
  }
  const auto sectorSize = Number(device, "sector_size");
  page.sections.push_back({QStringLiteral("Носитель"),
                           {{QStringLiteral("Производитель и модель"), MakerAndModel(device)},
                            {QStringLiteral("Серийный номер"), OrUnknown(Text(device, "serial"))},
                            {QStringLiteral("Прошивка"), OrUnknown(Text(device, "firmware"))},
                            {QStringLiteral("Постоянное имя (by-id)"), OrUnknown(Text(device, "stable_name"))},
                            {QStringLiteral("WWN"), OrUnknown(Text(device, "wwn"))},
                            {QStringLiteral("Объём"), CapacityText(device)},
                            {QStringLiteral("Размер сектора"),
                             sectorSize ? FormatThousands(*sectorSize) + QStringLiteral(" байт") : kUnknown},
                            {QStringLiteral("Тип носителя"), MediaOf(device)},
                            {QStringLiteral("Шина; имя в системе"),
                             OrUnknown(Text(device, "bus")) + QStringLiteral("; ") + OrUnknown(Text(device, "path"))},
                            {QStringLiteral("Состояние накопителя"), HealthOf(report)}}});
  const auto seconds = Real(report, "seconds");
  page.sections.push_back(
      {QStringLiteral("Очистка"),
       {{kCategoryLabel,
         // A run that did not sanitize the disk reached no category, whatever its method aims at.
         page.success ? CategoryText(basis, facts.zeroFill)
                      : QStringLiteral("не достигнута (способ при полном выполнении: ") +
                            (basis ? SanitizationTitle(*basis) : kUnknown) + QLatin1Char(')')},
        {QStringLiteral("Основание категории"), BasisText(basis)},
        {QStringLiteral("Метод"), method},
        {QStringLiteral("Диапазон перезаписи"), RangeText(facts)},
        {QStringLiteral("Скрытые секторы (HPA)"), facts.zeroFill || facts.hidden ? HiddenText(facts.hidden) : kUnknown},
        {QStringLiteral("Метод проверки"), VerifyMethodText(report, facts)},
        {QStringLiteral("Результат проверки"), VerifyResultText(facts)},
        {QStringLiteral("Начало"), Stamp(Text(report, "started"))},
        {QStringLiteral("Окончание"), Stamp(Text(report, "finished"))},
        {QStringLiteral("Длительность"), seconds ? Duration(*seconds) : kUnknown},
        {QStringLiteral("Итог"), OutcomeText(facts.outcome)},
        {QStringLiteral("Не записанные секторы"), UnwrittenText(facts)},
        {QStringLiteral("Не проверенные секторы"), UnverifiedText(facts)}}});
  // A wipe that went on after an interruption says so, and how often.
  if (const int64_t resumed = Number(report, "resumed").value_or(0); resumed > 0) {
    page.sections.back().rows.push_back(
        {QStringLiteral("Возобновления"), QStringLiteral("запись прерывалась и продолжена по журналу; возобновлений: "
                                                         "%1, попыток: %2; диапазон покрыт без пропусков")
                                              .arg(resumed)
                                              .arg(resumed + 1)});
  }
  const HostInfo host = HostOf(report, input.host);
  page.sections.push_back({QStringLiteral("Программа и компьютер"),
                           {{QStringLiteral("Программа"), OrUnknown(Text(report, "program"))},
                            {QStringLiteral("Имя компьютера"), OrUnknown(host.name)},
                            {QStringLiteral("Производитель и модель компьютера"),
                             OrUnknown(QStringList{host.manufacturer, host.model}.join(QLatin1Char(' ')).trimmed())},
                            {QStringLiteral("Серийный номер компьютера"), OrUnknown(host.serial)},
                            {QStringLiteral("Инвентарный номер компьютера"), OrUnknown(host.assetTag)},
                            {QStringLiteral("Идентификатор машины"), OrUnknown(host.machineId)}}});
  const CertificateFields& f = input.fields;
  page.sections.push_back({QStringLiteral("Организация и ответственные"),
                           {{QStringLiteral("Организация"), f.organization, true},
                            {QStringLiteral("Исполнитель"), f.operatorName, true},
                            {QStringLiteral("Проверяющий"), f.checker, true},
                            {QStringLiteral("Инвентарный номер"), f.assetTag, true},
                            {QStringLiteral("Заказчик"), f.customer, true},
                            {QStringLiteral("Место проведения"), f.location, true},
                            {QStringLiteral("Дальнейшая судьба носителя"), f.destination, true}}});
  page.sanitizedBy = f.operatorName;
  page.checkedBy = f.checker;

  page.reportSha256 =
      QString::fromLatin1(QCryptographicHash::hash(input.reportJson, QCryptographicHash::Sha256).toHex());
  const QString fileName = QFileInfo(input.reportPath).fileName();
  page.authenticity = {
      {QStringLiteral("Файл отчёта"), OrUnknown(fileName)},
      {QStringLiteral("SHA-256 отчёта"), GroupedHex(page.reportSha256.toLatin1())},
      {QStringLiteral("Ключ подписи (Ed25519)"),
       input.keyFingerprint.isEmpty() ? QStringLiteral("отчёт не подписан: ") + OrUnknown(input.signingProblem)
                                      : input.keyFingerprint},
      {QStringLiteral("Как проверить"),
       QStringLiteral("bramlex-cli verify-report %1 --key КЛЮЧ.pem; QR-код содержит SHA-256 отчёта")
           .arg(fileName.isEmpty() ? QStringLiteral("ОТЧЁТ.json") : fileName)}};
  page.footer = QStringLiteral("Сертификат составлен %1 программой %2 по отчёту о работе с диском.")
                    .arg(input.issued.toString(QStringLiteral("yyyy-MM-dd HH:mm")), OrUnknown(Text(report, "program")));
  return page;
}

}  // namespace bramlex::certificate
