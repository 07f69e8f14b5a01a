// The decoder and the reports facing blocks read from real (emulated) disks;
// the expected values are read from what smartctl and hdparm printed for the
// same disks (fixtures/<disk>.smartctl-i-A.txt, <disk>.hdparm-I.txt), so every
// disk of the folder is checked without a value typed here.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include "ata/identify_decoder.h"
#include "ata/testing/drive_database_file.h"
#include "ata/testing/report_harness.h"
#include "common/formatters.h"
#include "common/settings.h"
#include "discovery/device_display_name.h"
#include "drive_report/details_report.h"
#include "drive_report/smart_report.h"
#include "platform/sim/sim_fixture.h"
#include "platform/win_structs.h"
#include "tool_reports.h"

namespace bramlex::ata {
namespace {

using report::ShowDeviceDetails;
using report::ShowSmartReport;
using testing::HdparmReport;
using testing::ReportHarness;
using testing::ScopedDriveDatabase;
using testing::SmartctlReport;

// Ends with a slash, because file names are appended to it directly.
const QString kFixtures = QStringLiteral(BRAMLEX_ATA_FIXTURES "/");

// An unreadable file marks the test as failed but lets it run on with empty bytes. ADD_FAILURE is
// used because the fatal ASSERT macros cannot stand in a function that returns a value.
QByteArray FixtureBytes(const QString& name) {
  QFile file(kFixtures + name);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << name.toStdString();
    return {};
  }
  return file.readAll();
}

// A file of another size fails the test without stopping it. The copy is limited to 512 bytes so
// that a long file cannot overrun the block, and a short one leaves the rest zero.
AtaDataBlock Block(const QString& name) {
  const QByteArray bytes = FixtureBytes(name);
  AtaDataBlock block{};
  EXPECT_EQ(bytes.size(), 512) << name.toStdString();
  std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), 512), block.begin());
  return block;
}

// The disks of the folder that have a block named `<disk>.<suffix>`.
QStringList DisksWith(const QString& suffix) {
  QStringList disks = QDir(kFixtures).entryList({QStringLiteral("*.") + suffix}, QDir::Files, QDir::Name);
  // The extra character is the dot before the suffix: "piix-master.identify.bin" loses 13
  // characters and becomes "piix-master".
  for (QString& disk : disks) disk.chop(suffix.size() + 1);
  // Without this check an empty or misplaced folder would let the tests that loop over the disks
  // pass with nothing compared.
  EXPECT_FALSE(disks.isEmpty()) << "no *." << suffix.toStdString() << " in " << kFixtures.toStdString();
  return disks;
}

SmartctlReport Smartctl(const QString& disk) {
  return testing::ReadSmartctl(FixtureBytes(disk + QStringLiteral(".smartctl-i-A.txt")));
}
HdparmReport Hdparm(const QString& disk) {
  return testing::ReadHdparm(FixtureBytes(disk + QStringLiteral(".hdparm-I.txt")));
}

// The 48-bit count is taken only when it is above the 28-bit one.
bool Lba48Taken(const HdparmReport& h) { return h.lba48Sectors && *h.lba48Sectors > h.lbaSectors; }

