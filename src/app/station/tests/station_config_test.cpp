#include "app/station/station_config.h"

#include <gtest/gtest.h>

#include "app/station/station_disks.h"

namespace bramlex::station {
namespace {

TEST(StationConfig, DefaultsAreInternalDisksBestMethodAndAQuestion) {
  const LoadedStationConfig loaded = ParseStationConfig(QStringLiteral("# nothing set\n"), QStringLiteral("/media/S"));
  ASSERT_TRUE(loaded.errors.isEmpty());
  EXPECT_EQ(loaded.config.scope, DiskScope::Internal);
  EXPECT_EQ(loaded.config.method, QStringLiteral("best"));
  EXPECT_FALSE(loaded.config.autoStart) << "a station never starts wiping without a question unless told to";
  EXPECT_EQ(loaded.config.end, StationEnd::Wait);
  EXPECT_TRUE(loaded.config.resume) << "a station rebooted after a power cut goes on with the disk it was wiping";
  EXPECT_EQ(loaded.config.reportsFolder, QStringLiteral("/media/S/reports"));
}

TEST(StationConfig, ReadsEveryKeyAndTheCertificateFields) {
  const LoadedStationConfig loaded = ParseStationConfig(QStringLiteral("start = station\n"
                                                                       "disks = serial=AH-0003, /dev/disk/by-id/x\n"
                                                                       "bus = SATA, NVMe\n"
                                                                       "min_size = 1G\nmax_size = 2T\n"
                                                                       "method = zero-fill\nverify = full\n"
                                                                       "auto = yes\nend = poweroff\n"
                                                                       "resume = no\n"
                                                                       "reports = ../out\n"
                                                                       "server = tftp://10.0.2.2/reports\n"
                                                                       "server_retries = 5\n"
                                                                       "organization = ООО «Склад»\n"),
                                                        QStringLiteral("/media/S"));
  ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join(QLatin1Char('\n')).toStdString();
  const StationConfig& c = loaded.config;
  EXPECT_TRUE(c.startStation);
  EXPECT_EQ(c.scope, DiskScope::Named);
  EXPECT_EQ(c.names, (QStringList{QStringLiteral("serial=AH-0003"), QStringLiteral("/dev/disk/by-id/x")}));
  EXPECT_EQ(c.buses, (QStringList{QStringLiteral("SATA"), QStringLiteral("NVMe")}));
  EXPECT_EQ(c.minBytes, 1'000'000'000);
  EXPECT_EQ(c.maxBytes, 2'000'000'000'000);
  EXPECT_EQ(c.verify, VerifyChoice::Full);
  EXPECT_TRUE(c.autoStart);
  EXPECT_FALSE(c.resume);
  EXPECT_EQ(c.end, StationEnd::PowerOff);
  EXPECT_EQ(c.reportsFolder, QStringLiteral("/media/out"));
  EXPECT_EQ(c.server, QStringLiteral("tftp://10.0.2.2/reports"));
  EXPECT_EQ(c.serverRetries, 5);
  EXPECT_EQ(c.fields.organization, QStringLiteral("ООО «Склад»"));
}

TEST(StationConfig, NamesEveryWrongLine) {
  const LoadedStationConfig loaded = ParseStationConfig(QStringLiteral("auto = maybe\n"
                                                                       "no equals sign\n"
                                                                       "min_size = lots\n"
                                                                       "server = ftp://host/\n"
                                                                       "colour = red\n"
                                                                       "auto = yes\n"
                                                                       "resume = later\n"),
                                                        QStringLiteral("/s"));
  ASSERT_EQ(loaded.errors.size(), 6) << loaded.errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(loaded.errors[0].startsWith(QStringLiteral("строка 1: auto")));
  EXPECT_TRUE(loaded.errors[1].startsWith(QStringLiteral("строка 2:")));
  EXPECT_TRUE(loaded.errors[4].contains(QStringLiteral("неизвестный ключ «colour»")));
}

// The reports' names go behind the server's address on curl's command line.
TEST(StationConfig, AServerAddressCarriesNothingButTheAddress) {
  for (const char* server : {"http://h/ --upload-file /etc/shadow", "http://h/r?name=", "https://h/#x", "tftp://h/\x01",
                             "http://h/отчёты"}) {
    const LoadedStationConfig loaded =
        ParseStationConfig(QStringLiteral("server = ") + QString::fromUtf8(server), QStringLiteral("/s"));
    EXPECT_EQ(loaded.errors.size(), 1) << server;
  }
  EXPECT_TRUE(ParseStationConfig(QStringLiteral("server = https://user@h:8443/a/b-c_d.e/"), QStringLiteral("/s"))
                  .errors.isEmpty());
}

TEST(StationConfig, SizesAreInUnitsOfAThousandAndNeverWrap) {
  EXPECT_EQ(ParseSize(QStringLiteral("500M")), 500'000'000);
  EXPECT_EQ(ParseSize(QStringLiteral("123")), 123);
  EXPECT_EQ(ParseSize(QStringLiteral("9223372036854775807T")), std::nullopt);
  EXPECT_EQ(ParseSize(QStringLiteral("-1G")), std::nullopt);
  EXPECT_EQ(ParseSize(QStringLiteral("1X")), std::nullopt);
}

StationDisk Disk(const QString& path, const QString& bus, int64_t bytes, bool usb = false, bool removable = false) {
  StationDisk disk;
  disk.path = path;
  disk.serial = QStringLiteral("SN-") + path.mid(5);
  disk.bus = bus;
  disk.bytes = bytes;
  disk.usb = usb;
  disk.removable = removable;
  disk.stableNames = {QStringLiteral("/dev/disk/by-id/id-") + path.mid(5)};
  return disk;
}

TEST(StationDisks, TheConfigurationChoosesByScopeBusAndSize) {
  const StationDisk sata = Disk(QStringLiteral("/dev/sda"), QStringLiteral("SATA"), 80'000'000);
  const StationDisk nvme = Disk(QStringLiteral("/dev/nvme0n1"), QStringLiteral("NVMe"), 96'000'000);
  const StationDisk usb = Disk(QStringLiteral("/dev/sdb"), QStringLiteral("USB"), 32'000'000, true);
  const StationDisk card = Disk(QStringLiteral("/dev/mmcblk0"), QStringLiteral("SD"), 32'000'000, false, true);
  const auto taken = [](const QString& text, const StationDisk& disk) {
    return WhyLeftOut(ParseStationConfig(text, QStringLiteral("/s")).config, disk).isEmpty();
  };
  EXPECT_TRUE(taken(QString(), sata));
  EXPECT_TRUE(taken(QString(), nvme));
  EXPECT_FALSE(taken(QString(), usb)) << "internal disks only by default";
  EXPECT_FALSE(taken(QString(), card));
  EXPECT_TRUE(taken(QStringLiteral("disks = all"), usb));
  EXPECT_FALSE(taken(QStringLiteral("bus = NVMe"), sata));
  EXPECT_TRUE(taken(QStringLiteral("bus = nvme"), nvme));
  EXPECT_FALSE(taken(QStringLiteral("min_size = 90M"), sata));
  EXPECT_FALSE(taken(QStringLiteral("max_size = 90M"), nvme));
  EXPECT_TRUE(taken(QStringLiteral("disks = serial=SN-sda"), sata));
  EXPECT_FALSE(taken(QStringLiteral("disks = serial=SN-sda"), nvme));
  EXPECT_TRUE(taken(QStringLiteral("disks = /dev/disk/by-id/id-sdb"), usb));
  EXPECT_TRUE(taken(QStringLiteral("disks = /dev/nvme0n1"), nvme));
  EXPECT_FALSE(taken(QStringLiteral("disks = serial="), Disk(QStringLiteral("/dev/sdc"), QStringLiteral("SATA"), 1)));
}

}  // namespace
}  // namespace bramlex::station
