#include "app/cli/self_test_command.h"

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

Json ProgressJson(const report::SelfTestProgress& progress) {
  if (!progress.known) return nullptr;
  return {{"running", progress.running},
          {"percent_done", progress.running ? Json(progress.percentDone) : Json(nullptr)},
          {"newest", progress.newest ? report::SelfTestEntryJson(*progress.newest) : Json(nullptr)}};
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
  Json json{{"command", options.selfTest}, {"accepted", command.accepted}};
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
    json["progress"] = progress ? ProgressJson(*progress) : Json(nullptr);
    console.OutText(QString::fromUtf8(SelfTestJson(session.Selected(), json)));
  }
  return code;
}

}  // namespace bramlex::cli
