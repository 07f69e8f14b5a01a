// The command bytes the Linux backend sends for each drive erase, for the
// sanitize status questions and for the password commands equal those that
// nvme-cli and hdparm send for the same operation. The tools' bytes were
// captured by a preload library that stands in for the disk
// (src/platform/linux/tests/fixtures/erase-commands/capture.sh); here the
// program's requests are recorded on a simulated machine and translated by the
// backend's own functions, without any device.

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QStringList>

#include "ata/ata_erase_commands.h"
#include "nvme/nvme_erase_commands.h"
#include "platform/ata_command48.h"
#include "platform/erase_structs.h"
#include "platform/linux/erase_requests.h"
#include "platform/nvme_erase_protocol.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::erase {
namespace {

using namespace bramlex::platform;
using namespace bramlex::platform::linuxbackend;

// Sections "== label" of a capture file, each a list of lines.
QMap<QString, QStringList> Captures(const QString& name) {
  QFile file(QStringLiteral(BRAMLEX_ERASE_CAPTURES "/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  QMap<QString, QStringList> sections;
  QString label;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1String("== "))) {
      label = line.mid(3);
    } else if (!line.startsWith(QLatin1Char('#'))) {
      sections[label] << line;
    }
  }
  return sections;
}

// The tool's line for the command with this opcode or ATA command byte.
QString ToolLine(const QStringList& lines, const QString& marker) {
  for (const QString& line : lines) {
    if (line.contains(marker)) return line;
  }
  ADD_FAILURE() << "no line with " << marker.toStdString();
  return {};
}

QString NvmeLine(const nvme_admin_cmd& c) {
  return QString::asprintf(
      "nvme-admin opcode=%02x flags=%02x nsid=%08x cdw2=%08x cdw3=%08x cdw10=%08x cdw11=%08x cdw12=%08x cdw13=%08x "
      "cdw14=%08x cdw15=%08x data_len=%u metadata_len=%u",
      c.opcode, c.flags, c.nsid, c.cdw2, c.cdw3, c.cdw10, c.cdw11, c.cdw12, c.cdw13, c.cdw14, c.cdw15, c.data_len,
      c.metadata_len);
}

QString Hex(std::span<const uint8_t> bytes) {
  QStringList parts;
  for (const uint8_t b : bytes) parts << QString::asprintf("%02x", b);
  return parts.join(QLatin1Char(' '));
}

// The program's one request to a simulated drive, as the platform received it.
struct Recorder {
  sim::SimMachine machine;
  Handle handle;
  Recorder() {
    machine.AddDrive(0, 1 << 20);
    handle = machine.CreateFile(QStringLiteral("\\\\.\\PhysicalDrive0"), kGenericReadWrite, kShareReadWrite);
  }
  const sim::IoctlRequest& Last() const { return machine.requests.back(); }
};

// The SG_IO line the backend would send for the program's ATA request.
QString AtaLine(const sim::IoctlRequest& request) {
  const auto head = ReadLayout<ATA_PASS_THROUGH_EX>(request.input);
  const AtaCommand48 command = FromTaskFiles(head.PreviousTaskFile, head.CurrentTaskFile);
  const bool extend = (head.AtaFlags & ATA_FLAGS_48BIT_COMMAND) != 0;
  const std::span<const uint8_t> data =
      std::span<const uint8_t>(request.input)
          .subspan(std::min<std::size_t>(head.DataBufferOffset, request.input.size()), head.DataTransferLength);
  const auto form = AllowedAtaEraseCommand(command, extend, data.size());
  if (!form) return QStringLiteral("refused");
  const auto cdb = AtaEraseCdb(command, extend, *form);
  QString line = QStringLiteral("sg-io cdb=") + Hex(cdb);
  if (*form == AtaEraseForm::DataOut) {
    line += QStringLiteral(" direction=-2 length=512 data=") + Hex(data);
  } else {
    line += QStringLiteral(" direction=-1 length=0");
  }
  return line;
}

