// Whole drive erases on simulated drives: every method through to its proof,
// every refusal before anything is sent, every failure in the drive's terms,
// and the ATA password never left behind unnamed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

#include "common/sanitization_table.h"
#include "erase/erase_report.h"
#include "erase/erase_run.h"
#include "erase/full_read_back.h"
#include "erase/testing/erase_machine.h"
#include "erase/testing/erasing_requests.h"
#include "erase/testing/recording_erase_view.h"
#include "format/run_report.h"
#include "platform/ata_command48.h"
#include "platform/erase_structs.h"
#include "platform/nvme_erase_protocol.h"
#include "platform/sim/sim_nvme_drive.h"

namespace bramlex::erase {
namespace {

using testing::AtaDriveJson;
using testing::CountErasingRequests;
using testing::EraseMachine;
using ::testing::HasSubstr;
using testing::NvmeDriveJson;
using testing::RecordingEraseView;
using testing::SimClock;

const std::string kNvmeAll =
    R"("sanitize": {"methods": ["crypto", "block", "overwrite"], "formatSecureErase": ["user-data", "crypto"],
                    "percentPerSecond": 7)";
const std::string kAtaAll = R"("sanitize": {"methods": ["crypto", "block", "overwrite"], "percentPerSecond": 7)";
const std::string kSecurity = R"("security": {"enhanced": true, "eraseMinutes": 4)";

// Writes a sector of text at each MiB so that the disk holds data before the erase.
void FillWithData(EraseMachine& m) {
  QByteArray sector(512, 0);
  for (int64_t at = 0; at < testing::kDriveBytes; at += 1 << 20) {
    for (int i = 0; i < 512; ++i) sector[i] = static_cast<char>('a' + (at / 512 + i) % 26);
    m.drive().content.Write(at, reinterpret_cast<const uint8_t*>(sector.constData()), 512);
  }
}

struct Ran {
  EraseResult result;
  QStringList log;
};

Ran RunErase(EraseMachine& m, RecordingEraseView& view, std::optional<EraseMethod> method, int sample = 200,
             const format::ReportTarget& report = format::ReportTarget::Nowhere(), bool fullReadBack = false) {
  SimClock clock(*m.machine);
  EraseRequest request{method, sample, fullReadBack};
  Ran ran{RunDriveErase(*m.session, view, clock, QStringLiteral("SIM ERASE"), request, report), {}};
  ran.log = m.log.view.format;
  return ran;
}

std::string Joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); }

struct MethodCase {
  EraseMethod method;
  bool nvme;
};

class EveryMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(EveryMethod, ErasesProvesAndReports) {
  const MethodCase c = GetParam();
  EraseMachine m(c.nvme ? NvmeDriveJson(kNvmeAll + "}") : AtaDriveJson(kAtaAll + "}, " + kSecurity + "}"));
  FillWithData(m);
  RecordingEraseView view;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.json"));
  const Ran ran = RunErase(m, view, c.method, 200, format::ReportTarget::JsonFileAt(path));
  SCOPED_TRACE(Joined(ran.log));
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Completed) << ran.result.endReason.toStdString();
  ASSERT_TRUE(ran.result.proof.has_value());
  EXPECT_TRUE(ran.result.proof->Passed());
  EXPECT_GT(ran.result.proof->sectorsChecked, 200 + 2 * 2048 - 10);
  EXPECT_TRUE(ran.result.sawInProgress);
  ASSERT_EQ(view.confirmations.size(), 1u);
  EXPECT_THAT(view.confirmations[0].text.toStdString(), HasSubstr(MethodKey(c.method).toStdString()));
  EXPECT_THAT(view.confirmations[0].text.toStdString(), HasSubstr("нельзя остановить"));
  EXPECT_THAT(view.confirmations[0].text.toStdString(), HasSubstr("Не отключайте питание"));
  EXPECT_EQ(view.running, (std::vector<bool>{true, false}));
  // Claimed for the run, and given back at its end.
  EXPECT_FALSE(m.machine->RequestsWithCode(platform::FSCTL_LOCK_VOLUME).empty());
  EXPECT_EQ(m.drive().claimedBy, platform::kInvalidHandle);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json report = ParseJson(file.readAll());
  EXPECT_EQ(report.at("method").get<QString>(), MethodKey(c.method));
  // The category of the one table, with its basis, in the report and the confirmation.
  const std::optional<SanitizationBasis> basis = SanitizationOf(MethodKey(c.method));
  ASSERT_TRUE(basis);
  EXPECT_EQ(report.at("sanitization").get<QString>(), SanitizationKey(basis->category));
  EXPECT_EQ(report.at("sanitization_basis").at("source").get<QString>(), basis->source);
  EXPECT_THAT(view.confirmations[0].text.toStdString(), HasSubstr(SanitizationLine(*basis).toStdString()));
  EXPECT_EQ(report.at("outcome").get<QString>(), "completed");
  EXPECT_EQ(report.at("verification").at("method").get<QString>(), ProofKey(ProofOf(c.method)));
  EXPECT_TRUE(report.at("verification").at("passed").get<bool>());
  EXPECT_TRUE(report.at("drive_before").is_object());
  EXPECT_TRUE(report.at("drive_after").is_object());
  // The progress over time of the methods whose drive reports it, ending at 100 %.
  const bool reportsProgress =
      FamilyOf(c.method) == MethodFamily::NvmeSanitize || FamilyOf(c.method) == MethodFamily::AtaSanitize;
  const Json& profile = report.at("progress_profile");
  EXPECT_EQ(profile.size(), ran.result.driveProgress.Points().size());
  EXPECT_EQ(profile.empty(), !reportsProgress);
  if (reportsProgress && !profile.empty()) {
    EXPECT_EQ(profile.back().at("percent").get<double>(), 100.0);
  }
  if (FamilyOf(c.method) == MethodFamily::AtaSecurity) {
    EXPECT_EQ(report.at("ata_password").at("state").get<QString>(), "cleared");
    EXPECT_EQ(ran.result.password, PasswordState::Cleared);
  } else {
    EXPECT_TRUE(report.at("ata_password").is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod,
                         ::testing::Values(MethodCase{EraseMethod::NvmeSanitizeCrypto, true},
                                           MethodCase{EraseMethod::NvmeSanitizeBlock, true},
                                           MethodCase{EraseMethod::NvmeSanitizeOverwrite, true},
                                           MethodCase{EraseMethod::NvmeFormatCrypto, true},
                                           MethodCase{EraseMethod::NvmeFormatUserData, true},
                                           MethodCase{EraseMethod::AtaSanitizeCrypto, false},
                                           MethodCase{EraseMethod::AtaSanitizeBlock, false},
                                           MethodCase{EraseMethod::AtaSanitizeOverwrite, false},
                                           MethodCase{EraseMethod::AtaSecurityEraseEnhanced, false},
                                           MethodCase{EraseMethod::AtaSecurityErase, false}),
                         [](const auto& p) {
                           QString name = MethodKey(p.param.method);
                           return name.remove(QLatin1Char('-')).toStdString();
                         });

Json ReportAt(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "no report at " << path.toStdString();
  return ParseJson(file.readAll());
}

// The methods that leave zeros (qemu's namespace says deallocated blocks read as zeros).
class FullReadBack : public ::testing::TestWithParam<MethodCase> {};

TEST_P(FullReadBack, EverySectorIsReadBackAndReported) {
  const MethodCase c = GetParam();
  EraseMachine m(c.nvme ? NvmeDriveJson(kNvmeAll + "}") : AtaDriveJson(kAtaAll + "}, " + kSecurity + "}"));
  FillWithData(m);
  RecordingEraseView view;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.json"));
  const Ran ran = RunErase(m, view, c.method, 200, format::ReportTarget::JsonFileAt(path), true);
  SCOPED_TRACE(Joined(ran.log));
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Completed) << ran.result.endReason.toStdString();
  ASSERT_TRUE(ran.result.fullReadBack.has_value());
  EXPECT_TRUE(ran.result.fullReadBack->Clean());
  EXPECT_EQ(ran.result.fullReadBack->sectorsChecked, testing::kDriveBytes / 512);
  EXPECT_THAT(view.confirmations.at(0).text.toStdString(), HasSubstr("прочитает все секторы"));
  const bool shownToTheEnd = std::any_of(view.progress.begin(), view.progress.end(), [](const EraseProgress& p) {
    return p.phase == kFullReadBackPhase && p.percent == 100.0;
  });
  EXPECT_TRUE(shownToTheEnd);
  const Json full = ReportAt(path).at("full_read_back");
  EXPECT_EQ(full.at("expected").get<QString>(), "zeros");
  EXPECT_EQ(full.at("sectors_checked").get<int64_t>(), testing::kDriveBytes / 512);
  EXPECT_EQ(full.at("sectors_failed").get<int64_t>(), 0);
  EXPECT_TRUE(full.at("first_failed_lba").is_null());
  EXPECT_TRUE(full.at("passed").get<bool>());
}