// Builds the passport the decoder should produce, using only what the two tools printed. The
// strings, the S.M.A.R.T. state and the sector size come from smartctl, the rest from hdparm; the
// test then compares the decoder with the other tool where both print the same fact.
T_IDE_PASSPORT PassportOfTheTools(const SmartctlReport& s, const HdparmReport& h) {
  T_IDE_PASSPORT p;
  p.name = s.model;
  p.fw = s.firmware;
  p.sn = s.serial;
  p.lba28support = h.lba;
  p.lba28sectors = h.lbaSectors;
  p.lba48support = Lba48Taken(h);
  // The optional may be read here because Lba48Taken is true only when it holds a value. When the
  // 48-bit count is absent or not above the 28-bit one, the passport carries 0 and lbasectors
  // falls back to the 28-bit count.
  p.lba48sectors = p.lba48support ? *h.lba48Sectors : 0;
  p.lbasectors = p.lba48support ? p.lba48sectors : p.lba28sectors;
  p.readmultiplesectors = static_cast<uint8_t>(h.multipleMax);
  p.securitysupport = h.Supports(QStringLiteral("Security Mode feature set"));
  // The lock and the level count only on a disk with the security feature set; otherwise both stay
  // false whatever hdparm printed.
  p.locked = p.securitysupport && h.locked;
  p.lockedmax = p.securitysupport && h.securityLevelMaximum;
  p.hpasupport = h.Supports(QStringLiteral("Host Protected Area feature set"));
  p.smartsupport = s.smartAvailable;
  p.smartenabled = s.smartEnabled;
  p.aamsupport = h.Supports(QStringLiteral("Automatic Acoustic Management feature set"));
  p.dmasupport = !h.udmaModes.empty();
  // The passport keeps the highest UDMA mode. The condition matters: on an empty list max_element
  // returns the end iterator, which must not be dereferenced.
  if (p.dmasupport) p.dmamodesupport = static_cast<uint8_t>(*std::max_element(h.udmaModes.begin(), h.udmaModes.end()));
  p.dmamodeselected = static_cast<uint8_t>(h.udmaSelected.value_or(0));
  p.buffersize = static_cast<uint32_t>(h.bufferBytes);
  p.sectorsize = s.sectorSize;
  p.QueueSupported = h.queueDepth.has_value();
  // hdparm prints the real depth while the passport keeps it less one, as IDENTIFY does: a printed
  // 32 is expected as 31. Without a queue the field is 0.
  p.QueueDepth = h.queueDepth ? *h.queueDepth - 1 : 0;
  // hdparm names word 84 bit 4, the streaming feature set of ATA/ATAPI-7, "Media Card Pass-Through".
  p.StreamingSupported = h.Supports(QStringLiteral("Media Card Pass-Through"));
  return p;
}

// Decodes every IDENTIFY block of the folder and compares the whole passport at once, so a field
// that differs fails even if no line here names it.
TEST(RealDisks, IdentifyDecodesToWhatTheToolsPrint) {
  for (const QString& disk : DisksWith(QStringLiteral("identify.bin"))) {
    SCOPED_TRACE(disk.toStdString());
    const SmartctlReport s = Smartctl(disk);
    const HdparmReport h = Hdparm(disk);
    const T_IDE_PASSPORT decoded = DecodeIdentifyData(Block(disk + QStringLiteral(".identify.bin")));
    EXPECT_EQ(decoded, PassportOfTheTools(s, h));
    // The expected passport took these strings from smartctl, so they are held against hdparm as
    // well. The sector size and the S.M.A.R.T. flags below get the same second check.
    EXPECT_EQ(QStringList({decoded.name, decoded.fw, decoded.sn}), QStringList({h.model, h.firmware, h.serial}));
    EXPECT_EQ(decoded.sectorsize, h.logicalSectorSize);
    EXPECT_EQ(decoded.smartsupport, h.Supports(QStringLiteral("SMART feature set")));
    EXPECT_EQ(decoded.smartenabled, h.features.value(QStringLiteral("SMART feature set")));
  }
}

// The same five opening lines for both reports, which differ only in the title before the device
// name.
QStringList Header(const ReportHarness& h, const QString& title) {
  return {QStringLiteral(" "), QStringLiteral("Текущая дата и время: 14.12.2013 13:52:07"),
          QStringLiteral("Bramlex 4.40; ") + ProductWebAddress(),
          title + discovery::DeviceDisplayName(h.session.DeviceTable, 1), QStringLiteral(" ")};
}

// The text after `label` on the report's line that starts with it; none when no line does.
std::optional<QString> After(const QStringList& lines, const QString& label) {
  // The first match wins, so a label must be long enough to tell its line from similar ones.
  // "Режим LBA " with its final space does not match the "Режим LBA-48" line, and the colon after
  // "LBA" keeps the 28-bit count apart from the "LBA48:" one.
  for (const QString& line : lines) {
    if (line.startsWith(label)) return line.mid(label.size());
  }
  return std::nullopt;
}

QString Supported(bool supported) {
  return supported ? QStringLiteral("поддерживается") : QStringLiteral("не поддерживается");
}

