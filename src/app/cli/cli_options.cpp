#include "app/cli/cli_options.h"

#include <limits>

namespace bramlex::cli {
namespace {

bool ParseDriveNumber(const QString& text, uint32_t& number) {
  if (text.isEmpty() || text.size() > 10) return false;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  const qulonglong value = text.toULongLong();
  if (value > std::numeric_limits<uint32_t>::max()) return false;
  number = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

ParseResult ParseCommandLine(const QStringList& arguments) {
  ParseResult result;
  CliOptions& o = result.options;
  QStringList positional;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--debug")) o.debug = true;
    else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) o.help = true;
    else if (argument == QLatin1String("--quick")) o.quick = true;
    else if (argument == QLatin1String("--verify")) o.verify = true;
    else if (argument == QLatin1String("--yes")) o.yes = true;
    else if (argument == QLatin1String("--accept-terms")) o.acceptTerms = true;
    else if (argument == QLatin1String("--report")) {
      if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
        result.error = QStringLiteral("после --report нужен путь к файлу отчёта");
        return result;
      }
      o.reportPath = arguments[++i];
    }
    else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      result.error = QStringLiteral("неизвестный параметр «%1»").arg(argument);
      return result;
    } else {
      positional << argument;
    }
  }
  if (o.help) return result;
  if (positional.isEmpty()) {
    result.error = QStringLiteral("не указана команда");
    return result;
  }

  const QString command = positional.takeFirst();
  if (command == QLatin1String("list")) o.command = Command::List;
  else if (command == QLatin1String("details")) o.command = Command::Details;
  else if (command == QLatin1String("smart")) o.command = Command::Smart;
  else if (command == QLatin1String("format")) o.command = Command::Format;
  else {
    result.error = QStringLiteral("неизвестная команда «%1»").arg(command);
    return result;
  }

  if (o.command == Command::List) {
    if (!positional.isEmpty()) {
      result.error = QStringLiteral("команда list не принимает аргументов");
      return result;
    }
  } else {
    if (positional.size() != 1) {
      result.error = QStringLiteral("команде %1 нужен ровно один номер диска").arg(command);
      return result;
    }
    if (!ParseDriveNumber(positional.first(), o.driveNumber)) {
      result.error = QStringLiteral("«%1» не является номером диска").arg(positional.first());
      return result;
    }
  }
  if (o.command != Command::Format && (o.quick || o.yes || o.verify || !o.reportPath.isEmpty())) {
    result.error = QStringLiteral("параметры --quick, --verify, --report и --yes относятся только к команде format");
    return result;
  }
  return result;
}

}  // namespace bramlex::cli
