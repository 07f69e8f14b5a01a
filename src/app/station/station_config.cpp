#include "app/station/station_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <algorithm>
#include <limits>

#include "erase/erase_method.h"

namespace bramlex::station {
namespace {

bool YesNo(const QString& value, bool& out) {
  if (value == QLatin1String("yes")) {
    out = true;
    return true;
  }
  if (value == QLatin1String("no")) {
    out = false;
    return true;
  }
  return false;
}

QStringList CommaList(const QString& value) {
  QStringList items;
  for (const QString& item : value.split(QLatin1Char(','))) {
    if (!item.trimmed().isEmpty()) items << item.trimmed();
  }
  return items;
}

QStringList AllEraseMethodKeys() {
  QStringList keys;
  for (const erase::EraseMethod method : erase::kAllMethods) keys << erase::MethodKey(method);
  return keys;
}

QString YesNoText(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// One station key; the reason it is wrong, empty when it was taken.
QString ApplyStationKey(StationConfig& config, const QString& key, const QString& value, const QString& folder) {
  const auto oneOf = [](const QString& choices) { return QStringLiteral("ожидается одно из: ") + choices; };
  if (key == QLatin1String("start")) {
    if (value != QLatin1String("station") && value != QLatin1String("window"))
      return oneOf(QStringLiteral("station, window"));
    config.startStation = value == QLatin1String("station");
  } else if (key == QLatin1String("disks")) {
    if (value == QLatin1String("internal") || value.isEmpty()) {
      config.scope = DiskScope::Internal;
    } else if (value == QLatin1String("all")) {
      config.scope = DiskScope::All;
    } else {
      config.scope = DiskScope::Named;
      config.names = CommaList(value);
    }
  } else if (key == QLatin1String("bus")) {
    config.buses = CommaList(value);
  } else if (key == QLatin1String("min_size") || key == QLatin1String("max_size")) {
    std::optional<int64_t>& bound = key == QLatin1String("min_size") ? config.minBytes : config.maxBytes;
    if (value.isEmpty()) {
      bound.reset();
    } else {
      bound = ParseSize(value);
      if (!bound) return QStringLiteral("ожидается размер: число байт или с единицей K, M, G, T");
    }
  } else if (key == QLatin1String("method")) {
    if (value.isEmpty()) return QStringLiteral("способ не указан");
    // A method no drive knows would fail every disk only once the station runs.
    if (!StationZeroFillMethods().contains(value) && !erase::MethodFromKey(value)) {
      return oneOf((StationZeroFillMethods() + AllEraseMethodKeys()).join(QStringLiteral(", ")));
    }
    config.method = value;
  } else if (key == QLatin1String("verify")) {
    if (value == QLatin1String("default")) {
      config.verify = VerifyChoice::Default;
    } else if (value == QLatin1String("full")) {
      config.verify = VerifyChoice::Full;
    } else if (value == QLatin1String("none")) {
      config.verify = VerifyChoice::None;
    } else {
      return oneOf(QStringLiteral("default, full, none"));
    }
  } else if (key == QLatin1String("auto")) {
    if (!YesNo(value, config.autoStart)) return oneOf(QStringLiteral("yes, no"));
  } else if (key == QLatin1String("resume")) {
    if (!YesNo(value, config.resume)) return oneOf(QStringLiteral("yes, no"));
  } else if (key == QLatin1String("end")) {
    if (value == QLatin1String("wait")) {
      config.end = StationEnd::Wait;
    } else if (value == QLatin1String("poweroff")) {
      config.end = StationEnd::PowerOff;
    } else {
      return oneOf(QStringLiteral("wait, poweroff"));
    }
  } else if (key == QLatin1String("reports")) {
    if (value.isEmpty()) return QStringLiteral("папка не указана");
    config.reportsFolder = QDir::cleanPath(QDir(folder).absoluteFilePath(value));
  } else if (key == QLatin1String("server")) {
    if (!value.isEmpty() && !value.startsWith(QLatin1String("http://")) &&
        !value.startsWith(QLatin1String("https://")) && !value.startsWith(QLatin1String("tftp://"))) {
      return QStringLiteral("ожидается адрес http://, https:// или tftp://");
    }
    // The files' names are put behind the address: it must not carry a query, a fragment or what is not part of one.
    const bool plain = std::all_of(value.begin(), value.end(), [](QChar c) {
      return c.unicode() > 0x20 && c.unicode() < 0x7f && c != QLatin1Char('?') && c != QLatin1Char('#');
    });
    if (!plain) return QStringLiteral("адрес без пробелов, управляющих знаков, не-ASCII, «?» и «#»");
    config.server = value;
  } else if (key == QLatin1String("server_retries")) {
    bool ok = false;
    const int retries = value.toInt(&ok);
    if (!ok || retries < 0 || retries > 100) return QStringLiteral("ожидается число от 0 до 100");
    config.serverRetries = retries;
  } else if (!certificate::SetCertificateField(config.fields, key, value)) {
    return QStringLiteral("неизвестный ключ «%1»").arg(key);
  }
  return QString();
}

}  // namespace

QStringList StationZeroFillMethods() { return {QStringLiteral("best"), erase::kZeroFillKey, QStringLiteral("quick")}; }

StationConfigLines StationConfigValues(const StationConfig& config, const QString& folder) {
  const auto size = [](const std::optional<int64_t>& bytes) { return bytes ? QString::number(*bytes) : QString(); };
  QString disks = QStringLiteral("internal");
  if (config.scope == DiskScope::All) disks = QStringLiteral("all");
  if (config.scope == DiskScope::Named) disks = config.names.join(QStringLiteral(", "));
  const QString verify = config.verify == VerifyChoice::Full   ? QStringLiteral("full")
                         : config.verify == VerifyChoice::None ? QStringLiteral("none")
                                                               : QStringLiteral("default");
  const QString inFolder = QDir(folder).relativeFilePath(config.reportsFolder);
  const QString reports = config.reportsFolder.isEmpty()             ? QStringLiteral("reports")
                          : inFolder.startsWith(QLatin1String("..")) ? config.reportsFolder
                                                                     : inFolder;
  StationConfigLines lines = {
      {QStringLiteral("start"), config.startStation ? QStringLiteral("station") : QStringLiteral("window")},
      {QStringLiteral("disks"), disks},
      {QStringLiteral("bus"), config.buses.join(QStringLiteral(", "))},
      {QStringLiteral("min_size"), size(config.minBytes)},
      {QStringLiteral("max_size"), size(config.maxBytes)},
      {QStringLiteral("method"), config.method},
      {QStringLiteral("verify"), verify},
      {QStringLiteral("auto"), YesNoText(config.autoStart)},
      {QStringLiteral("end"), config.end == StationEnd::PowerOff ? QStringLiteral("poweroff") : QStringLiteral("wait")},
      {QStringLiteral("reports"), reports},
      {QStringLiteral("resume"), YesNoText(config.resume)},
      {QStringLiteral("server"), config.server},
      {QStringLiteral("server_retries"), QString::number(config.serverRetries)},
  };
  for (const QString& key : certificate::CertificateFieldKeys()) {
    lines.emplace_back(key, certificate::CertificateField(config.fields, key));
  }
  return lines;
}

QString StationConfigText(const StationConfigLines& lines) {
  QString text = QStringLiteral("# Настройка станции стирания Bramlex: bramlex-cli station --config ФАЙЛ\n");
  for (const auto& [key, value] : lines) text += key + QStringLiteral(" = ") + value + QLatin1Char('\n');
  return text;
}

QString SaveStationConfig(const QString& path, const QString& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return path + QStringLiteral(": не открывается для записи: ") + file.errorString();
  const QByteArray bytes = text.toUtf8();
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    return path + QStringLiteral(": не записан: ") + file.errorString();
  }
  return QString();
}

std::optional<int64_t> ParseSize(const QString& text) {
  QString digits = text.trimmed().toUpper();
  int64_t unit = 1;
  if (!digits.isEmpty() && !digits.back().isDigit()) {
    switch (digits.back().toLatin1()) {
      case 'K': unit = 1000; break;
      case 'M': unit = 1000 * 1000; break;
      case 'G': unit = 1000LL * 1000 * 1000; break;
      case 'T': unit = 1000LL * 1000 * 1000 * 1000; break;
      default: return std::nullopt;
    }
    digits.chop(1);
  }
  bool ok = false;
  const qlonglong count = digits.trimmed().toLongLong(&ok);
  if (!ok || count < 0 || count > std::numeric_limits<int64_t>::max() / unit) return std::nullopt;
  return static_cast<int64_t>(count) * unit;
}

LoadedStationConfig ParseStationConfig(const QString& text, const QString& folder) {
  LoadedStationConfig loaded;
  loaded.config.reportsFolder = QDir::cleanPath(QDir(folder).absoluteFilePath(QStringLiteral("reports")));
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QString where = QStringLiteral("строка %1: ").arg(i + 1);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
      loaded.errors << where + QStringLiteral("нет знака «=»");
      continue;
    }
    const QString key = line.left(equals).trimmed();
    const QString problem = ApplyStationKey(loaded.config, key, line.mid(equals + 1).trimmed(), folder);
    if (!problem.isEmpty()) loaded.errors << where + key + QStringLiteral(": ") + problem;
  }
  return loaded;
}

LoadedStationConfig LoadStationConfig(const QString& path) {
  QFile file(path);
  const QString folder = QFileInfo(path).absolutePath();
  if (!file.open(QIODevice::ReadOnly)) {
    LoadedStationConfig loaded;
    loaded.errors << path + QStringLiteral(": не открывается: ") + file.errorString();
    return loaded;
  }
  auto decode = QStringDecoder(QStringDecoder::Utf8);
  const QString text = decode(file.read(1024 * 1024));
  if (decode.hasError()) {
    LoadedStationConfig loaded;
    loaded.errors << path + QStringLiteral(": не текст в UTF-8");
    return loaded;
  }
  return ParseStationConfig(text, folder);
}

}  // namespace bramlex::station