INSTANTIATE_TEST_SUITE_P(ZeroMethods, FullReadBack,
                         ::testing::Values(MethodCase{EraseMethod::NvmeSanitizeOverwrite, true},
                                           MethodCase{EraseMethod::NvmeSanitizeBlock, true},
                                           MethodCase{EraseMethod::NvmeFormatUserData, true},
                                           MethodCase{EraseMethod::AtaSanitizeOverwrite, false},
                                           MethodCase{EraseMethod::AtaSecurityErase, false}),
                         [](const auto& p) {
                           QString name = MethodKey(p.param.method);
                           return name.remove(QLatin1Char('-')).toStdString();
                         });

TEST(DriveErase, FullReadBackIsRefusedWhereTheResultIsUnknown) {
  struct Case {
    EraseMethod method;
    bool nvme;
    const char* reason;
  };
  for (const Case& c : {Case{EraseMethod::NvmeSanitizeCrypto, true, "ключа шифрования"},
                        Case{EraseMethod::NvmeFormatCrypto, true, "ключа шифрования"},
                        Case{EraseMethod::AtaSanitizeCrypto, false, "ключа шифрования"},
                        Case{EraseMethod::AtaSecurityEraseEnhanced, false, "шаблон изготовителя"},
                        Case{EraseMethod::AtaSanitizeBlock, false, "решает изготовитель"}}) {
    SCOPED_TRACE(MethodKey(c.method).toStdString());
    EraseMachine m(c.nvme ? NvmeDriveJson(kNvmeAll + "}") : AtaDriveJson(kAtaAll + "}, " + kSecurity + "}"));
    RecordingEraseView view;
    const Ran ran = RunErase(m, view, c.method, 200, format::ReportTarget::Nowhere(), true);
    EXPECT_EQ(ran.result.outcome, EraseOutcome::Refused);
    EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("Полная проверка после стирания недоступна"));
    EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr(c.reason));
    EXPECT_TRUE(view.confirmations.empty());
    EXPECT_EQ(CountErasingRequests(*m.machine).All(), 0);
  }
}

// The drive reports success and the sample reads as zeros, but one sector between the sampled ones kept its data.
TEST(DriveErase, FullReadBackFindsTheDataTheSampleMissed) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"));
  FillWithData(m);
  platform::sim::SimDrive* drive = &m.drive();
  auto inner = drive->handler;
  drive->handler = [inner, drive](const platform::sim::IoctlRequest& r) {
    auto reply = inner(r);
    if (r.code == platform::IOCTL_STORAGE_PROTOCOL_COMMAND) {
      const QByteArray kept(512, 'x');
      drive->content.Write(int64_t{50000} * 512, reinterpret_cast<const uint8_t*>(kept.constData()), 512);
    }
    return reply;
  };
  RecordingEraseView view;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.json"));
  const Ran ran = RunErase(m, view, EraseMethod::NvmeFormatUserData, 200, format::ReportTarget::JsonFileAt(path), true);
  ASSERT_TRUE(ran.result.proof.has_value());
  EXPECT_TRUE(ran.result.proof->Passed());
  EXPECT_EQ(ran.result.outcome, EraseOutcome::VerificationFailed);
  ASSERT_TRUE(ran.result.fullReadBack.has_value());
  EXPECT_EQ(ran.result.fullReadBack->nonzeroSectors, 1);
  EXPECT_EQ(ran.result.fullReadBack->firstNonzeroLba, 50000);
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("Полная проверка не подтвердила стирание"));
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("LBA 50000"));
  const Json report = ReportAt(path);
  EXPECT_EQ(report.at("outcome").get<QString>(), "verification_failed");
  EXPECT_EQ(report.at("full_read_back").at("first_failed_lba").get<int64_t>(), 50000);
  EXPECT_FALSE(report.at("full_read_back").at("passed").get<bool>());
  const QString text = EraseReportText(format::ReportedDeviceOf(m.session->Selected()), ran.result);
  EXPECT_THAT(text.toStdString(), HasSubstr("Полная проверка (нули): проверено 131072 секторов, не содержат нули 1 "
                                            "(первый — LBA 50000)"));
}

