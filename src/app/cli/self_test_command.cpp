#include "app/cli/self_test_command.h"

#include <QJsonObject>

#include "app/cli/cli_texts.h"
#include "app/cli/interrupt.h"
#include "app/cli/json_output.h"
#include "drive_report/self_test_report.h"

namespace bramlex::cli {
namespace {

report::SelfTestKind KindOf(const QString& word) {
  if (word == QLatin1String("short")) return report::SelfTestKind::Short;
  if (word == QLatin1String("long")) return report::SelfTestKind::Extended;
  if (word == QLatin1String("conveyance")) return report::SelfTestKind::Conveyance;
  return report::SelfTestKind::Abort;
}

QJsonValue EntryJson(const std::optional<report::SelfTestEntry>& entry) {
  if (!entry) return {};
  return QJsonObject{{QStringLiteral("type"), entry->typeKey},
                     {QStringLiteral("status"), entry->statusKey},
                     {QStringLiteral("failed"), entry->failed},
                     {QStringLiteral("power_on_hours"), static_cast<qint64>(entry->powerOnHours)},
                     {QStringLiteral("failing_lba"),
                      entry->failingLba ? QJsonValue(static_cast<qint64>(*entry->failingLba)) : QJsonValue()}};
}

QJsonValue ProgressJson(const report::SelfTestProgress& progress) {
  if (!progress.known) return {};
  return QJsonObject{
      {QStringLiteral("running"), progress.running},
      {QStringLiteral("percent_done"), progress.running ? QJsonValue(progress.percentDone) : QJsonValue()},
      {QStringLiteral("newest"), EntryJson(progress.newest)}};
}

bool CompletedWell(const report::SelfTestProgress& progress) {
  return progress.known && !progress.running && progress.newest &&
         progress.newest->statusKey == QLatin1String("completed");
}

}  // namespace

int RunSelfTest(discovery::Session& session, const CliOptions& options, Console& console,
                const std::function<void()>& pause, const std::function<bool()>& interrupted) {
  const report::SelfTestKind kind = KindOf(options.selfTest);
  const report::SelfTestCommandResult command = report::RunSelfTestCommand(session, kind);
  QJsonObject json{{QStringLiteral("command"), options.selfTest}, {QStringLiteral("accepted"), command.accepted}};
  if (!options.json) console.Out(command.message);

  int code = command.accepted ? kExitDone : kExitFailed;
  std::optional<report::SelfTestProgress> progress;
  if (command.accepted && options.wait && kind != report::SelfTestKind::Abort) {
    QString last;
    for (;;) {
      progress = report::ReadSelfTestProgress(session);
      if (!progress->known || !progress->running) break;
      const QString text = progress->Text();
      if (!options.json && text != last) console.Err(text);
      last = text;
      if (interrupted()) break;
      pause();
    }
    if (progress->running) {
      if (!options.json) console.Out(QStringLiteral("Ожидание прервано; самопроверка продолжается на накопителе."));
      code = SignalExitCode(InterruptSignal());
    } else {
      if (!options.json) console.Out(progress->Text());
      code = CompletedWell(*progress) ? kExitDone : kExitFailed;
    }
  }
  if (options.json) {
    json.insert(QStringLiteral("progress"), progress ? ProgressJson(*progress) : QJsonValue());
    console.OutText(QString::fromUtf8(SelfTestJson(session.Selected(), json)));
  }
  return code;
}

}  // namespace bramlex::cli
