// The NVMe parts of the details and S.M.A.R.T. reports and of the format log:
// what they say when the drive does not answer, what they make of unusual
// values, and when the erase note appears.
#include <gtest/gtest.h>

#include "drive_report/details_report.h"
#include "drive_report/nvme_health_fields.h"
#include "drive_report/nvme_identify_fields.h"
#include "drive_report/smart_report.h"
#include "drive_report/wipe_findings.h"
#include "format/format_preparation.h"
#include "format/testing/format_rig.h"
#include "nvme/nvme_reports.h"
#include "nvme/testing/nvme_fixtures.h"
#include "platform/nvme_structs.h"

namespace bramlex::nvme {
namespace {

using platform::NVME_HEALTH_INFO_LOG;
using platform::NVME_IDENTIFY_CONTROLLER_DATA;
using platform::NVME_IDENTIFY_NAMESPACE_DATA;
using report::NvmeDetailsLines;
using testing::NvmeHarness;

template <typename Layout, typename Block>
void Patch(Block& block, const std::function<void(Layout&)>& change) {
  auto layout = platform::ReadLayout<Layout>(block);
  change(layout);
  platform::WriteLayout(std::span<uint8_t>(block), layout);
}

TEST(NvmeReports, SayWhatTheDriveDidNotAnswer) {
  {
    NvmeHarness h;
    h.machine.drives[0].handler = nullptr;  // refuses every protocol query
    report::ShowDeviceDetails(h.session);
    report::ShowSmartReport(h.session);
    EXPECT_EQ(NvmeHarness::Body(h.log.view.details), QStringList({"Сведения для этого устройства недоступны."}));
    EXPECT_EQ(NvmeHarness::Body(h.log.view.smart),
              QStringList({"SMART не поддерживается на этом устройстве.", "Состояние: неизвестно",
                           "  накопитель не отдает журнал SMART / Health", " "}));
    // An NVMe drive is never sent ATA commands.
    EXPECT_TRUE(h.machine.RequestsWithCode(platform::SMART_GET_VERSION).empty());
    EXPECT_TRUE(h.machine.RequestsWithCode(platform::SMART_RCV_DRIVE_DATA).empty());
    EXPECT_TRUE(h.machine.RequestsWithCode(platform::IOCTL_SCSI_MINIPORT).empty());
  }
  {
    NvmeHarness h;
    h.nvme->ns.reset();
    report::ShowDeviceDetails(h.session);
    const QStringList body = NvmeHarness::Body(h.log.view.details);
    const auto at = body.indexOf("ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:");
    ASSERT_GE(at, 0);
    EXPECT_EQ(body[at + 1], "Сведения о пространстве имен недоступны.");
    EXPECT_TRUE(body[at + 2].startsWith("Макс. размер передачи: "));
  }
}

TEST(NvmeReports, CriticalWarningIsSpelledOutBitByBit) {
  const struct {
    uint8_t bits;
    const char* line;
  } cases[] = {
      {0x00, "Критических предупреждений нет."},
      {0x01, "ВНИМАНИЕ: накопитель сообщает о критическом состоянии (0x01): запасная область ниже порога."},
      {0x0C,
       "ВНИМАНИЕ: накопитель сообщает о критическом состоянии (0x0C): надежность снижена из-за ошибок "
       "носителя или внутренних ошибок; носитель переведен в режим только для чтения."},
      {0xC2,
       "ВНИМАНИЕ: накопитель сообщает о критическом состоянии (0xC2): температура вне допустимых пределов; "
       "неизвестный бит 6; неизвестный бит 7."},
  };
  for (const auto& c : cases) {
    NvmeHealthBlock block = testing::QemuHealth();
    Patch<NVME_HEALTH_INFO_LOG>(block, [&](NVME_HEALTH_INFO_LOG& log) { log.CriticalWarning = c.bits; });
    EXPECT_EQ(report::NvmeHealthLines(block).front(), QString::fromUtf8(c.line));
  }
}

TEST(NvmeReports, CountersAreShownWholeAndTemperaturesInCelsius) {
  NvmeHealthBlock block{};
  Patch<NVME_HEALTH_INFO_LOG>(block, [](NVME_HEALTH_INFO_LOG& log) {
    std::fill(std::begin(log.DataUnitsWritten), std::end(log.DataUnitsWritten), uint8_t{0xFF});
    log.PowerCycles[8] = 1;  // 2^64
    log.CompositeTemperature = 0;
    log.TemperatureSensor[2] = 250;  // below freezing
  });
  const QStringList lines = report::NvmeHealthLines(block);
  const auto row = [&](const char* name) {
    for (const QString& line : lines) {
      if (line.startsWith(QStringLiteral(" ") + name + "  ")) return line.mid(39).trimmed();
    }
    return QString();
  };
  EXPECT_EQ(row("Data Units Written"),
            "340282366920938463463374607431768211455  = "
            "174,224,571,863,520,493,293,247,799,005,065,324,264,960,000 байт");
  EXPECT_EQ(row("Power Cycles"), "18446744073709551616");
  EXPECT_EQ(row("Composite Temperature"), "-  не сообщается");
  EXPECT_EQ(row("Temperature Sensor 3"), "-23  °C (250 K)");
}

TEST(NvmeReports, UnusualIdentityValues) {
  NvmeIdentifyBlock controller = testing::QemuController();
  Patch<NVME_IDENTIFY_CONTROLLER_DATA>(controller, [](NVME_IDENTIFY_CONTROLLER_DATA& id) {
    id.MDTS = 0;
    id.WCTEMP = 0;
    id.VER = 0x00020001;  // 2.0.1
    id.TNVMCAP[0] = 0x00;
    id.TNVMCAP[9] = 0x01;  // 2^72 bytes
  });
  NvmeIdentifyBlock ns = testing::QemuNamespace();
  Patch<NVME_IDENTIFY_NAMESPACE_DATA>(ns, [](NVME_IDENTIFY_NAMESPACE_DATA& id) {
    id.FLBAS = 9;  // beyond the 8 listed formats
    id.LBAF[1].LBADS = 40;
  });
  const QStringList lines = NvmeDetailsLines(DecodeNvmeController(controller), DecodeNvmeNamespace(ns));
  EXPECT_TRUE(lines.contains("Версия NVMe: 2.0.1"));
  EXPECT_TRUE(lines.contains("Общий объем NVM: 4,722,366,482,869,645,213,696 байт"));
  EXPECT_TRUE(lines.contains("Размер пространства имен: 196,608 сектор."));
  EXPECT_TRUE(lines.contains("Формат LBA: 9 (нет в списке поддерживаемых)"));
  EXPECT_TRUE(lines.contains("  1: недопустимый (2^40), метаданные 8 байт, производительность наилучшая"));
  EXPECT_TRUE(lines.contains("Макс. размер передачи: не ограничен"));
  EXPECT_TRUE(lines.contains("Порог предупреждения: не указана"));
}

struct EraseCase {
  const char* what;
  uint16_t oacs;
  uint32_t sanicap;
  bool advised;
};

TEST(NvmeEraseAdvice, OnlyForAnNvmeDriveThatCanEraseItself) {
  const EraseCase cases[] = {{"format NVM", 0x0002, 0, true},
                             {"block erase", 0, 0x2, true},
                             {"crypto erase", 0, 0x1, true},
                             {"overwrite", 0, 0x4, true},
                             {"neither", 0x0008, 0, false}};
  for (const EraseCase& c : cases) {
    NvmeHarness h;
    Patch<NVME_IDENTIFY_CONTROLLER_DATA>(h.nvme->controller, [&](NVME_IDENTIFY_CONTROLLER_DATA& id) {
      id.OACS = c.oacs;
      id.SANICAP = c.sanicap;
    });
    EXPECT_EQ(NvmeEraseAdvice(h.session).has_value(), c.advised) << c.what;
  }
  NvmeHarness refusing;
  refusing.machine.drives[0].handler = nullptr;
  EXPECT_FALSE(NvmeEraseAdvice(refusing.session).has_value());
  NvmeHarness sata(platform::BusTypeSata);
  EXPECT_FALSE(NvmeEraseAdvice(sata.session).has_value());
  EXPECT_TRUE(sata.machine.RequestsWithCode(platform::IOCTL_STORAGE_QUERY_PROPERTY).empty());
}

TEST(NvmeEraseAdvice, StandsInTheConfirmationAndADeclinedOneLogsNothing) {
  format::testing::FormatRig rig(1 << 20);
  rig.session.DeviceTable[1].IdentifyData.BusType = platform::BusTypeNvme;
  auto nvme = std::make_shared<platform::sim::SimNvmeDevice>();
  nvme->controller = testing::QemuController();  // Format NVM
  rig.drive().handler = platform::sim::NvmeDriveHandler(nvme);
  rig.view.answer = 2;  // Cancel
  report::WipeFindings findings;
  format::StartLowLevelFormat(rig.session, findings, rig.view, rig.clock, QStringLiteral("[0]  QEMU NVMe Ctrl"),
                              format::ReportTarget::Nowhere());
  EXPECT_EQ(rig.Log(), QStringList());
  ASSERT_EQ(rig.view.dialog.size(), 5);
  EXPECT_TRUE(
      rig.view.dialog[2].endsWith("Этот накопитель NVMe умеет стирать себя сам (Sanitize или Format NVM). "
                                  "Заполнение нулями не достигает резервной области флеш-памяти: собственное "
                                  "стирание накопителя надежнее."))
      << rig.view.dialog[2].toStdString();
  EXPECT_TRUE(rig.machine.writes.empty());
}

}  // namespace
}  // namespace bramlex::nvme