// Runs the whole path from the simulated drive to the report text for each disk, and looks lines
// up by label instead of comparing full lists, as the disks differ in which lines they have.
TEST(RealDisks, DetailsReportsShowWhatTheToolsPrint) {
  for (const QString& disk : DisksWith(QStringLiteral("identify.bin"))) {
    SCOPED_TRACE(disk.toStdString());
    const SmartctlReport s = Smartctl(disk);
    const HdparmReport h = Hdparm(disk);
    ReportHarness harness(platform::BusTypeAta, 0);
    harness.ata->identify = Block(disk + QStringLiteral(".identify.bin"));

    ShowDeviceDetails(harness.session);

    const QStringList& lines = harness.details();
    EXPECT_EQ(lines.mid(0, 5), Header(harness, QStringLiteral("Сведения о устройстве для ")));
    const bool security = h.Supports(QStringLiteral("Security Mode feature set"));
    // An empty value means the report must not have that line at all, since After also returns
    // none when no line starts with the label. That is how a disk without a buffer size or a queue
    // is checked.
    const struct {
      const char* label;
      std::optional<QString> value;
    } rows[] = {
        {"Модель: ", s.model},
        {"Редакция прошивки: ", s.firmware},
        {"Серийный №: ", s.serial},
        {"Размер буфера: ", h.bufferBytes ? std::optional(FormatSize(h.bufferBytes)) : std::nullopt},
        {"Режим LBA ", Supported(h.lba)},
        {"Режим LBA-48 ", Supported(Lba48Taken(h))},
        {"Доступные секторы с командами LBA: ", FormatThousands(h.lbaSectors)},
        {"Доступные секторы с командами LBA48: ", FormatThousands(Lba48Taken(h) ? *h.lba48Sectors : 0)},
        {"Полный объем устройства: ", s.capacity + QStringLiteral(" байт")},
        {"Функции безопасности ", security ? QStringLiteral("поддерживаются") : QStringLiteral("не поддерживаются")},
        {"Диск ", security && h.locked ? QStringLiteral("ЗАБЛОКИРОВАН") : QStringLiteral("не заблокирован")},
        {"SMART ", Supported(s.smartAvailable)},
        {"HPA (Хост-защищенная область) ", Supported(h.Supports(QStringLiteral("Host Protected Area feature set")))},
        {"AAM (Автоматическое управление акустикой) ",
         Supported(h.Supports(QStringLiteral("Automatic Acoustic Management feature set")))},
        {"Функция потоковой передачи ", Supported(h.Supports(QStringLiteral("Media Card Pass-Through")))},
        {"Очередь команд ", Supported(h.queueDepth.has_value()) + QStringLiteral(" этим устройством")},
        {"Макс. глубина очереди: ", h.queueDepth ? std::optional(QString::number(*h.queueDepth)) : std::nullopt},
    };
    // The labels are plain char strings holding Cyrillic text, so they are converted from UTF-8
    // before the comparison.
    for (const auto& row : rows) EXPECT_EQ(After(lines, QString::fromUtf8(row.label)), row.value) << row.label;
  }
}

// A table row: " 190  BE  Airflow Temperature               69       69         522125343".
struct TableRow {
  int id = 0;
  int current = 0;
  int worst = 0;
  uint64_t raw = 0;
};

std::vector<TableRow> TableRows(const QStringList& lines) {
  // Captures the decimal id, current, worst and raw values; the hexadecimal id is matched but not
  // kept. The name may contain spaces and digits, so the numbers are anchored to the end of the
  // line, where a remark in brackets may follow. The sample row gives 190, 69, 69 and 522125343.
  static const QRegularExpression row(QStringLiteral("^ (\\d+) +[0-9A-F]{2}  .* (\\d+) +(\\d+) +(\\d+)(  \\(.*)?$"));
  std::vector<TableRow> rows;
  // Lines that do not fit the pattern, such as headings, are passed over silently. A table row
  // whose layout changed would vanish the same way, so the caller has to compare the number of
  // rows.
  for (const QString& line : lines) {
    const QRegularExpressionMatch m = row.match(line);
    if (m.hasMatch()) {
      rows.push_back(
          {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toULongLong()});
    }
  }
  return rows;
}

