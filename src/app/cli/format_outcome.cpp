#include "app/cli/format_outcome.h"

#include "app/cli/cli_texts.h"
#include "format/format_preparation.h"

namespace bramlex::cli {

FormatOutcome ClassifyFormatLog(const QStringList& lines) {
  // Only the engine's own lines count: they follow "Форматирование... ",
  // after the header that names the device (whose model text is the device's).
  bool engineStarted = false;
  bool blockFailed = false;
  for (const QString& line : lines) {
    if (line.endsWith(format::kCancelledBeforeWriting)) return FormatOutcome::Cancelled;
    if (!engineStarted) {
      engineStarted = line.endsWith(QStringLiteral("   Форматирование... "));
      continue;
    }
    if (line.contains(QStringLiteral("Операция отменена со смещением "))) return FormatOutcome::Cancelled;
    if (line.contains(QStringLiteral("Операция прекращена со смещением "))) return FormatOutcome::Aborted;
    if (line.contains(QStringLiteral("Ошибка форматирования со смещением ")) ||
        line.contains(QStringLiteral("Ошибка поиска со смещением "))) {
      blockFailed = true;
    }
    if (line.contains(QStringLiteral("Низкоуровневое форматирование завершено."))) {
      return blockFailed ? FormatOutcome::CompletedWithErrors : FormatOutcome::Completed;
    }
  }
  return FormatOutcome::NotRun;
}

int ExitCodeOf(FormatOutcome outcome) {
  switch (outcome) {
    case FormatOutcome::Completed:
      return kExitDone;
    case FormatOutcome::Cancelled:
      return kExitCancelled;
    case FormatOutcome::CompletedWithErrors:
    case FormatOutcome::Aborted:
    case FormatOutcome::NotRun:
      return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace bramlex::cli
