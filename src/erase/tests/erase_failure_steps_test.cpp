// A drive erase that fails at each step of its commands: what the program sends
// afterwards, how the run ends, and what the report says of the ATA password
// against what the drive really keeps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "common/json_document.h"
#include "erase/erase_run.h"
#include "erase/testing/erase_machine.h"
#include "erase/testing/erasing_requests.h"
#include "erase/testing/recording_erase_view.h"
#include "platform/ata_command48.h"
#include "platform/ata_commands.h"
#include "platform/erase_structs.h"
#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"

namespace bramlex::erase {
namespace {

using testing::AtaDriveJson;
using testing::CountErasingRequests;
using testing::EraseMachine;
using ::testing::HasSubstr;
using testing::NvmeDriveJson;
using testing::RecordingEraseView;
using testing::ScsiDriveJson;
using testing::SimClock;

// The ATA SECURITY commands the run sent, in order.
std::vector<std::string> SecurityCommandsSent(const platform::sim::SimMachine& machine) {
  std::vector<std::string> sent;
  for (const auto& r : machine.RequestsWithCode(platform::IOCTL_ATA_PASS_THROUGH)) {
    const auto head = platform::ReadLayout<platform::ATA_PASS_THROUGH_EX>(r.input);
    switch (platform::FromTaskFiles(head.PreviousTaskFile, head.CurrentTaskFile).command) {
      case platform::kAtaCommandSecuritySetPassword: sent.emplace_back("SET PASSWORD"); break;
      case platform::kAtaCommandSecurityErasePrepare: sent.emplace_back("ERASE PREPARE"); break;
      case platform::kAtaCommandSecurityEraseUnit: sent.emplace_back("ERASE UNIT"); break;
      case platform::kAtaCommandSecurityDisablePassword: sent.emplace_back("DISABLE PASSWORD"); break;
      default: break;
    }
  }
  return sent;
}

struct Ran {
  EraseResult result;
  Json report;
  std::string log;
};

Ran RunErase(EraseMachine& m, EraseMethod method) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.json"));
  RecordingEraseView view;
  SimClock clock(*m.machine);
  Ran ran;
  ran.result = RunDriveErase(*m.session, view, clock, QStringLiteral("SIM ERASE"), EraseRequest{method, 100, false},
                             format::ReportTarget::JsonFileAt(path));
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) ran.report = ParseJson(file.readAll());
  ran.log = m.log.view.format.join(QLatin1Char('\n')).toStdString();
  return ran;
}