// smartctl's raw column of a temperature: "31" or "31 (Min/Max 20/45)".
const QRegularExpression kTemperatureRaw(QStringLiteral("^(\\d+)(?: \\(Min/Max (\\d+)/(\\d+)\\))?$"));

// The value smartctl prints for the attribute named `name` in the form the
// report's decoded values give it; "не сообщается" when the table lacks it.
QString CountOf(const SmartctlReport& s, const char* name, const QString& unit = QString()) {
  const testing::SmartctlAttribute* a = s.Attribute(QString::fromLatin1(name));
  return a ? a->raw + unit : QStringLiteral("не сообщается");
}

// Temperature_Celsius is preferred and the airflow temperature serves only when the first is
// absent. "31" becomes "31 °C", and "31 (Min/Max 20/45)" becomes "31 °C (мин. 20, макс. 45 °C)".
QString TemperatureOf(const SmartctlReport& s) {
  const testing::SmartctlAttribute* a = s.Attribute(QStringLiteral("Temperature_Celsius"));
  if (a == nullptr) a = s.Attribute(QStringLiteral("Airflow_Temperature_Cel"));
  if (a == nullptr) return QStringLiteral("не сообщается");
  const QRegularExpressionMatch m = kTemperatureRaw.match(a->raw);
  QString text = m.captured(1) + QStringLiteral(" °C");
  if (!m.captured(2).isEmpty()) text += QStringLiteral(" (мин. %1, макс. %2 °C)").arg(m.captured(2), m.captured(3));
  return text;
}

// Feeds each disk's stored attribute data to the simulated drive and compares the report three
// ways with smartctl: the table rows, the JSON's raw texts and the decoded lines under the table.
TEST(RealDisks, SmartReportsShowWhatSmartctlPrints) {
  for (const QString& disk : DisksWith(QStringLiteral("smart-read-data.bin"))) {
    SCOPED_TRACE(disk.toStdString());
    const SmartctlReport s = Smartctl(disk);
    ReportHarness h(platform::BusTypeAta, 0);
    h.ata->identify = Block(disk + QStringLiteral(".identify.bin"));
    h.ata->smartData = Block(disk + QStringLiteral(".smart-read-data.bin"));
    // The drive starts in the state smartctl found, on or off, because the last check of the loop
    // expects that state again after the drive has been read for the text and once more for the
    // JSON.
    h.ata->smartEnabled = s.smartEnabled;

    ShowSmartReport(h.session);

    const QStringList& lines = h.smart();
    EXPECT_EQ(lines.mid(0, 5), Header(h, QStringLiteral("Данные SMART для ")));
    const std::vector<TableRow> rows = TableRows(lines);
    // Rows, JSON attributes and smartctl's attributes are walked with one index below, so the
    // lengths must agree before the loop; a mismatch ends the test. The order must agree as well,
    // which the id check confirms row by row.
    ASSERT_EQ(rows.size(), s.attributes.size());
    // Each raw value read in its format is what smartctl printed for it.
    const Json attributes = report::SmartReportJson(report::ReadSmart(h.session)).at("attributes");
    ASSERT_EQ(attributes.size(), s.attributes.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const testing::SmartctlAttribute& a = s.attributes[i];
      SCOPED_TRACE(a.name.toStdString());
      EXPECT_EQ(attributes[i].at("raw_text").get<QString>(), a.raw);
      EXPECT_EQ(rows[i].id, a.id);
      EXPECT_EQ(rows[i].current, a.value);
      EXPECT_EQ(rows[i].worst, a.worst);
      // smartctl prints a temperature's raw value decoded: its lowest byte is the temperature.
      const QRegularExpressionMatch temperature = kTemperatureRaw.match(a.raw);
      // The pattern is applied to every attribute, as a plain count has the same form as a plain
      // temperature. Any other raw form ends the test here, because the comparisons below would
      // have no number to use.
      ASSERT_TRUE(temperature.hasMatch()) << "smartctl's raw form " << a.raw.toStdString() << " is not read here";
      if (temperature.captured(2).isEmpty()) {
        EXPECT_EQ(QString::number(rows[i].raw), a.raw);
      } else {
        // With a minimum and maximum present, the raw number packs several values and cannot equal
        // the printed text. For example, 522125343 is 0x1F1F001F, whose lowest byte 0x1F is 31.
        EXPECT_EQ(QString::number(rows[i].raw & 0xFF), temperature.captured(1));
      }
    }
    // Here an attribute missing from smartctl's table still needs its line, with "не сообщается"
    // as the value, unlike the details report where such lines are left out.
    const struct {
      const char* label;
      QString value;
    } decoded[] = {
        {"Температура: ", TemperatureOf(s)},
        {"Время работы: ", CountOf(s, "Power_On_Hours", QStringLiteral(" ч."))},
        {"Включений: ", CountOf(s, "Power_Cycle_Count")},
        {"Переназначенные секторы: ", CountOf(s, "Reallocated_Sector_Ct")},
        {"Нестабильные секторы: ", CountOf(s, "Current_Pending_Sector")},
    };
    for (const auto& d : decoded) EXPECT_EQ(After(lines, QString::fromUtf8(d.label)), d.value) << d.label;
    // The verdict and the self-test log come from the simulated drive's answers: no threshold exceeded, no self-test
    // run.
    EXPECT_EQ(After(lines, QStringLiteral("Состояние: ")), QStringLiteral("исправен"));
    EXPECT_EQ(lines.mid(lines.size() - 2),
              QStringList({QStringLiteral("Журнал самопроверок пуст."), QStringLiteral(" ")}));
    EXPECT_EQ(h.ata->smartEnabled, s.smartEnabled) << "the disk keeps the S.M.A.R.T. state it was found in";
  }
}

