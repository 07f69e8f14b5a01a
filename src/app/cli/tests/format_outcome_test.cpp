#include "app/cli/format_outcome.h"

#include <gtest/gtest.h>

#include "app/cli/cli_texts.h"

namespace bramlex::cli {
namespace {

const QString kStamp = QStringLiteral("14.12.2013 13:52:07   ");

QStringList Log(const QStringList& texts) {
  QStringList lines;
  for (const QString& text : texts) lines << kStamp + text;
  return lines;
}

const QString kHeader = QStringLiteral("Низкоуровневое формат.: [0]  Низкоуровневое форматирование завершено.");

TEST(FormatOutcome, ReadsTheEndOfTheRunFromTheEnginesLines) {
  struct Case {
    QStringList texts;
    FormatOutcome outcome;
    int exitCode;
  };
  const Case cases[] = {
      {{kHeader, "Блокирование устройства... ", "Форматирование... ", "Средняя скорость: 12,5 Mб/с",
        "Низкоуровневое форматирование завершено.", "", "Запомнить для создания новых разделов."},
       FormatOutcome::Completed, kExitDone},
      {{"Форматирование... ", "Ошибка форматирования со смещением 65,536:   1117 - Ошибка Ввода/Вывода устройства",
        "Средняя скорость: 1,0 Mб/с", "Низкоуровневое форматирование завершено."},
       FormatOutcome::CompletedWithErrors, kExitFailed},
      {{"Форматирование... ", "Ошибка поиска со смещением 0", "Низкоуровневое форматирование завершено."},
       FormatOutcome::CompletedWithErrors, kExitFailed},
      {{"Форматирование... ", "Средняя скорость: 1,0 Mб/с", "Операция отменена со смещением 131,072    LBA 256"},
       FormatOutcome::Cancelled, kExitCancelled},
      {{"Форматирование... ", "Ошибка форматирования со смещением 0:   55 - Носитель был отключен",
        "Устройство было отключено, прерывание...", "Операция прекращена со смещением 0    LBA 0"},
       FormatOutcome::Aborted, kExitFailed},
      // The header names the device; a model text never counts as the run's end.
      {{kHeader, "Блокирование устройства... ",
        "Невозможно заблокировать устройство. Убедитесь, что у Вас нет открытых файлов на этом устройстве и "
        "повторите попытку."},
       FormatOutcome::NotRun, kExitFailed},
      {{}, FormatOutcome::NotRun, kExitFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.join(" | ").toStdString());
    const FormatOutcome outcome = ClassifyFormatLog(Log(c.texts));
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ExitCodeOf(outcome), c.exitCode);
  }
}

}  // namespace
}  // namespace bramlex::cli