// SECURITY ERASE failing at each of its steps: the temporary password never stays unnamed, and the report says of
// it what the drive keeps.
TEST(EraseFailureSteps, SecurityEraseCleansUpAfterEveryStep) {
  struct Case {
    const char* keys;  // of "security"
    std::vector<std::string> sent;
    EraseOutcome outcome;
    const char* passwordState;  // the report's ata_password.state
    bool driveKeepsPassword;
  };
  const std::vector<std::string> all{"SET PASSWORD", "ERASE PREPARE", "ERASE UNIT", "DISABLE PASSWORD"};
  const std::vector<Case> cases{
      {"", {"SET PASSWORD", "ERASE PREPARE", "ERASE UNIT"}, EraseOutcome::Completed, "cleared", false},
      {R"("failStep": "set-password-aborted")", {"SET PASSWORD"}, EraseOutcome::Failed, "never_set", false},
      {R"("failStep": "set-password-timeout")",
       {"SET PASSWORD", "DISABLE PASSWORD"},
       EraseOutcome::Failed,
       "cleared",
       false},
      {R"("failStep": "erase-prepare-aborted")",
       {"SET PASSWORD", "ERASE PREPARE", "DISABLE PASSWORD"},
       EraseOutcome::Failed,
       "cleared",
       false},
      {R"("failStep": "erase-unit-aborted")", all, EraseOutcome::Failed, "cleared", false},
      {R"("failStep": "erase-unit-timeout")", all, EraseOutcome::Failed, "cleared", false},
      {R"("failStep": "erase-unit-aborted", "disablePasswordFails": true)", all, EraseOutcome::Failed, "left_set",
       true},
      {R"("failStep": "set-password-timeout", "disablePasswordFails": true)",
       {"SET PASSWORD", "DISABLE PASSWORD"},
       EraseOutcome::Failed,
       "left_set",
       true},
      // Once IDENTIFY cannot be read the program cannot see the password gone: it names it.
      {R"("failStep": "identify-after-erase")", all, EraseOutcome::Failed, "left_set", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EraseMachine m(AtaDriveJson(std::string(R"("security": {)") + c.keys + "}"));
    const Ran ran = RunErase(m, EraseMethod::AtaSecurityErase);
    SCOPED_TRACE(ran.log);
    EXPECT_EQ(SecurityCommandsSent(*m.machine), c.sent);
    EXPECT_EQ(ran.result.outcome, c.outcome) << ran.result.endReason.toStdString();
    ASSERT_TRUE(ran.report.contains("ata_password")) << ran.report.dump();
    const Json& password = ran.report.at("ata_password");
    EXPECT_EQ(password.at("state").get<QString>().toStdString(), c.passwordState);
    const std::optional<QByteArray> held = m.drive().userPassword();
    EXPECT_EQ(held.has_value(), c.driveKeepsPassword);
    if (std::string(c.passwordState) == "left_set") {
      // The password named is the one the drive holds, also where the drive has it no more.
      const std::string named = password.at("password").get<QString>().toStdString();
      EXPECT_THAT(named, HasSubstr("Bramlex-"));
      EXPECT_THAT(ran.log, HasSubstr("остался пароль пользователя «" + named + "»"));
      if (held) {
        EXPECT_EQ(held->left(static_cast<int>(named.size())).toStdString(), named);
      }
    }
  }
}

// A sanitize refused at its start, whose status cannot be read, or that fails at its end: one start, nothing sent
// after it, and the run ends in the words of what happened.
TEST(EraseFailureSteps, SanitizeStopsAtEveryStep) {
  struct Case {
    const char* name;
    std::string drive;
    EraseMethod method;
    EraseOutcome outcome;
    const char* reason;
  };
  const auto nvme = [](const char* step) {
    return NvmeDriveJson(std::string(R"("sanitize": {"methods": ["block"], "failStep": ")") + step + "\"}");
  };
  const auto ata = [](const char* step) {
    return AtaDriveJson(std::string(R"("sanitize": {"methods": ["block"], "failStep": ")") + step + "\"}");
  };
  const auto scsi = [](const char* step) {
    return ScsiDriveJson(std::string(R"("sanitize": {"methods": ["block"], "failStep": ")") + step + "\"}");
  };
  const std::vector<Case> cases{
      {"NvmeStart", nvme("start"), EraseMethod::NvmeSanitizeBlock, EraseOutcome::Failed, "Команда не дошла"},
      {"NvmeStatus", nvme("status"), EraseMethod::NvmeSanitizeBlock, EraseOutcome::Unfinished, "перестал отвечать"},
      {"NvmeExit", nvme("exit"), EraseMethod::NvmeSanitizeBlock, EraseOutcome::Failed, "очистка не удалась"},
      {"AtaStart", ata("start"), EraseMethod::AtaSanitizeBlock, EraseOutcome::Failed, "отклонил команду"},
      {"AtaStatus", ata("status"), EraseMethod::AtaSanitizeBlock, EraseOutcome::Unfinished, "перестал отвечать"},
      {"AtaExit", ata("exit"), EraseMethod::AtaSanitizeBlock, EraseOutcome::Failed, "очистка не удалась"},
      {"ScsiStart", scsi("start"), EraseMethod::ScsiSanitizeBlock, EraseOutcome::Failed, "отклонил команду"},
      {"ScsiStatus", scsi("status"), EraseMethod::ScsiSanitizeBlock, EraseOutcome::Unfinished, "перестал отвечать"},
      {"ScsiExit", scsi("exit"), EraseMethod::ScsiSanitizeBlock, EraseOutcome::Failed, "очистка не удалась"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EraseMachine m(c.drive);
    const Ran ran = RunErase(m, c.method);
    SCOPED_TRACE(ran.log);
    EXPECT_EQ(CountErasingRequests(*m.machine).erases, 1);
    EXPECT_EQ(ran.result.outcome, c.outcome);
    EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr(c.reason));
    EXPECT_EQ(ran.report.at("outcome").get<QString>(), EraseOutcomeKey(c.outcome));
    EXPECT_FALSE(ran.report.contains("ata_password") && !ran.report.at("ata_password").is_null());
  }
}

}  // namespace
}  // namespace bramlex::erase