// The demonstration machine's ATA disk has the blocks of the PIIX master and
// shows the same reports; its S.M.A.R.T. stays off.
TEST(RealDisks, DemonstrationMachineDisk) {
  // Reports made from the stored blocks serve as the reference; the demonstration machine, loaded
  // from its own file, must then produce the same lines.
  ReportHarness fixture(platform::BusTypeAta, 0);
  fixture.ata->identify = Block(QStringLiteral("piix-master.identify.bin"));
  fixture.ata->smartData = Block(QStringLiteral("piix-master.smart-read-data.bin"));
  ShowDeviceDetails(fixture.session);
  ShowSmartReport(fixture.session);

  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  auto machine = platform::sim::LoadSimMachineFromFile(QStringLiteral(BRAMLEX_DEMO_MACHINE));
  discovery::Session session(*machine, log.logs, errors);
  discovery::TDeviceTable& entry = session.DeviceTable[1];
  // The device-table entry is filled in by hand. It must be complete and selected, and the handle
  // opened from its path, before any report is shown, since the reports work on the session's
  // chosen drive.
  entry.DevicePath = QStringLiteral("\\\\.\\PhysicalDrive4");
  entry.DeviceNumber = 4;
  entry.IdentifyData.BusType = platform::BusTypeAta;
  session.SelectedDevice = 1;
  session.DeviceHandle = machine->CreateFile(entry.DevicePath, platform::kGenericReadWrite, platform::kShareNone);

  ShowDeviceDetails(session);
  ShowSmartReport(session);
  // The S.M.A.R.T. report is shown twice to prove that the first run leaves the drive as it was,
  // so that the second run gives the same text.
  ShowSmartReport(session);

  // Past the header, which names the device-table entry.
  EXPECT_EQ(log.view.details.mid(5), fixture.details().mid(5));
  const qsizetype report = fixture.smart().size();
  ASSERT_EQ(log.view.smart.size(), 2 * report);
  // The log holds two reports one after the other. The first is compared with the reference from
  // its sixth line on, up to its own end; the second must equal the first in full, header
  // included.
  EXPECT_EQ(log.view.smart.mid(5, report - 5), fixture.smart().mid(5));
  EXPECT_EQ(log.view.smart.mid(report), log.view.smart.mid(0, report));
  int disables = 0;
  for (const auto& request : machine->requests) {
    // Each match adds 1 to the count. Byte 4 of the request's input follows the four-byte buffer
    // size and holds the features register, where 0xD9 is the command that switches S.M.A.R.T.
    // off. The size is tested first so that a short input is never indexed beyond its end.
    disables +=
        request.code == platform::SMART_SEND_DRIVE_COMMAND && request.input.size() > 4 && request.input[4] == 0xD9;
  }
  EXPECT_EQ(disables, 2) << "S.M.A.R.T. was off: each report switches it off again";
}

