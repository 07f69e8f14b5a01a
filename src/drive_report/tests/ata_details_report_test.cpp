/*
 * Checks the text of the ATA details report line by line. Most tests put a made-up IDENTIFY block
 * into the harness's simulated drive, call ShowDeviceDetails on its session and compare the lines
 * collected in h.details(). Two others skip the drive and hand a passport straight to
 * DeviceDetailsLines, which suits states that are easier to build field by field or by decoding a
 * block. The block or the request handler must be in place before the report is shown, since the
 * drive is read during that call. Whole lists are compared where possible, so a missing, extra or
 * moved line fails too.
 */
#include <gtest/gtest.h>

#include "ata/identify_decoder.h"
#include "ata/testing/drive_database_file.h"
#include "ata/testing/identify_words.h"
#include "ata/testing/report_harness.h"
#include "common/settings.h"
#include "discovery/device_display_name.h"
#include "drive_report/details_report.h"
#include "drive_report/identify_fields.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

using platform::sim::IoctlReply;
using platform::sim::IoctlRequest;
using report::DeviceDetailsLines;
using report::ShowDeviceDetails;
using testing::IdentifyWords;
using testing::ReportHarness;

// The five lines that open the report, blank ones included; tests that index past the header count
// on that number. The date is a literal, so it matches only while the harness's clock stands at
// that moment. The device name comes from entry 1 of the device table.
QStringList Header(const ReportHarness& h) {
  return {QStringLiteral(" "), QStringLiteral("Текущая дата и время: 14.12.2013 13:52:07"),
          QStringLiteral("Bramlex 4.40; ") + ProductWebAddress(),
          QStringLiteral("Сведения о устройстве для ") + discovery::DeviceDisplayName(h.session.DeviceTable, 1),
          QStringLiteral(" ")};
}

// IDENTIFY keeps its strings at fixed words: the serial number in 10 to 19, the firmware in 23 to
// 26, the model in 27 to 46. Feature words are left for each test to set, and a feature whose word
// is not set is expected to be reported as not supported.
IdentifyWords Identity() {
  IdentifyWords w;
  w.Text(10, 10, "5VMXXXXX").Text(23, 4, "CC38").Text(27, 20, "ST3500418AS");
  return w;
}

TEST(ShowDeviceDetails, ReportsEverythingTheDiskSupports) {
  const ata::testing::ScopedDriveDatabase database(QStringLiteral(BRAMLEX_REPORT_FIXTURES "/test-drivedb.h"));
  ReportHarness h(platform::BusTypeSata, 0);
  IdentifyWords w = Identity();
  // Word 21 counts 512-byte units: 16384 × 512 = 8,388,608 bytes, shown as 8388,6. Bit 9 of word
  // 49 is LBA. Words 60 and 61 join low word first into 0x0FFFFFFF = 268,435,455, the ceiling of
  // 28-bit addressing. Word 83 sets bit 10 (LBA-48) and bit 9 (AAM).
  w.Set(21, 16384).Set(49, 0x0200).Set(60, 0xFFFF).Set(61, 0x0FFF).Set(83, 0x0600);
  // The 48-bit count is also stored low word first. It is above the 28-bit one, so the capacity
  // comes from it: 976,773,168 × 512 = 500,107,862,016 bytes.
  w.Set(100, 976773168 & 0xFFFF).Set(101, 976773168 >> 16);
  // Word 82 sets bits 0, 1 and 10: S.M.A.R.T., security and HPA. Bit 8 of word 128 gives the
  // maximum security level, bit 4 of word 84 streaming. Word 75 stores the queue depth less one,
  // so 31 must be shown as 32.
  w.Set(82, 0x0403).Set(85, 0x0001).Set(128, 0x0102).Set(84, 0x0010).Set(75, 31);
  h.ata->identify = w.block;

  ShowDeviceDetails(h.session);

  const QStringList expected =
      Header(h) +
      QStringList{
          QStringLiteral("Модель: ST3500418AS"),
          QStringLiteral("Редакция прошивки: CC38"),
          QStringLiteral("Серийный №: 5VMXXXXX"),
          QStringLiteral("Семейство: нет в базе накопителей smartmontools 7.3/4242"),
          QStringLiteral("Размер буфера: 8388,6 Kб"),
          QStringLiteral(" "),
          QStringLiteral("ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:"),
          QStringLiteral("Режим LBA поддерживается"),
          QStringLiteral("Режим LBA-48 поддерживается"),
          QStringLiteral("Доступные секторы с командами LBA: 268,435,455"),
          QStringLiteral("Доступные секторы с командами LBA48: 976,773,168"),
          QStringLiteral("Полный объем устройства: 500,107,862,016 байт"),
          QStringLiteral(" "),
          QStringLiteral("БЕЗОПАСНОСТЬ:"),
          QStringLiteral("Функции безопасности поддерживаются"),
          QStringLiteral("Диск ЗАБЛОКИРОВАН"),
          QStringLiteral("Уровень безопасности: Максимальный"),
          QStringLiteral("Устройство требует пароль ПОЛЬЗОВАТЕЛЯ для разблокировки."),
          QStringLiteral("Если пароль ПОЛЬЗОВАТЕЛЯ неизвестен, устройство может быть стерто с МАСТЕР-паролем."),
          QStringLiteral(" "),
          QStringLiteral("ФУНКЦИИ:"),
          QStringLiteral("SMART поддерживается"),
          QStringLiteral("HPA (Хост-защищенная область) поддерживается"),
          QStringLiteral("AAM (Автоматическое управление акустикой) поддерживается"),
          QStringLiteral("Функция потоковой передачи поддерживается"),
          QStringLiteral(" "),
          QStringLiteral("ОЧЕРЕДИ:"),
          QStringLiteral("Очередь команд поддерживается этим устройством"),
          QStringLiteral("Макс. глубина очереди: 32"),
      };
  EXPECT_EQ(h.details(), expected);
}