TEST(DriveErase, SanitizeProgressIsShownAsTheDriveReportsIt) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"));
  RecordingEraseView view;
  const Ran ran = RunErase(m, view, EraseMethod::NvmeSanitizeBlock);
  ASSERT_EQ(ran.result.outcome, EraseOutcome::Completed);
  // 7 % a second, asked once a second: 0, 7, 14 ... 98, then the end.
  std::vector<int> percents;
  for (const EraseProgress& p : view.progress) {
    if (p.percent && p.phase == QStringLiteral("Стирание накопителем…"))
      percents.push_back(static_cast<int>(std::lround(*p.percent)));
  }
  ASSERT_GE(percents.size(), 15u);
  EXPECT_EQ(percents[0], 0);
  EXPECT_EQ(percents[1], 7);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(m.machine->sleeps.size(), 15u);
  // The same reports over time, for the graph: handed to the view as they come and kept in the result.
  ASSERT_EQ(view.driveProgress.size(), 16u);
  EXPECT_EQ(view.driveProgress, ran.result.driveProgress.Points());
  for (std::size_t i = 0; i + 1 < view.driveProgress.size(); ++i) {
    EXPECT_NEAR(view.driveProgress[i].percent, 7.0 * static_cast<double>(i), 0.01) << i;
    EXPECT_NEAR(view.driveProgress[i].seconds, static_cast<double>(i), 0.01) << i;
  }
  EXPECT_EQ(view.driveProgress.back().percent, 100.0);
  EXPECT_EQ(view.noDriveProgress, 0);
}

// SECURITY ERASE and Format NVM report nothing until they end: no point is made up, the view is told so.
TEST(DriveErase, CommandsWithoutProgressGiveNoPointsAndSaySo) {
  struct Case {
    EraseMethod method;
    bool nvme;
  };
  for (const Case c : {Case{EraseMethod::AtaSecurityErase, false}, Case{EraseMethod::NvmeFormatUserData, true}}) {
    SCOPED_TRACE(MethodKey(c.method).toStdString());
    EraseMachine m(c.nvme ? NvmeDriveJson(kNvmeAll + "}") : AtaDriveJson(kAtaAll + "}, " + kSecurity + "}"));
    RecordingEraseView view;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.json"));
    const Ran ran = RunErase(m, view, c.method, 200, format::ReportTarget::JsonFileAt(path));
    EXPECT_EQ(ran.result.outcome, EraseOutcome::Completed) << ran.result.endReason.toStdString();
    EXPECT_EQ(view.noDriveProgress, 1);
    EXPECT_TRUE(view.driveProgress.empty());
    EXPECT_TRUE(ran.result.driveProgress.Empty());
    EXPECT_EQ(ReportAt(path).at("progress_profile"), Json::array());
  }
}

TEST(DriveErase, BestIsTheStrongestAvailable) {
  EraseMachine m(AtaDriveJson(R"("sanitize": {"methods": ["overwrite"]}, )" + kSecurity + "}"));
  RecordingEraseView view;
  const Ran ran = RunErase(m, view, std::nullopt);
  EXPECT_EQ(ran.result.method, EraseMethod::AtaSanitizeOverwrite);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Completed);
}