// The demonstration machine's SATA disks: a full attribute table with
// thresholds, one disk healthy, the other worn (a few reallocated and pending
// sectors), so that the table, the verdict and the decoded values show at once.
TEST(RealDisks, DemonstrationMachineSataDisks) {
  // Points to a database that does not exist, so the expected readings rest on the program's own
  // attribute formats.
  const ScopedDriveDatabase database(QStringLiteral("/nonexistent/drivedb.h"));
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  auto machine = platform::sim::LoadSimMachineFromFile(QStringLiteral(BRAMLEX_DEMO_MACHINE));
  discovery::Session session(*machine, log.logs, errors);
  // The reasons must match as a whole list and in order, while the decoded lines need only appear
  // somewhere in the report body.
  struct Disk {
    uint32_t number;
    const char* verdict;
    QStringList reasons, decoded;
  };
  // The second disk shows that the verdict does not rest on the drive's own status alone: no
  // threshold is exceeded, yet the non-zero counts of attributes 5, 187, 197 and 198 make it
  // "worn", each with its own reason line.
  const Disk disks[] = {
      {0,
       "good",
       {QStringLiteral("SMART RETURN STATUS: пороги не превышены")},
       {"Температура: 35 °C", "Время работы: 21344 ч.", "Включений: 1497", "Переназначенные секторы: 0",
        "Нестабильные секторы: 0"}},
      {1,
       "worn",
       {QStringLiteral("SMART RETURN STATUS: пороги не превышены"),
        QStringLiteral("переназначенные секторы (атрибут 5): 8"),
        QStringLiteral("неисправимые ошибки (атрибут 187): 3"),
        QStringLiteral("нестабильные секторы (атрибут 197): 16"),
        QStringLiteral("неисправимые секторы (офлайн) (атрибут 198): 16")},
       {"Температура: 34 °C (мин. 17, макс. 45 °C)", "Время работы: 31415 ч.", "Включений: 412",
        "Переназначенные секторы: 8", "Нестабильные секторы: 16"}},
  };
  for (const Disk& d : disks) {
    SCOPED_TRACE(d.number);
    // Both disks use the same table entry in turn, so the path, the number and the handle have to
    // be replaced together; otherwise the session would describe one drive and read another.
    discovery::TDeviceTable& entry = session.DeviceTable[1];
    entry.DevicePath = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(d.number);
    entry.DeviceNumber = d.number;
    entry.IdentifyData.BusType = platform::BusTypeSata;
    session.SelectedDevice = 1;
    session.DeviceHandle = machine->CreateFile(entry.DevicePath, platform::kGenericReadWrite, platform::kShareNone);
    // The drive is read once, and both the JSON and the text body are made from these readings.
    const report::SmartReadings readings = report::ReadSmart(session);
    const Json json = report::SmartReportJson(readings);
    // A lower bound is enough here, as the aim is a full table; the loop after it requires a
    // threshold for every attribute and prints the one that lacks it.
    EXPECT_GE(json.at("attributes").size(), 17u);
    for (const Json& a : json.at("attributes")) EXPECT_FALSE(a.at("threshold").is_null()) << a.dump();
    EXPECT_EQ(json.at("health").at("verdict").get<std::string>(), d.verdict);
    EXPECT_EQ(json.at("health").at("reasons").get<QStringList>(), d.reasons);
    const QStringList body = report::SmartReportBody(readings);
    for (const QString& line : d.decoded) EXPECT_TRUE(body.contains(line)) << line.toStdString();
    // The next pass overwrites DeviceHandle, so the handle has to be closed first or it would be
    // lost while still open.
    machine->CloseHandle(session.DeviceHandle);
  }
}

}  // namespace
}  // namespace bramlex::ata
