#include <gtest/gtest.h>

#include "ata/testing/identify_words.h"
#include "ata/testing/report_harness.h"
#include "ata/testing/smart_data.h"
#include "common/settings.h"
#include "discovery/device_display_name.h"
#include "drive_report/smart_report.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::report {
namespace {

using ata::AtaDataBlock;
using ata::testing::IdentifyWords;
using ata::testing::ReportHarness;
using ata::testing::SmartData;
using platform::sim::IoctlReply;
using platform::sim::IoctlRequest;

const QString kNotSupported = QStringLiteral("SMART не поддерживается на этом устройстве.");

QStringList Header(const ReportHarness& h) {
  return {QStringLiteral(" "), QStringLiteral("Текущая дата и время: 14.12.2013 13:52:07"),
          QStringLiteral("Bramlex 4.40; ") + ProductWebAddress(),
          QStringLiteral("Данные SMART для ") + discovery::DeviceDisplayName(h.session.DeviceTable, 1),
          QStringLiteral(" ")};
}

const QStringList kTable = {
    QStringLiteral("          Атрибут                      Текущий   Худший          Raw       Примечание"),
    QString(88, QLatin1Char('-')),
    QStringLiteral(" 9    09  Power-on time                     98       98              1234"),
    QStringLiteral(" 194  C2  HDA Temperature                  100      253      257699020840  (40 градус.) "),
    QStringLiteral(" 170  AA  Неизвестно                          100      100                 0"),
    QStringLiteral(" "),
};

// What follows the table of TableData(): the verdict, the decoded values and the self-test log.
const QStringList kAfterTable = {
    QStringLiteral("Состояние: исправен"),
    QStringLiteral("  SMART RETURN STATUS: пороги не превышены"),
    QStringLiteral(" "),
    QStringLiteral("Температура: 40 °C (мин. 15, макс. 60 °C)"),
    QStringLiteral("Время работы: 1234 ч."),
    QStringLiteral("Включений: не сообщается"),
    QStringLiteral("Переназначенные секторы: не сообщается"),
    QStringLiteral("Нестабильные секторы: не сообщается"),
    QStringLiteral(" "),
    QStringLiteral("Журнал самопроверок недоступен."),
    QStringLiteral(" "),
};

// The report of a drive that gives no S.M.A.R.T. data.
const QStringList kUnsupported = {
    kNotSupported,
    QStringLiteral("Состояние: неизвестно"),
    QStringLiteral("  накопитель не отдает данные SMART: S.M.A.R.T. не поддерживается или выключен, или контроллер "
                   "(мост USB) не передает команды ATA"),
    QStringLiteral(" "),
};

AtaDataBlock TableData() {
  return SmartData({{9, 98, 98, {0xD2, 0x04, 0, 0, 0, 0}},
                    {194, 100, 253, {0x28, 0x00, 0x0F, 0x00, 0x3C, 0x00}},
                    {170, 100, 100, {0, 0, 0, 0, 0, 0}}});
}

// The ATA command a request carries; empty for other requests.
QString CommandOf(const IoctlRequest& r) {
  if (r.code != platform::SMART_RCV_DRIVE_DATA && r.code != platform::SMART_SEND_DRIVE_COMMAND &&
      r.code != platform::IOCTL_SCSI_MINIPORT) {
    return {};
  }
  const size_t at = r.code == platform::IOCTL_SCSI_MINIPORT ? sizeof(platform::SRB_IO_CONTROL) : 0;
  const auto in = platform::ReadLayout<platform::SENDCMDINPARAMS>(r.input, at);
  if (in.irDriveRegs.bCommandReg == 0xEC) return QStringLiteral("identify");
  switch (in.irDriveRegs.bFeaturesReg) {
    case 0xD8: return QStringLiteral("enable");
    case 0xD9: return QStringLiteral("disable");
    case 0xD0: return QStringLiteral("read");
    case 0xD1: return QStringLiteral("thresholds");
    case 0xDA: return QStringLiteral("status");
    case 0xD5: return QStringLiteral("log");
    default: return QStringLiteral("other");
  }
}

// The ATA commands the device received, in order.
QStringList Commands(const platform::sim::SimMachine& machine) {
  QStringList out;
  for (const IoctlRequest& r : machine.requests) {
    if (const QString command = CommandOf(r); !command.isEmpty()) out << command;
  }
  return out;
}

TEST(ShowSmartReport, OtherBusesAreNeverSwitched) {
  ReportHarness h(platform::BusTypeUsb, 0);
  h.ata->smartData = TableData();
  h.ata->smartEnabled = true;

  ShowSmartReport(h.session);

  EXPECT_EQ(h.smart(), Header(h) + kTable + kAfterTable);
  EXPECT_EQ(Commands(h.machine), (QStringList{"read", "thresholds", "status"}));
}

TEST(ShowSmartReport, AnUnreadableTableEndsTheReportWithTheFailureLine) {
  ReportHarness h(platform::BusTypeSata, 0);
  h.ata->smartEnabled = false;

  ShowSmartReport(h.session);

  EXPECT_EQ(h.smart(), Header(h) + kUnsupported);
  EXPECT_EQ(Commands(h.machine), (QStringList{QStringLiteral("read"), QStringLiteral("read")}));
}

TEST(ShowSmartReport, TheHeaderShowsTheTimeAlsoAtMidnight) {
  ReportHarness h(platform::BusTypeUsb, 0);
  h.log.clock.now = QDateTime(QDate(2013, 12, 15), QTime(0, 0, 0));
  ShowSmartReport(h.session);
  ASSERT_GT(h.smart().size(), 1);
  EXPECT_EQ(h.smart()[1], QStringLiteral("Текущая дата и время: 15.12.2013 00:00:00"));
}

// On an ATA disk a read comes first; S.M.A.R.T. is switched on (and off again
// afterwards) only when that read fails, whatever IDENTIFY claims.
TEST(ShowSmartReport, AtaDiskIsLeftInTheStateItWasFound) {
  struct Case {
    const char* name;
    uint16_t word85;      // what IDENTIFY says (the device never asked for it)
    bool smartOn;         // the device's state before the report
    const char* refused;  // a command the device refuses, or nullptr
    QStringList commands;
    bool tableShown;
    bool smartOnAfter;
  };
  const QString e = QStringLiteral("enable"), r = QStringLiteral("read"), d = QStringLiteral("disable");
  const QString t = QStringLiteral("thresholds"), s = QStringLiteral("status");
  const Case cases[] = {
      {"was on", 0x0001, true, nullptr, {r, t, s}, true, true},
      {"was off", 0x0000, false, nullptr, {r, r, e, r, t, s, d}, true, false},
      {"was off, IDENTIFY claims on", 0x0001, false, nullptr, {r, r, e, r, t, s, d}, true, false},
      {"was on, IDENTIFY claims off", 0x0000, true, nullptr, {r, t, s}, true, true},
      {"enable refused, was off", 0x0000, false, "enable", {r, r, e}, false, false},
      {"read refused, was off", 0x0000, false, "read", {r, r, e, r, r, d}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportHarness h(platform::BusTypeAta, 1);
    h.ata->identify = IdentifyWords().Set(82, 0x0001).Set(85, c.word85).block;
    h.ata->identifyReportsSmart = c.word85 != 0;
    h.ata->smartData = TableData();
    h.ata->smartEnabled = c.smartOn;
    auto inner = h.drive().handler;
    h.drive().handler = [&c, inner](const IoctlRequest& request) -> std::optional<IoctlReply> {
      if (c.refused != nullptr && CommandOf(request) == QString::fromLatin1(c.refused)) {
        return IoctlReply::Fail(platform::ERROR_IO_DEVICE);
      }
      return inner(request);
    };

    ShowSmartReport(h.session);

    EXPECT_EQ(Commands(h.machine), c.commands);
    EXPECT_EQ(h.ata->smartEnabled, c.smartOnAfter);
    EXPECT_EQ(h.smart(), Header(h) + (c.tableShown ? kTable + kAfterTable : kUnsupported));
  }
}

}  // namespace
}  // namespace bramlex::report