struct RefusalCase {
  const char* name;
  std::string drive;
  std::optional<EraseMethod> method;
  const char* reason;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NothingIsSentAndTheReasonIsGiven) {
  const RefusalCase& c = GetParam();
  EraseMachine m(c.drive);
  RecordingEraseView view;
  const Ran ran = RunErase(m, view, c.method);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Refused);
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr(c.reason));
  EXPECT_TRUE(view.confirmations.empty());
  EXPECT_EQ(CountErasingRequests(*m.machine).All(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, Refusals,
    ::testing::Values(
        RefusalCase{"SecurityFrozen", AtaDriveJson(R"("security": {"frozen": true})"), EraseMethod::AtaSecurityErase,
                    "SECURITY FROZEN"},
        RefusalCase{"SanitizeFrozen", AtaDriveJson(R"("sanitize": {"methods": ["block"], "frozen": true})"),
                    EraseMethod::AtaSanitizeBlock, "SANITIZE FREEZE LOCK"},
        RefusalCase{"Locked", AtaDriveJson(R"("security": {"enabled": true, "locked": true})"),
                    EraseMethod::AtaSecurityErase, "SECURITY LOCKED"},
        RefusalCase{"PasswordSet", AtaDriveJson(R"("security": {"enabled": true})"), EraseMethod::AtaSecurityErase,
                    "уже установлен пароль"},
        RefusalCase{"Bridge", AtaDriveJson(R"("security": {})", R"("passThroughRefused": true, "busType": 7)"),
                    EraseMethod::AtaSecurityErase, "подключите накопитель напрямую"},
        RefusalCase{"OtherNamespace",
                    NvmeDriveJson(R"("sanitize": {"methods": ["crypto"], "activeNamespaces": [1, 2]})"),
                    EraseMethod::NvmeSanitizeCrypto, "(1, 2)"},
        RefusalCase{"Unsupported", NvmeDriveJson(""), EraseMethod::NvmeSanitizeCrypto, "не поддерживает"},
        RefusalCase{"OtherProtocol", NvmeDriveJson(""), EraseMethod::AtaSecurityErase,
                    "не подходит этому накопителю; этот накопитель предлагает: nvme-format-user-data"},
        RefusalCase{"NothingOffered", AtaDriveJson(""), std::nullopt, "ни одного способа"},
        RefusalCase{"SanitizeRunning", NvmeDriveJson(R"("sanitize": {"methods": ["block"], "inProgressPercent": 30})"),
                    EraseMethod::NvmeSanitizeBlock, "уже выполняет очистку"}),
    [](const auto& p) { return std::string(p.param.name); });

// A decline leaves everything as it was: nothing sent, nothing logged, no report.
TEST(DriveErase, NotConfirmedSendsLogsAndSavesNothing) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"));
  RecordingEraseView view;
  view.confirm = false;
  QTemporaryDir dir;
  const QStringList logBefore = m.log.view.format;
  const Ran ran = RunErase(m, view, EraseMethod::NvmeSanitizeCrypto, 200,
                           format::ReportTarget::JsonFileAt(dir.filePath(QStringLiteral("report.json"))));
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Declined);
  EXPECT_EQ(CountErasingRequests(*m.machine).All(), 0);
  EXPECT_EQ(m.drive().claimedBy, platform::kInvalidHandle);
  EXPECT_EQ(ran.log, logBefore);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// The refusal names the volume and who holds it, as the batch does.
TEST(DriveErase, DiskInUseIsRefusedBeforeAnythingIsSent) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"),
                 R"([{"name": "E:", "drive": 0, "users": [{"processId": 4242, "name": "sleep", "use": "/mnt/e/x"}]}])");
  RecordingEraseView view;
  const Ran ran = RunErase(m, view, EraseMethod::NvmeSanitizeCrypto);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Refused);
  EXPECT_THAT(ran.result.endReason.toStdString(),
              HasSubstr("Невозможно заблокировать устройство: том E: занят (процесс 4242 (sleep): /mnt/e/x)."));
  EXPECT_EQ(CountErasingRequests(*m.machine).All(), 0);
}