TEST(ShowDeviceDetails, ReportsWhatTheDiskLacks) {
  const ata::testing::ScopedDriveDatabase database(QStringLiteral("/nonexistent/drivedb.h"));
  ReportHarness h(platform::BusTypeAta, 1);
  IdentifyWords w = Identity();
  w.Set(49, 0x0200).Set(60, 0x4240).Set(61, 0x000F).Set(83, 0x0000);  // 1,000,000 sectors, 28-bit only
  h.ata->identify = w.block;

  ShowDeviceDetails(h.session);

  // Lines that would have nothing to say are left out altogether: no buffer size, no security
  // level or password advice, no queue depth. The capacity now rests on the 28-bit count:
  // 0x000F4240 = 1,000,000 sectors × 512 = 512,000,000 bytes.
  const QStringList expected =
      Header(h) + QStringList{
                      QStringLiteral("Модель: ST3500418AS"),
                      QStringLiteral("Редакция прошивки: CC38"),
                      QStringLiteral("Серийный №: 5VMXXXXX"),
                      QStringLiteral("Семейство: база накопителей smartmontools не найдена"),
                      QStringLiteral(" "),
                      QStringLiteral("ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:"),
                      QStringLiteral("Режим LBA поддерживается"),
                      QStringLiteral("Режим LBA-48 не поддерживается"),
                      QStringLiteral("Доступные секторы с командами LBA: 1,000,000"),
                      QStringLiteral("Доступные секторы с командами LBA48: 0"),
                      QStringLiteral("Полный объем устройства: 512,000,000 байт"),
                      QStringLiteral(" "),
                      QStringLiteral("БЕЗОПАСНОСТЬ:"),
                      QStringLiteral("Функции безопасности не поддерживаются"),
                      QStringLiteral("Диск не заблокирован"),
                      QStringLiteral(" "),
                      QStringLiteral("ФУНКЦИИ:"),
                      QStringLiteral("SMART не поддерживается"),
                      QStringLiteral("HPA (Хост-защищенная область) не поддерживается"),
                      QStringLiteral("AAM (Автоматическое управление акустикой) не поддерживается"),
                      QStringLiteral("Функция потоковой передачи не поддерживается"),
                      QStringLiteral(" "),
                      QStringLiteral("ОЧЕРЕДИ:"),
                      QStringLiteral("Очередь команд не поддерживается этим устройством"),
                  };
  EXPECT_EQ(h.details(), expected);
}

