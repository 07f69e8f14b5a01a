// The debug log of a start-up in debug mode on a machine of three drives:
// drive 0 opens but refuses its geometry, drive 1 holds the volumes C: and E:,
// drive 2 sits behind an adapter that cannot be asked. Every line is written
// out as the debug window shows it (below the window's own first line
// "Debug window"), without its time stamp.

#include <gtest/gtest.h>

#include "app/startup.h"
#include "app/tests/recording_startup_view.h"
#include "common/testing/recording_views.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::app {
namespace {

using bramlex::testing::LogHarness;
using platform::sim::IoctlReply;

// A buffer dump entry: its head, the given rows, then rows of zeros up to 32.
QString Dump(QStringList rows) {
  while (rows.size() < 32) rows << QStringLiteral(" 00").repeated(16);
  return QStringLiteral("Буфер: 512 байт\r\n") + rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

TEST(StartupDebugLog, ThreeDrivesLineForLine) {
  platform::sim::SimMachine machine;  // Windows 7 SP1, 64-bit, C:\Program Files\Bramlex\bramlex.exe
  machine.AddDrive(0, 500107862016).replies[platform::IOCTL_DISK_GET_DRIVE_GEOMETRY] =
      IoctlReply::Fail(platform::ERROR_NOT_READY);

  platform::sim::SimDrive& wd = machine.AddDrive(1, 500107862016);
  wd.vendor = "";
  wd.product = "WDC WD5000AAKS-00V1A0";
  wd.revision = "01.03B01";
  wd.serial = "2020202057202D44435756413231343336353837";
  wd.ideDeviceMap = 0x01;

  platform::sim::SimDrive& stick = machine.AddDrive(2, 16013942784);
  stick.busType = platform::BusTypeUsb;
  stick.removable = true;
  stick.vendor = "Generic";
  stick.product = "Flash Disk";
  stick.revision = "8.07";
  stick.serial = "";
  stick.handler = [](const platform::sim::IoctlRequest& r) -> std::optional<IoctlReply> {
    const auto query = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(r.input);
    if (r.code == platform::IOCTL_STORAGE_QUERY_PROPERTY && query.PropertyId == platform::StorageAdapterProperty) {
      return IoctlReply::Fail(platform::ERROR_INVALID_FUNCTION);
    }
    return std::nullopt;
  };

  machine.AddVolume("C:", 1, 1);
  machine.AddVolume("E:", 1, 2);

  LogHarness h;
  bramlex::testing::ThrowingErrorBoxes boxes;
  discovery::Session session(machine, h.logs, boxes);
  testing::RecordingStartupView view;
  RunStartup(session, machine, view, {"bramlex.exe", "--debug"});

  const QString volumeC = "Найдено разделов C:      Тип устройства: 7   № устройства: 1   Раздел: 1";
  const QString volumeE = "Найдено разделов E:      Тип устройства: 7   № устройства: 1   Раздел: 2";
  QStringList expected = {
      "Режим отладки активирован",
      "Путь программы: C:\\Program Files\\Bramlex\\",
      "Платформа: 6.1.7601   Service Pack 1  (64 бит)",
      "Версия программы: Bramlex 4.40    ",
      "Перебор устройств...",
      // Drive 0: the geometry is refused with an error code.
      "Попытка устройства \\\\.\\PhysicalDrive0",
      "Определение устройства...",
      "Получение геометрии...",
      "Готово. Статус = 0;   ",
      "Получение сведений о разделе...",
      volumeC,
      volumeE,
      "Разделы: ",
      // Drive 1: SATA, 40-character serial decoded in two stages, volumes C: and E:.
      "Попытка устройства \\\\.\\PhysicalDrive1",
      "Определение устройства...",
      "Получение геометрии...",
      "Готово -1",
      "Размер сектора = 512",
      "Получение длины диска...",
      "Готово -1",
      "\"Длина\" носителя = 500107862016",
      "Запрос свойств хранения (адаптер)...",
      "Готово -1",
      "Запрос свойств хранения (устройство)...",
      "Готово -1",
      Dump({" 28 00 00 00 70 00 00 00 00 00 00 00 00 00 00 00", " 28 00 00 00 3E 00 00 00 47 00 00 00 0B 00 00 00",
            " 00 00 00 00 00 00 00 00 57 44 43 20 57 44 35 30", " 30 30 41 41 4B 53 2D 30 30 56 31 41 30 00 30 31",
            " 2E 30 33 42 30 31 00 32 30 32 30 32 30 32 30 35", " 37 32 30 32 44 34 34 34 33 35 37 35 36 34 31 33",
            " 32 33 31 33 34 33 33 33 36 33 35 33 38 33 37 00"}),
      "Разбор данных...",
      "ID поставщика:  ",
      "ID продукта: WDC WD5000AAKS-00V1A0",
      "Редакция: 01.03B01",
      "Серийный №: 020202027502D244347565142313433363538373",
      "Секторы: 976773168",
      "Размер сектора: 512",
      "MaxTransfer: 250",
      "Выполнение WinXP SN trick...",
      "Этап 1...",
      "Этап 2...",
      "Готово. Статус = -1;  WDC WD5000AAKS-00V1A0  WD-WCAV12345678",
      "Получение сведений о разделе...",
      volumeC,
      volumeE,
      "Разделы: C: E:",
      // Drive 2: USB, the adapter query is refused, no serial number.
      "Попытка устройства \\\\.\\PhysicalDrive2",
      "Определение устройства...",
      "Получение геометрии...",
      "Готово -1",
      "Размер сектора = 512",
      "Получение длины диска...",
      "Готово -1",
      "\"Длина\" носителя = 16013942784",
      "Запрос свойств хранения (адаптер)...",
      "Пропущено 0",
      "Запрос свойств хранения (устройство)...",
      "Готово -1",
      Dump({" 28 00 00 00 40 00 00 00 00 00 01 00 28 00 00 00", " 30 00 00 00 3B 00 00 00 00 00 00 00 07 00 00 00",
            " 00 00 00 00 00 00 00 00 47 65 6E 65 72 69 63 00", " 46 6C 61 73 68 20 44 69 73 6B 00 38 2E 30 37 00"}),
      "Разбор данных...",
      "ID поставщика: Generic ",
      "ID продукта: Flash Disk",
      "Редакция: 8.07",
      "Серийный №: ",
      "Секторы: 31277232",
      "Размер сектора: 512",
      "MaxTransfer: 128",
      "Готово. Статус = -1; Generic Flash Disk  000000",
      "Получение сведений о разделе...",
      volumeC,
      volumeE,
      "Разделы: ",
  };
  // Every other drive number up to 255 is tried and cannot be opened.
  for (int n = 3; n <= 255; ++n) {
    expected << QStringLiteral("Попытка устройства \\\\.\\PhysicalDrive%1").arg(n)
             << "Недопустимый дескриптор, пропускается";
  }
  for (QString& line : expected) line = LogHarness::Stamped(line);

  EXPECT_EQ(h.view.debug.size(), expected.size());
  for (qsizetype i = 0; i < std::min(h.view.debug.size(), expected.size()); ++i) {
    EXPECT_EQ(h.view.debug[i], expected[i]) << "debug line " << i;
  }

  // The format log: the volume scan of each opened drive, then the banner.
  QStringList format;
  for (int drive = 0; drive < 3; ++drive) {
    format << "Поиск разделов..."
           << "Готово."
           << "Получение данных устройства..."
           << "Готово."
           << "Получение данных устройства..."
           << "Готово.";
  }
  format << " * * * * *  ВНИМАНИЕ!!! * * * * * "
         << "ВО ВРЕМЯ НИЗКОУРОВНЕВОГО ФОРМАТИРОВАНИЯ "
         << "ВСЕ ДАННЫЕ БУДУТ ПОЛНОСТЬЮ и БЕЗВОЗВРАТНО СТЕРТЫ! ";
  for (QString& line : format) line = LogHarness::Stamped(line);
  EXPECT_EQ(h.view.format, format);

  EXPECT_EQ(view.texts["chooser status"], "Найдено дисков: 2");
  ASSERT_EQ(session.DeviceCount, 2);
  EXPECT_EQ(session.DeviceTable[1].AssociatedPartitions, "C: E:");
  EXPECT_EQ(session.DeviceTable[2].IdentifyData.BusType, 201);
  EXPECT_EQ(session.DeviceTable[2].IdentifyData.SN, "000000");
}

}  // namespace
}  // namespace bramlex::app