// The erase takes the disk's volumes out of use before it claims the disk, as
// a zero-fill run does: the claim is refused while one of them is in use.
TEST(DriveErase, AMountedVolumeIsTakenOutOfUseBeforeTheClaim) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"), R"([{"name": "E:", "drive": 0, "mountPoint": "/mnt/e"}])");
  RecordingEraseView view;
  const Ran ran = RunErase(m, view, EraseMethod::NvmeSanitizeCrypto);
  SCOPED_TRACE(Joined(ran.log));
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Completed) << ran.result.endReason.toStdString();
  EXPECT_GT(CountErasingRequests(*m.machine).All(), 0);
  const QStringList& events = m.machine->events;
  const auto claim = std::find_if(events.begin(), events.end(),
                                  [](const QString& e) { return e.startsWith(QStringLiteral("claim ")); });
  ASSERT_NE(claim, events.end()) << events.join(QLatin1Char('\n')).toStdString();
  const auto taken = std::find(events.begin(), events.end(), QStringLiteral("dismount E:"));
  EXPECT_LT(taken, claim) << events.join(QLatin1Char('\n')).toStdString();
}

TEST(DriveErase, SanitizeFailureIsReportedWithTheWayOut) {
  for (const std::string& drive : {NvmeDriveJson(R"("sanitize": {"methods": ["block"], "failAtPercent": 50})"),
                                   AtaDriveJson(R"("sanitize": {"methods": ["block"], "failAtPercent": 50})")}) {
    EraseMachine m(drive);
    RecordingEraseView view;
    const Ran ran = RunErase(m, view, std::nullopt);
    EXPECT_EQ(ran.result.outcome, EraseOutcome::Failed);
    EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("не удалась"));
    EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("очистку снова"));
    EXPECT_FALSE(ran.result.proof.has_value());
  }
}

TEST(DriveErase, AbortedCommandIsReportedInTheDrivesTerms) {
  EraseMachine nvmeDrive(NvmeDriveJson(R"("sanitize": {"methods": ["crypto"], "abortStart": true})"));
  RecordingEraseView view;
  Ran ran = RunErase(nvmeDrive, view, EraseMethod::NvmeSanitizeCrypto);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Failed);
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("не дошла"));

  EraseMachine format(NvmeDriveJson(R"("sanitize": {"formatSecureErase": ["user-data"], "abortStart": true})"));
  ran = RunErase(format, view, EraseMethod::NvmeFormatUserData);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Failed);
  EXPECT_THAT(Joined(ran.result.driveReplies), HasSubstr("статус NVMe 0x007 (тип 0, код 0x07): команда прервана"));

  EraseMachine ataDrive(AtaDriveJson(R"("sanitize": {"methods": ["overwrite"], "abortStart": true})"));
  ran = RunErase(ataDrive, view, EraseMethod::AtaSanitizeOverwrite);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Failed);
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("ABORT"));
  EXPECT_THAT(Joined(ran.result.driveReplies), HasSubstr("состояние ATA 0x51, ошибка 0x04"));
}

TEST(DriveErase, StopExplainsThatTheDriveGoesOnAndMayKeepWatching) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"));
  RecordingEraseView view;
  view.stopAtProgress = 3;
  view.keepWatching = true;
  Ran ran = RunErase(m, view, EraseMethod::NvmeSanitizeOverwrite);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Completed);
  ASSERT_EQ(view.stopExplanations.size(), 1);
  EXPECT_THAT(view.stopExplanations[0].toStdString(), HasSubstr("нельзя остановить"));

  EraseMachine second(NvmeDriveJson(kNvmeAll + "}"));
  RecordingEraseView leave;
  leave.stopAtProgress = 3;
  ran = RunErase(second, leave, EraseMethod::NvmeSanitizeOverwrite);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Unfinished);
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("накопитель продолжает очистку сам"));
  EXPECT_EQ(second.drive().claimedBy, platform::kInvalidHandle);
}

TEST(DriveErase, EarlierSuccessWithoutProgressProvesNothing) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"));
  RecordingEraseView view;
  ASSERT_EQ(RunErase(m, view, EraseMethod::NvmeSanitizeBlock).result.outcome, EraseOutcome::Completed);
  // The drive now swallows the command: it answers as if it took it and does nothing.
  auto inner = m.drive().handler;
  m.drive().handler = [inner](const platform::sim::IoctlRequest& r) -> std::optional<platform::sim::IoctlReply> {
    if (r.code == platform::IOCTL_STORAGE_REINITIALIZE_MEDIA) return platform::sim::IoctlReply{true, 0, {}, 0u};
    return inner(r);
  };
  const Ran ran = RunErase(m, view, EraseMethod::NvmeSanitizeBlock);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Failed);
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("ничего не доказывает"));
}