TEST(DeviceDetailsLines, SecurityLevels) {
  struct Case {
    bool locked, lockedmax;
    QStringList lines;
  };
  // The level and the password advice belong to a locked disk only, so the second case sets
  // lockedmax without locked and expects the single "not locked" line.
  const Case cases[] = {
      {true,
       false,
       {QStringLiteral("Диск ЗАБЛОКИРОВАН"), QStringLiteral("Уровень безопасности: Высокий"),
        QStringLiteral("Устройство требует пароль ПОЛЬЗОВАТЕЛЯ или МАСТЕР-пароль для разблокировки.")}},
      {false, true, {QStringLiteral("Диск не заблокирован")}},
  };
  for (const Case& c : cases) {
    T_IDE_PASSPORT p;
    p.securitysupport = true;
    p.locked = c.locked;
    p.lockedmax = c.lockedmax;
    const QStringList lines = DeviceDetailsLines(p);
    const qsizetype at = lines.indexOf(QStringLiteral("Функции безопасности поддерживаются"));
    ASSERT_GE(at, 0);
    // One line more than expected is taken, and it must be the blank line that closes the section.
    // An extra security line would therefore fail the test as well.
    EXPECT_EQ(lines.mid(at + 1, c.lines.size() + 1), c.lines + QStringList{QStringLiteral(" ")});
  }
}

// A 48-bit count whose capacity passes the 64-bit range (words 100 to 103 all
// but full) is held at the largest value, never shown negative.
TEST(DeviceDetailsLines, AbsurdSectorCountsSaturateTheCapacity) {
  IdentifyWords w = Identity();
  w.Set(49, 0x0200).Set(60, 0xFFFF).Set(61, 0x0FFF).Set(83, 0x0400);
  // The four words make 0x7FFFFFFFFFFFFFFF, the largest signed 64-bit value. The count itself
  // still fits, but multiplying it by 512 would overflow, so both lines end up showing the same
  // number.
  w.Set(100, 0xFFFF).Set(101, 0xFFFF).Set(102, 0xFFFF).Set(103, 0x7FFF);
  const QStringList lines = DeviceDetailsLines(DecodeIdentifyData(w.block));
  EXPECT_TRUE(lines.contains(QStringLiteral("Доступные секторы с командами LBA48: 9,223,372,036,854,775,807")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Полный объем устройства: 9,223,372,036,854,775,807 байт")));
}

TEST(ShowDeviceDetails, FailureTextsAndTheSecondAttemptOnAtaOnly) {
  struct Case {
    int64_t busType;
    size_t identifyCalls;
    QStringList tail;
  };
  // USB and SATA give up after one IDENTIFY with the general text. Only the ATA bus tries again,
  // and only there does the text name the error and the forum address.
  const Case cases[] = {
      {platform::BusTypeUsb, 1, {QStringLiteral("Сведения для этого устройства недоступны.")}},
      {platform::BusTypeSata, 1, {QStringLiteral("Сведения для этого устройства недоступны.")}},
      {platform::BusTypeAta,
       2,
       {QStringLiteral("Сведения недоступны: Внутренняя ошибка."),
        QStringLiteral("Напишите о проблеме на ") + SupportForumAddress()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busType);
    ReportHarness h(c.busType, 0);
    // Every request is refused, the probe included, so the number of probes sent equals the number
    // of attempts made.
    h.drive().handler = [](const IoctlRequest&) { return IoctlReply::Fail(platform::ERROR_INVALID_FUNCTION); };

    ShowDeviceDetails(h.session);

    EXPECT_EQ(h.details(), Header(h) + c.tail);
    // Every IDENTIFY begins with the capability probe.
    EXPECT_EQ(h.machine.RequestsWithCode(platform::SMART_GET_VERSION).size(), c.identifyCalls);
  }
}

TEST(ShowDeviceDetails, AnAtaDiskAnsweringTheSecondAttemptIsReported) {
  ReportHarness h(platform::BusTypeAta, 0);
  h.ata->identify = Identity().block;
  int refusals = 2;  // the probe and the miniport request of the first attempt
  // The init-capture copies the harness's own handler before the assignment replaces it, so the
  // wrapper can pass requests on once the refusals are used up. The counter is held by reference
  // and must outlive the report call.
  h.drive().handler = [&refusals, inner = h.drive().handler](const IoctlRequest& r) -> std::optional<IoctlReply> {
    if (refusals > 0) {
      --refusals;
      return IoctlReply::Fail(platform::ERROR_IO_DEVICE);
    }
    return inner(r);
  };

  ShowDeviceDetails(h.session);

  // Stops the test before the index and last() below could reach outside a short list. Index 5 is
  // the first line after the header, so finding the model there also shows that the failed first
  // attempt left no text behind.
  ASSERT_GT(h.details().size(), 5);
  EXPECT_EQ(h.details()[5], QStringLiteral("Модель: ST3500418AS"));
  EXPECT_EQ(h.details().last(), QStringLiteral("Очередь команд не поддерживается этим устройством"));
}

}  // namespace
}  // namespace bramlex::ata