const QByteArray kPassword = QByteArrayLiteral("Bramlex-0000abcd");

TEST(GoldenCommands, AtaEraseCommandsAreHdparms) {
  const auto hdparm = Captures(QStringLiteral("hdparm.txt"));
  struct Case {
    QString label;
    std::function<void(Recorder&)> send;
    QString marker;  // the command byte in the tool's command block
  };
  const auto sendCommand = [](const AtaCommand48& c, bool lba48, const QByteArray& data) {
    return [=](Recorder& r) { ata::SendAtaCommand(r.machine, r.handle, c, lba48, data, 30); };
  };
  const std::vector<Case> cases{
      {"sanitize-status", sendCommand(ata::SanitizeStatusCommand(0), true, {}), " b4 00 "},
      {"ata-sanitize-crypto", sendCommand(ata::SanitizeStartCommand(ata::AtaSanitizeKind::Crypto, 0), true, {}),
       " b4 00 "},
      {"ata-sanitize-block", sendCommand(ata::SanitizeStartCommand(ata::AtaSanitizeKind::Block, 0), true, {}),
       " b4 00 "},
      {"ata-sanitize-overwrite", sendCommand(ata::SanitizeStartCommand(ata::AtaSanitizeKind::Overwrite, 0), true, {}),
       " b4 00 "},
      {"security-set-pass",
       sendCommand(ata::SecurityCommand(kAtaCommandSecuritySetPassword, 0), false,
                   ata::SecurityPasswordBlock(kPassword)),
       " f1 00 "},
      {"ata-security-erase", sendCommand(ata::SecurityCommand(kAtaCommandSecurityErasePrepare, 0), false, {}),
       " f3 00 "},
      {"ata-security-erase",
       sendCommand(ata::SecurityCommand(kAtaCommandSecurityEraseUnit, 0), false, ata::SecurityPasswordBlock(kPassword)),
       " f4 00 "},
      {"ata-security-erase-enhanced",
       sendCommand(ata::SecurityCommand(kAtaCommandSecurityEraseUnit, 0), false,
                   ata::SecurityPasswordBlock(kPassword, true)),
       " f4 00 "},
      {"security-disable",
       sendCommand(ata::SecurityCommand(kAtaCommandSecurityDisablePassword, 0), false,
                   ata::SecurityPasswordBlock(kPassword)),
       " f6 00 "},
      {"check-power-mode", sendCommand(ata::CheckPowerModeCommand(0), false, {}), " e5 00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label.toStdString());
    Recorder recorder;
    c.send(recorder);
    EXPECT_EQ(AtaLine(recorder.Last()), ToolLine(hdparm[c.label], c.marker));
  }
}

TEST(GoldenCommands, NvmeEraseCommandsAreNvmeClis) {
  const auto cli = Captures(QStringLiteral("nvme-cli.txt"));
  const auto viaBackend = [](const sim::IoctlRequest& request) {
    std::optional<NVME_COMMAND> command;
    uint32_t timeout = 0;
    if (request.code == IOCTL_STORAGE_REINITIALIZE_MEDIA) {
      command = SanitizeOfReinitialize(request.input);
      timeout = ReadLayout<STORAGE_REINITIALIZE_MEDIA>(request.input).TimeoutInSeconds;
    } else if (const auto parsed = ParseProtocolCommand(request.input)) {
      command = parsed->command;
      timeout = parsed->timeoutSeconds;
    }
    if (!command) return QStringLiteral("not a request");
    const auto cmd = NvmeEraseAdminCommand(*command, timeout);
    return cmd ? NvmeLine(*cmd) : QStringLiteral("refused");
  };
  const std::vector<std::pair<QString, std::function<void(Recorder&)>>> cases{
      {"nvme-sanitize-block",
       [](Recorder& r) { nvme::NvmeStartSanitize(r.machine, r.handle, nvme::NvmeSanitizeKind::Block, 60); }},
      {"nvme-sanitize-overwrite",
       [](Recorder& r) { nvme::NvmeStartSanitize(r.machine, r.handle, nvme::NvmeSanitizeKind::Overwrite, 60); }},
      {"nvme-sanitize-crypto",
       [](Recorder& r) { nvme::NvmeStartSanitize(r.machine, r.handle, nvme::NvmeSanitizeKind::Crypto, 60); }},
      {"nvme-format-user-data",
       [](Recorder& r) { nvme::NvmeFormatWithErase(r.machine, r.handle, 1, 0, kFormatSesUserData, 60); }},
      {"nvme-format-crypto",
       [](Recorder& r) { nvme::NvmeFormatWithErase(r.machine, r.handle, 1, 0, kFormatSesCrypto, 60); }},
  };
  for (const auto& [label, send] : cases) {
    SCOPED_TRACE(label.toStdString());
    Recorder recorder;
    send(recorder);
    const QString marker =
        label.contains(QLatin1String("format")) ? QStringLiteral("opcode=80") : QStringLiteral("opcode=84");
    EXPECT_EQ(viaBackend(recorder.Last()), ToolLine(cli[label], marker));
  }
  std::vector<uint8_t> data(512);
  EXPECT_EQ(NvmeLine(NvmeEraseQueryCommand(NvmeEraseQuery::SanitizeStatusLog, data)),
            ToolLine(cli[QStringLiteral("sanitize-log")], QStringLiteral("opcode=02")));
}

TEST(GoldenCommands, TheAllowListRefusesEverythingElse) {
  // Exit Failure Mode, a sanitize with unknown bits, a format that changes protection settings or names no namespace.
  for (const NVME_COMMAND& c : {SanitizeCommand(kSanitizeActionExitFailure, false),
                                [] {
                                  auto c = SanitizeCommand(kSanitizeActionBlockErase, false);
                                  c.CDW10 |= 1u << 12;
                                  return c;
                                }(),
                                FormatCommand(1, 0, kFormatSesNone), FormatCommand(0, 0, kFormatSesUserData),
                                [] {
                                  auto c = FormatCommand(1, 0, kFormatSesUserData);
                                  c.CDW10 |= 1u << 5;
                                  return c;
                                }(),
                                [] {
                                  NVME_COMMAND c{};
                                  c.OPC = 0x06;
                                  return c;
                                }()}) {
    EXPECT_FALSE(NvmeEraseAdminCommand(c, 60).has_value()) << int(c.OPC) << " " << c.CDW10;
  }
  // ATA: other commands, a sanitize without its signature, a SECURITY command without its block, the master password.
  EXPECT_FALSE(AllowedAtaEraseCommand({0, 0, 0, 0x40, 0xF2}, false, 512));  // SECURITY UNLOCK
  EXPECT_FALSE(AllowedAtaEraseCommand({0, 0, 0, 0x40, 0xF5}, false, 0));    // SECURITY FREEZE LOCK
  EXPECT_FALSE(AllowedAtaEraseCommand({kSanitizeBlockEraseExt, 0, 0, 0x40, kAtaCommandSanitize}, true, 0));
  EXPECT_FALSE(AllowedAtaEraseCommand({0x0020, 0, 0, 0x40, kAtaCommandSanitize}, true, 0));  // FREEZE LOCK
  EXPECT_FALSE(AllowedAtaEraseCommand({0, 1, 0, 0x40, kAtaCommandSecurityEraseUnit}, false, 0));
  EXPECT_FALSE(AllowedAtaEraseCommand({0, 0, 0, 0x40, 0xCA}, false, 0));  // WRITE DMA
  EXPECT_TRUE(AllowedAtaEraseCommand(ata::SanitizeStatusCommand(1), true, 0));
  EXPECT_TRUE(IsAtaEraseQuestion(ata::SanitizeStatusCommand(0)));
  EXPECT_FALSE(IsAtaEraseQuestion(ata::SanitizeStartCommand(ata::AtaSanitizeKind::Crypto, 0)));
}

}  // namespace
}  // namespace bramlex::erase