TEST(DriveErase, DriveThatClaimsSuccessButKeepsTheDataFailsTheProof) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"));
  FillWithData(m);
  auto inner = m.drive().handler;
  m.drive().handler = [inner](const platform::sim::IoctlRequest& r) -> std::optional<platform::sim::IoctlReply> {
    if (r.code == platform::IOCTL_STORAGE_PROTOCOL_COMMAND) {
      return platform::sim::IoctlReply{
          true, 0, platform::ProtocolCommandReply(r.input, platform::STORAGE_PROTOCOL_STATUS_SUCCESS, 0), {}};
    }
    return inner(r);
  };
  RecordingEraseView view;
  const Ran ran = RunErase(m, view, EraseMethod::NvmeFormatCrypto);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::VerificationFailed);
  EXPECT_EQ(ran.result.proof->firstFailedLba, 0);
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("Проверка не подтвердила стирание"));
}

TEST(DriveErase, SecurityEraseTimeoutTakesThePasswordAway) {
  EraseMachine m(AtaDriveJson(R"("security": {"eraseMinutes": 4, "eraseTakesMinutes": 60})"));
  RecordingEraseView view;
  const Ran ran = RunErase(m, view, EraseMethod::AtaSecurityErase);
  EXPECT_EQ(ran.result.outcome, EraseOutcome::Failed);
  EXPECT_THAT(ran.result.endReason.toStdString(), HasSubstr("не закончил стирание за 0:16:00"));
  EXPECT_EQ(ran.result.password, PasswordState::Cleared);
  ASSERT_EQ(view.countdowns.size(), 1u);
  EXPECT_EQ(view.countdowns[0], 240.0);
  EXPECT_THAT(Joined(ran.log), HasSubstr("Временный пароль снят"));
}

TEST(DriveErase, PasswordThatCannotBeTakenAwayIsNamedEverywhere) {
  for (const char* security : {R"("security": {"eraseTakesMinutes": 600, "disablePasswordFails": true})",
                               R"("security": {"powerLossDuringErase": true})"}) {
    EraseMachine m(AtaDriveJson(security));
    RecordingEraseView view;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.json"));
    const Ran ran = RunErase(m, view, EraseMethod::AtaSecurityErase, 100, format::ReportTarget::JsonFileAt(path));
    EXPECT_EQ(ran.result.outcome, EraseOutcome::Failed) << security;
    EXPECT_EQ(ran.result.password, PasswordState::Left);
    const std::string password = ran.result.leftPassword.toStdString();
    EXPECT_THAT(password, HasSubstr("Bramlex-"));
    EXPECT_THAT(Joined(ran.log), HasSubstr("остался пароль пользователя «" + password + "»"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json report = ParseJson(file.readAll());
    EXPECT_EQ(report.at("ata_password").at("state").get<QString>(), "left_set");
    EXPECT_EQ(report.at("ata_password").at("password").get<QString>().toStdString(), password);
  }
}

TEST(DriveErase, SanitizeSurvivesAPowerCycleAndIsShownAtTheNextStart) {
  EraseMachine m(NvmeDriveJson(kNvmeAll + "}"));
  RecordingEraseView view;
  view.stopAtProgress = 4;
  ASSERT_EQ(RunErase(m, view, EraseMethod::NvmeSanitizeOverwrite).result.outcome, EraseOutcome::Unfinished);
  // The drive loses power and comes back: it goes on, and refuses reads meanwhile.
  m.drive().powerCycle();
  uint8_t sector[512];
  int64_t position = 0;
  uint32_t read = 0;
  ASSERT_TRUE(m.machine->SetFilePointerEx(m.session->DeviceHandle, 0, &position));
  EXPECT_FALSE(m.machine->ReadFile(m.session->DeviceHandle, sector, 512, &read));
  m.log.view.format.clear();
  const Ran again = RunErase(m, view, EraseMethod::NvmeSanitizeCrypto);
  EXPECT_EQ(again.result.outcome, EraseOutcome::Refused);
  EXPECT_THAT(Joined(again.log), HasSubstr("На накопителе уже идёт очистка (Sanitize), выполнено 14%"));
}

}  // namespace
}  // namespace bramlex::erase
