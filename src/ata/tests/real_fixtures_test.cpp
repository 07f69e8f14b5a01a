// The decoder and the reports facing blocks read from real (emulated) disks;
// the expected values are those smartctl and hdparm print for the same disks
// (fixtures/*.txt).
#include <gtest/gtest.h>

#include <QFile>

#include "ata/device_details_report.h"
#include "ata/identify_decoder.h"
#include "common/settings.h"
#include "discovery/device_display_name.h"
#include "drive_report/details_report.h"
#include "drive_report/smart_report.h"
#include "platform/sim/sim_fixture.h"
#include "platform/win_structs.h"
#include "report_harness.h"

namespace bramlex::ata {
namespace {

using report::ShowDeviceDetails;
using report::ShowSmartReport;
using testing::ReportHarness;

AtaDataBlock Fixture(const char* name) {
  QFile file(QStringLiteral(BRAMLEX_ATA_FIXTURES "/") + QString::fromLatin1(name));
  AtaDataBlock block{};
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << name;
    return block;
  }
  const QByteArray bytes = file.readAll();
  EXPECT_EQ(bytes.size(), 512) << name;
  std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), 512), block.begin());
  return block;
}

QStringList Header(const ReportHarness& h, const QString& title) {
  return {QStringLiteral(" "), QStringLiteral("Текущая дата и время: 14.12.2013 13:52:07"),
          QStringLiteral("Bramlex 4.40; ") + ProductWebAddress(),
          title + discovery::DeviceDisplayName(h.session.DeviceTable, 1), QStringLiteral(" ")};
}

// What both tools agree on for the three disks; the rest of each passport is
// the same for all: 512-byte sectors, 16 sectors per READ MULTIPLE, a 256 KiB
// buffer, S.M.A.R.T. supported and enabled, Ultra DMA 0 to 5, no security,
// HPA, AAM or streaming.
struct DiskCase {
  const char* file;
  const char* model;
  const char* firmware;
  const char* serial;
  int64_t lbaSectors;    // "LBA user addressable sectors"
  int64_t lba48Sectors;  // "LBA48 user addressable sectors"
  bool lba48Taken;       // the 48-bit count exceeds the 28-bit one
  uint8_t udmaSelected;  // the starred udma mode; none starred reads as 0
  int queueDepth;        // "Queue depth"; 0 when not printed
};

const DiskCase kDisks[] = {
    {"piix-master.identify.bin", "BRAMLEX PIIX MASTER", "PM1.0", "PM-0001", 131072, 131072, false, 0, 0},
    {"piix-slave.identify.bin", "BRAMLEX PIIX SLAVE WITH A FULL 40CHR MOD", "SLV-8CHR", "PS-20-CHARACTERS-002",
     268435455, 335544320, true, 0, 0},
    {"ahci.identify.bin", "BRAMLEX AHCI, DISK", "AH3.0", "AH-0003", 163840, 163840, false, 5, 32},
};

TEST(RealDisks, IdentifyDecodesToWhatTheToolsPrint) {
  for (const DiskCase& d : kDisks) {
    SCOPED_TRACE(d.file);
    T_IDE_PASSPORT expected;
    expected.name = QString::fromLatin1(d.model);
    expected.fw = QString::fromLatin1(d.firmware);
    expected.sn = QString::fromLatin1(d.serial);
    expected.lba28support = true;
    expected.lba28sectors = d.lbaSectors;
    expected.lba48support = d.lba48Taken;
    expected.lba48sectors = d.lba48Taken ? d.lba48Sectors : 0;
    expected.lbasectors = d.lba48Taken ? d.lba48Sectors : d.lbaSectors;
    expected.readmultiplesectors = 16;
    expected.smartsupport = expected.smartenabled = true;
    expected.dmasupport = true;
    expected.dmamodesupport = 5;
    expected.dmamodeselected = d.udmaSelected;
    expected.buffersize = 256 * 1024;
    expected.sectorsize = 512;
    expected.QueueSupported = d.queueDepth > 0;
    expected.QueueDepth = d.queueDepth > 0 ? d.queueDepth - 1 : 0;
    EXPECT_EQ(DecodeIdentifyData(Fixture(d.file)), expected);
  }
}

