// The decoders and the reports facing the blocks of qemu's emulated NVMe
// controller; the expected values are those smartctl and nvme-cli printed for
// the same drive at the same moment (src/nvme/tests/fixtures/qemu.*.txt).
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "drive_report/details_report.h"
#include "drive_report/nvme_health_fields.h"
#include "drive_report/smart_report.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/testing/nvme_fixtures.h"
#include "platform/sim/sim_fixture.h"

namespace bramlex::nvme {
namespace {

using testing::FixtureBytes;
using testing::NvmeHarness;

// The value of a "Label:   value" line of a tool's report, blanks around it removed.
QString ToolValue(const QString& file, const QString& label) {
  // The first line that begins with the label wins, so a label that is the start of another one
  // must carry its colon: "Available Spare:" does not hit the "Available Spare Threshold:" line. A
  // match further along a line does not count, which lets "Temperature:" pass over "Warning  Comp.
  // Temperature Time:".
  for (const QString& line : QString::fromUtf8(FixtureBytes(file)).split(QLatin1Char('\n'))) {
    if (line.startsWith(label)) return line.mid(label.size()).trimmed();
  }
  // A missing line is a failure of its own, but the caller goes on with a null string, which the
  // number conversions below turn into 0. The fatal ASSERT macros cannot be used here, as they
  // need a function that returns void.
  ADD_FAILURE() << "no line " << label.toStdString() << " in " << file.toStdString();
  return {};
}

// The label has to repeat smartctl's spacing exactly, as with the two blanks in "Warning  Comp.
// Temp. Threshold:".
QString Smartctl(const char* label) {
  return ToolValue(QStringLiteral("qemu.smartctl-a.txt"), QString::fromUtf8(label));
}
// nvme-cli pads the field name to a fixed column before the colon, and the padding is rebuilt
// here: "vwc" becomes "vwc", seven blanks and ":".
QString IdCtrl(const char* field) {
  return ToolValue(QStringLiteral("qemu.nvme-id-ctrl.txt"), QString::fromUtf8(field).leftJustified(10) + ':');
}
// The name column of the namespace listing is 8 wide, not 10, so "dlfeat" gets two blanks before
// its colon.
QString IdNs(const char* field) {
  return ToolValue(QStringLiteral("qemu.nvme-id-ns.txt"), QString::fromUtf8(field).leftJustified(8) + ':');
}
// smartctl's counters ("7 [3.58 MB]", "1,234"): the number alone.
QString Number(const QString& text) { return text.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(',')); }
// The row of a health-table field: its value column.
QString TableValue(const QStringList& lines, const QString& name) {
  // Two blanks mark the end of the name: "Available Spare" does not match the row of "Available
  // Spare Threshold", where a single blank follows the word Spare.
  for (const QString& line : lines) {
    if (line.startsWith(QStringLiteral(" ") + name + QStringLiteral("  "))) {
      // The value column covers offsets 39 to 58. The note to its right is cut off and the padding
      // trimmed. A value longer than 20 characters would lose its tail here; the small counters of
      // this fixture stay well below that.
      return line.mid(39, 20).trimmed();
    }
  }
  ADD_FAILURE() << "no row " << name.toStdString();
  return {};
}

// The decoded numbers are put into smartctl's own wording and compared as strings, so a wrong
// digit, width or unit fails as well as a wrong field. Where smartctl lists command names, the
// flag is compared with the presence of the name.
TEST(NvmeRealFixtures, ControllerIdentityIsWhatSmartctlAndNvmeCliPrint) {
  const NvmeController c = DecodeNvmeController(testing::QemuController());
  EXPECT_EQ(c.model, Smartctl("Model Number:"));
  EXPECT_EQ(c.serial, Smartctl("Serial Number:"));
  EXPECT_EQ(c.firmware, Smartctl("Firmware Version:"));
  // Four lower-case hex digits, padded with zeros as smartctl prints them: vendor 1B36 gives
  // "0x1b36".
  EXPECT_EQ(QStringLiteral("0x%1").arg(c.pciVendor, 4, 16, QLatin1Char('0')), Smartctl("PCI Vendor ID:"));
  EXPECT_EQ(QStringLiteral("0x%1").arg(c.pciSubsystemVendor, 4, 16, QLatin1Char('0')),
            Smartctl("PCI Vendor Subsystem ID:"));
  EXPECT_EQ(QString::number(c.controllerId), Smartctl("Controller ID:"));
  EXPECT_EQ(QString::number(c.namespaceCount), Smartctl("Number of Namespaces:"));
  EXPECT_EQ(QStringLiteral("%1.%2").arg(c.versionMajor).arg(c.versionMinor), Smartctl("NVMe Version:"));
  // MDTS is a power of two counted in pages: 7 gives 1 << 7 = 128 pages. The formula holds only
  // for a drive with a limit, since an MDTS of 0 means there is none, not one page.
  EXPECT_EQ(QStringLiteral("%1 Pages").arg(1u << c.mdts), Smartctl("Maximum Data Transfer Size:"));
  // The thresholds are stored in kelvins and shown in whole degrees: 343 K is 70 Celsius, and the
  // critical 373 K below is 100.
  EXPECT_EQ(QStringLiteral("%1 Celsius").arg(KelvinToCelsius(c.warningTemperature)),
            Smartctl("Warning  Comp. Temp. Threshold:"));
  EXPECT_EQ(QStringLiteral("%1 Celsius").arg(KelvinToCelsius(c.criticalTemperature)),
            Smartctl("Critical Comp. Temp. Threshold:"));
  // smartctl names the optional commands: "Format" among the admin ones,
  // "DS_Mngmt" and "Wr_Zero" among the NVM ones; nvme-cli gives the raw words.
  EXPECT_EQ(c.formatNvm, Smartctl("Optional Admin Commands").contains(QStringLiteral(" Format")));
  EXPECT_EQ(c.deallocate, Smartctl("Optional NVM Commands").contains(QStringLiteral("DS_Mngmt")));
  EXPECT_EQ(c.writeZeroes, Smartctl("Optional NVM Commands").contains(QStringLiteral("Wr_Zero")));
  // Base 0 lets toUInt take the word as hex with a 0x prefix or as plain decimal. Bit 0 of VWC
  // says that a volatile write cache is present; the other bits must not influence the flag.
  EXPECT_EQ(c.volatileWriteCache, (IdCtrl("vwc").toUInt(nullptr, 0) & 1) != 0);
  // This pins the tool's own answer first: no sanitize bit is set, so the three decoded flags
  // below have to be false together.
  EXPECT_EQ(IdCtrl("sanicap"), QStringLiteral("0"));
  EXPECT_FALSE(c.sanitizeBlock || c.sanitizeCrypto || c.sanitizeOverwrite);
  // With sanitize ruled out above, Format NVM alone has to be enough for the drive to count as
  // able to erase itself.
  EXPECT_TRUE(c.HasOwnErase());  // Format NVM
}

TEST(NvmeRealFixtures, NamespaceIsWhatNvmeCliPrints) {
  const NvmeNamespace ns = DecodeNvmeNamespace(testing::QemuNamespace());
  // Base 0 again: "0x30000" and "196608" give the same block count.
  EXPECT_EQ(ns.size, IdNs("nsze").toULongLong(nullptr, 0));
  EXPECT_EQ(ns.capacity, IdNs("ncap").toULongLong(nullptr, 0));
  EXPECT_EQ(ns.used, IdNs("nuse").toULongLong(nullptr, 0));
  // "dlfeat  : 1": deallocated blocks read as zeros.
  ASSERT_EQ(IdNs("dlfeat").toUInt(), 1u);
  EXPECT_EQ(ns.deallocatedReads, uint8_t{0x00});
  // NLBAF counts from zero, so 7 stands for 8 formats. The check is fatal because the loop below
  // indexes the list by the numbers read from the text.
  ASSERT_EQ(ns.formats.size(), IdNs("nlbaf").toULongLong() + 1);
  // "lbaf  0 : ms:0   lbads:9  rp:0 (in use)"
  const QString text = QString::fromUtf8(FixtureBytes(QStringLiteral("qemu.nvme-id-ns.txt")));
  // MultilineOption makes ^ match at the start of each line instead of only at the start of the
  // text. The fifth group is optional and stays empty for the formats that are not in use.
  static const QRegularExpression lbaf(
      QStringLiteral("^lbaf +(\\d+) : ms:(\\d+) +lbads:(\\d+) +rp:(\\d+)( \\(in use\\))?"),
      QRegularExpression::MultilineOption);
  std::size_t seen = 0;
  for (auto it = lbaf.globalMatch(text); it.hasNext(); ++seen) {
    const auto m = it.next();
    // at() throws for an index outside the decoded list, so a row too many ends the test with a
    // failure instead of reading past the end.
    const NvmeLbaFormat& f = ns.formats.at(m.captured(1).toUInt());
    EXPECT_EQ(f.metadataBytes, m.captured(2).toUInt());
    EXPECT_EQ(f.sizePower, m.captured(3).toUInt());
    EXPECT_EQ(f.relativePerformance, m.captured(4).toUInt());
    // This works both ways: the row marked "(in use)" must be the formatted index, and a row
    // without the mark must not be.
    EXPECT_EQ(ns.formattedIndex == f.index, !m.captured(5).isEmpty()) << f.index;
  }
  // Without this count, an expression that matched no line at all would let the loop pass without
  // checking anything.
  EXPECT_EQ(seen, ns.formats.size());
  // Formatted() returns a pointer that is dereferenced next, so a null has to stop the test here.
  ASSERT_NE(ns.Formatted(), nullptr);
  // smartctl's "Namespace 1 Size/Capacity" is the size in bytes.
  EXPECT_EQ(ns.size * LbaFormatBytes(*ns.Formatted()), 100663296u);
}

TEST(NvmeRealFixtures, HealthTableShowsWhatSmartctlPrints) {
  const QStringList lines = report::NvmeHealthLines(testing::QemuHealth());
  EXPECT_EQ(lines.front(), QStringLiteral("Критических предупреждений нет."));
  EXPECT_EQ(TableValue(lines, "Critical Warning"), Smartctl("Critical Warning:"));
  // The value column holds the bare number, so the unit or percent sign that smartctl prints is
  // added on the table's side of the comparison.
  EXPECT_EQ(TableValue(lines, "Composite Temperature") + QStringLiteral(" Celsius"), Smartctl("Temperature:"));
  EXPECT_EQ(TableValue(lines, "Available Spare") + '%', Smartctl("Available Spare:"));
  EXPECT_EQ(TableValue(lines, "Available Spare Threshold") + '%', Smartctl("Available Spare Threshold:"));
  EXPECT_EQ(TableValue(lines, "Percentage Used") + '%', Smartctl("Percentage Used:"));
  // The names are paired because they are not always the same: smartctl puts two blanks after
  // "Warning" to line up with "Critical", the table puts one.
  const struct {
    const char* row;
    const char* smartctl;
  } counters[] = {{"Data Units Read", "Data Units Read:"},
                  {"Data Units Written", "Data Units Written:"},
                  {"Host Read Commands", "Host Read Commands:"},
                  {"Host Write Commands", "Host Write Commands:"},
                  {"Controller Busy Time", "Controller Busy Time:"},
                  {"Power Cycles", "Power Cycles:"},
                  {"Power On Hours", "Power On Hours:"},
                  {"Unsafe Shutdowns", "Unsafe Shutdowns:"},
                  {"Media and Data Integrity Errors", "Media and Data Integrity Errors:"},
                  {"Error Information Log Entries", "Error Information Log Entries:"},
                  {"Warning Comp. Temperature Time", "Warning  Comp. Temperature Time:"},
                  {"Critical Comp. Temperature Time", "Critical Comp. Temperature Time:"}};
  for (const auto& c : counters) {
    // The table shows counters without separators, so Number() strips smartctl's commas and its
    // size in brackets before the two are compared.
    EXPECT_EQ(TableValue(lines, QString::fromUtf8(c.row)), Number(Smartctl(c.smartctl))) << c.row;
  }
}

TEST(NvmeRealFixtures, DetailsReportOfTheEmulatedDrive) {
  NvmeHarness h;
  report::ShowDeviceDetails(h.session);
  // The whole body is compared, so an added, dropped or moved line fails, blank separators
  // included. The derived figures are 196,608 x 512 = 100,663,296 bytes for the namespace and 128
  // x 4096 = 524,288 bytes for the largest transfer.
  EXPECT_EQ(NvmeHarness::Body(h.log.view.details),
            QStringList({"Модель: QEMU NVMe Ctrl",
                         "Редакция прошивки: 7.2.22",
                         "Серийный №: NV-0005",
                         "Версия NVMe: 1.4",
                         "Производитель PCI: 1B36 (подсистема 1AF4)",
                         "Идентификатор контроллера: 0",
                         "Пространств имен: 256",
                         " ",
                         "ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:",
                         "Размер пространства имен: 196,608 сектор. (100,663,296 байт)",
                         "Емкость пространства имен: 196,608 сектор. (100,663,296 байт)",
                         "Используется: 196,608 сектор. (100,663,296 байт)",
                         "Формат LBA: 0: 512 байт, метаданные 0 байт, производительность наилучшая",
                         "Поддерживаемые форматы LBA:",
                         "  0: 512 байт, метаданные 0 байт, производительность наилучшая",
                         "  1: 512 байт, метаданные 8 байт, производительность наилучшая",
                         "  2: 512 байт, метаданные 16 байт, производительность наилучшая",
                         "  3: 512 байт, метаданные 64 байт, производительность наилучшая",
                         "  4: 4096 байт, метаданные 0 байт, производительность наилучшая",
                         "  5: 4096 байт, метаданные 8 байт, производительность наилучшая",
                         "  6: 4096 байт, метаданные 16 байт, производительность наилучшая",
                         "  7: 4096 байт, метаданные 64 байт, производительность наилучшая",
                         "Макс. размер передачи: 128 страниц (524,288 байт при странице 4096 байт)",
                         " ",
                         "ФУНКЦИИ:",
                         "Форматирование NVM (Format NVM) поддерживается",
                         "Очистка (Sanitize) блочным стиранием не поддерживается",
                         "Очистка (Sanitize) криптографическим стиранием не поддерживается",
                         "Очистка (Sanitize) перезаписью не поддерживается",
                         "Запись нулей (Write Zeroes) поддерживается",
                         "Освобождение блоков (Deallocate/TRIM) поддерживается",
                         "Энергозависимый кэш записи есть",
                         " ",
                         "ТЕМПЕРАТУРА:",
                         "Порог предупреждения: 70 °C (343 K)",
                         "Критический порог: 100 °C (373 K)"}));
}

TEST(NvmeRealFixtures, SmartReportOfTheEmulatedDrive) {
  NvmeHarness h;
  report::ShowSmartReport(h.session);
  const QStringList body = NvmeHarness::Body(h.log.view.smart);
  // Four heading lines, 30 field rows, one separator and 12 verdict lines make 47. The check is
  // fatal because the lines below are picked by fixed index.
  ASSERT_EQ(body.size(), 4 + 30 + 1 + 12);
  EXPECT_EQ(body.mid(0, 4),
            QStringList({"Критических предупреждений нет.", " ",
                         " Параметр                                          Значение  Примечание", QString(88, '-')}));
  // Whole rows are compared here, padding included, so a shift of the value column that
  // TableValue() would trim away shows up.
  EXPECT_EQ(body[4], " Critical Warning                                      0x00  нет");
  EXPECT_EQ(body[5], " Composite Temperature                                   50  °C (323 K)");
  // A data unit is 1000 blocks of 512 bytes: 7 x 512,000 = 3,584,000.
  EXPECT_EQ(body[10], " Data Units Read                                          7  = 3,584,000 байт");
  EXPECT_EQ(body[22], " Temperature Sensor 1                                     -  не сообщается");
  // The rows fill indexes 4 to 33, so the separator is 34 and the verdict starts at 35. A spare
  // area of 0% with a threshold of 0% still counts as healthy: it is equal to the threshold, not
  // below it.
  EXPECT_EQ(body[34], " ");
  // The verdict and the values smartctl prints for the drive (qemu.smartctl-a.txt).
  EXPECT_EQ(body.mid(35), QStringList({"Состояние: исправен", "  критических предупреждений нет", " ",
                                       "Температура: 50 °C", "Время работы: 0 ч.", "Включений: 0",
                                       "Запасная область: 0% (порог 0%)", "Израсходовано ресурса: 0%",
                                       "Ошибки носителя: 0", " ", "Журнал самопроверок недоступен.", " "}));
}

// The demonstration machine's NVMe drive answers with qemu's blocks, its
// trailing zero bytes left out of the file.
TEST(NvmeRealFixtures, DemoMachineDriveAnswersWithTheEmulatedBlocks) {
  const auto machine = platform::sim::LoadSimMachineFromFile(QStringLiteral(BRAMLEX_DEMO_MACHINE));
  const platform::Handle h =
      machine->CreateFile(QStringLiteral("\\\\.\\PhysicalDrive5"), platform::kGenericReadWrite, platform::kShareNone);
  NvmeIdentifyBlock identify{};
  NvmeHealthBlock health{};
  ASSERT_TRUE(NvmeIdentifyController(*machine, h, identify));
  // Whole blocks are compared, so the tail that the file leaves out must come back as zeros. The
  // same buffer takes the namespace next, which is why this check stands before that query.
  EXPECT_EQ(identify, testing::QemuController());
  ASSERT_TRUE(NvmeIdentifyNamespace(*machine, h, identify));
  EXPECT_EQ(identify, testing::QemuNamespace());
  ASSERT_TRUE(NvmeReadHealthLog(*machine, h, health));
  EXPECT_EQ(health, testing::QemuHealth());
}

TEST(NvmeRealFixtures, FixtureRefusesNvmeBlocksThatCannotBe) {
  // 2 x 513 hex digits are 513 bytes, one more than the 512 of the health log page.
  const std::string tooLong =
      R"({"number": 0, "nvmeControllerHex": "00", "nvmeHealthHex": ")" + std::string(2 * 513, '0') + R"("})";
  // The ATA block has its full 512 bytes, so its length gives no ground for refusal; what is wrong
  // is one drive with both an ATA and an NVMe identity.
  const std::string ataToo =
      R"({"number": 0, "nvmeControllerHex": "00", "identifyHex": ")" + std::string(2 * 512, '0') + R"("})";
  // The remaining case, written in place, is a health log on a drive without a controller block.
  for (const std::string& drive : {std::string(R"({"number": 0, "nvmeHealthHex": "00"})"), ataToo, tooLong}) {
    try {
      platform::sim::LoadSimMachineFromJson(QByteArray::fromStdString("{\"drives\": [" + drive + "]}"));
      ADD_FAILURE() << "accepted " << drive;
    } catch (const platform::sim::FixtureError& e) {
      // The message has to name an nvme field; otherwise a refusal for some unrelated reason, such
      // as broken JSON, would pass as the expected one.
      EXPECT_NE(std::string(e.what()).find("nvme"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace bramlex::nvme