// The features part, the same for the three disks.
const QStringList kSecurityAndFeatures = {
    QStringLiteral("БЕЗОПАСНОСТЬ:"),
    QStringLiteral("Функции безопасности не поддерживаются"),
    QStringLiteral("Диск не заблокирован"),
    QStringLiteral(" "),
    QStringLiteral("ФУНКЦИИ:"),
    QStringLiteral("SMART поддерживается"),
    QStringLiteral("HPA (Хост-защищенная область) не поддерживается"),
    QStringLiteral("AAM (Автоматическое управление акустикой) не поддерживается"),
    QStringLiteral("Функция потоковой передачи не поддерживается"),
    QStringLiteral(" "),
    QStringLiteral("ОЧЕРЕДИ:"),
};

TEST(RealDisks, DetailsReports) {
  struct Case {
    const char* file;
    int64_t busType;
    uint8_t slave;
    QStringList identity, physical, queue;
  };
  const Case cases[] = {
      {"piix-master.identify.bin",
       platform::BusTypeAta,
       0,
       {QStringLiteral("Модель: BRAMLEX PIIX MASTER"), QStringLiteral("Редакция прошивки: PM1.0"),
        QStringLiteral("Серийный №: PM-0001")},
       {QStringLiteral("Режим LBA поддерживается"), QStringLiteral("Режим LBA-48 не поддерживается"),
        QStringLiteral("Доступные секторы с командами LBA: 131,072"),
        QStringLiteral("Доступные секторы с командами LBA48: 0"),
        QStringLiteral("Полный объем устройства: 67,108,864 байт")},
       {QStringLiteral("Очередь команд не поддерживается этим устройством")}},
      {"piix-slave.identify.bin",
       platform::BusTypeAta,
       1,
       {QStringLiteral("Модель: BRAMLEX PIIX SLAVE WITH A FULL 40CHR MOD"),
        QStringLiteral("Редакция прошивки: SLV-8CHR"), QStringLiteral("Серийный №: PS-20-CHARACTERS-002")},
       {QStringLiteral("Режим LBA поддерживается"), QStringLiteral("Режим LBA-48 поддерживается"),
        QStringLiteral("Доступные секторы с командами LBA: 268,435,455"),
        QStringLiteral("Доступные секторы с командами LBA48: 335,544,320"),
        QStringLiteral("Полный объем устройства: 171,798,691,840 байт")},
       {QStringLiteral("Очередь команд не поддерживается этим устройством")}},
      {"ahci.identify.bin",
       platform::BusTypeSata,
       0,
       {QStringLiteral("Модель: BRAMLEX AHCI, DISK"), QStringLiteral("Редакция прошивки: AH3.0"),
        QStringLiteral("Серийный №: AH-0003")},
       {QStringLiteral("Режим LBA поддерживается"), QStringLiteral("Режим LBA-48 не поддерживается"),
        QStringLiteral("Доступные секторы с командами LBA: 163,840"),
        QStringLiteral("Доступные секторы с командами LBA48: 0"),
        QStringLiteral("Полный объем устройства: 83,886,080 байт")},
       {QStringLiteral("Очередь команд поддерживается этим устройством"), QStringLiteral("Макс. глубина очереди: 32")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ReportHarness h(c.busType, c.slave);
    h.ata->identify = Fixture(c.file);

    ShowDeviceDetails(h.session);

    const QStringList expected = Header(h, QStringLiteral("Сведения о устройстве для ")) + c.identity +
                                 QStringList{QStringLiteral("Размер буфера: 262,14 Kб"), QStringLiteral(" "),
                                             QStringLiteral("ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:")} +
                                 c.physical + QStringList{QStringLiteral(" ")} + kSecurityAndFeatures + c.queue;
    EXPECT_EQ(h.details(), expected);
  }
}

TEST(RealDisks, SmartReport) {
  ReportHarness h(platform::BusTypeAta, 0);
  h.ata->identify = Fixture("piix-master.identify.bin");
  h.ata->smartData = Fixture("piix-master.smart-read-data.bin");

  ShowSmartReport(h.session);

  const QStringList expected =
      Header(h, QStringLiteral("Данные SMART для ")) +
      QStringList{
          QStringLiteral("          Атрибут                      Текущий   Худший          Raw       Примечание"),
          QString(88, QLatin1Char('-')),
          QStringLiteral(" 1    01  Read error rate                  100      100                 0"),
          QStringLiteral(" 3    03  Spin up time                     100      100                16"),
          QStringLiteral(" 4    04  Number of spin-up times          100      100               100"),
          QStringLiteral(" 5    05  Reallocated sectors count        100      100                 0"),
          QStringLiteral(" 9    09  Power-on time                    100      100                 1"),
          QStringLiteral(" 12   0C  Power Cycles                     100      100                 0"),
          // The tools show attribute 190 as "31 (Min/Max 31/31)": 31 in raw byte 0, the minimum and maximum in
          // bytes 2 and 3; the whole raw value is 31 + 31 * 2^16 + 31 * 2^24.
          QStringLiteral(" 190  BE  Airflow Temperature               69       69         522125343"),
          QStringLiteral(" "),
          // After the table: the verdict, the values smartctl decodes the same way, the (empty) self-test log.
          QStringLiteral("Состояние: исправен"),
          QStringLiteral("  SMART RETURN STATUS: пороги не превышены"),
          QStringLiteral(" "),
          QStringLiteral("Температура: 31 °C (мин. 31, макс. 31 °C)"),
          QStringLiteral("Время работы: 1 ч."),
          QStringLiteral("Включений: 0"),
          QStringLiteral("Переназначенные секторы: 0"),
          QStringLiteral("Нестабильные секторы: не сообщается"),
          QStringLiteral(" "),
          QStringLiteral("Журнал самопроверок пуст."),
          QStringLiteral(" "),
      };
  EXPECT_EQ(h.smart(), expected);
  EXPECT_TRUE(h.ata->smartEnabled) << "the disk had S.M.A.R.T. on and keeps it";
}

// The demonstration machine's ATA disk shows the same report, and its S.M.A.R.T. stays off.
TEST(RealDisks, DemonstrationMachineDisk) {
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  auto machine = platform::sim::LoadSimMachineFromFile(QStringLiteral(BRAMLEX_DEMO_MACHINE));
  discovery::Session session(*machine, log.logs, errors);
  discovery::TDeviceTable& entry = session.DeviceTable[1];
  entry.DevicePath = QStringLiteral("\\\\.\\PhysicalDrive4");
  entry.DeviceNumber = 4;
  entry.IdentifyData.BusType = platform::BusTypeAta;
  session.SelectedDevice = 1;
  session.DeviceHandle = machine->CreateFile(entry.DevicePath, platform::kGenericReadWrite, platform::kShareNone);

  ShowDeviceDetails(session);
  ShowSmartReport(session);
  ShowSmartReport(session);

  EXPECT_EQ(log.view.details.mid(5, 3),
            (QStringList{QStringLiteral("Модель: BRAMLEX PIIX MASTER"), QStringLiteral("Редакция прошивки: PM1.0"),
                         QStringLiteral("Серийный №: PM-0001")}));
  ASSERT_EQ(log.view.smart.size(), 2 * (5 + 2 + 7 + 1 + 11));
  EXPECT_EQ(log.view.smart[13],
            QStringLiteral(" 190  BE  Airflow Temperature               69       69         522125343"));
  EXPECT_EQ(log.view.smart.mid(26, 26), log.view.smart.mid(0, 26));
  int disables = 0;
  for (const auto& request : machine->requests) {
    disables +=
        request.code == platform::SMART_SEND_DRIVE_COMMAND && request.input.size() > 4 && request.input[4] == 0xD9;
  }
  EXPECT_EQ(disables, 2) << "S.M.A.R.T. was off: each report switches it off again";
}

}  // namespace
}  // namespace bramlex::ata
