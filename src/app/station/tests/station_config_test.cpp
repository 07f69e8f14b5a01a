#include "app/station/station_config.h"

#include <gtest/gtest.h>

#include "app/station/station_disks.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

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

// Every key away from its default, one configuration at a time, and all at once.
TEST(StationConfig, WhatIsWrittenReadsBackToTheSameConfiguration) {
  const QString folder = QStringLiteral("/media/BRAMLEX");
  const StationConfig defaults = ParseStationConfig(QString(), folder).config;
  std::vector<std::pair<const char*, std::function<void(StationConfig&)>>> changes = {
      {"start", [](StationConfig& c) { c.startStation = true; }},
      {"disks all", [](StationConfig& c) { c.scope = DiskScope::All; }},
      {"disks named",
       [](StationConfig& c) {
         c.scope = DiskScope::Named;
         c.names = {QStringLiteral("serial=AH-0003"), QStringLiteral("/dev/disk/by-id/ata-X_1"),
                    QStringLiteral("/dev/sdb")};
       }},
      {"bus",
       [](StationConfig& c) {
         c.buses = {QStringLiteral("SATA"), QStringLiteral("NVMe")};
       }},
      {"sizes",
       [](StationConfig& c) {
         c.minBytes = 1'000'000'000;
         c.maxBytes = 2'000'398'934'016;
       }},
      {"method zero-fill", [](StationConfig& c) { c.method = QStringLiteral("zero-fill"); }},
      {"method quick", [](StationConfig& c) { c.method = QStringLiteral("quick"); }},
      {"method of a drive", [](StationConfig& c) { c.method = QStringLiteral("nvme-sanitize-crypto"); }},
      {"verify full", [](StationConfig& c) { c.verify = VerifyChoice::Full; }},
      {"verify none", [](StationConfig& c) { c.verify = VerifyChoice::None; }},
      {"auto", [](StationConfig& c) { c.autoStart = true; }},
      {"end", [](StationConfig& c) { c.end = StationEnd::PowerOff; }},
      {"reports inside", [](StationConfig& c) { c.reportsFolder = QStringLiteral("/media/BRAMLEX/out/2027"); }},
      {"reports elsewhere", [](StationConfig& c) { c.reportsFolder = QStringLiteral("/srv/reports"); }},
      {"resume", [](StationConfig& c) { c.resume = false; }},
      {"server", [](StationConfig& c) { c.server = QStringLiteral("https://10.0.2.2:8443/up/"); }},
      {"retries", [](StationConfig& c) { c.serverRetries = 0; }},
      {"certificate fields",
       [](StationConfig& c) {
         c.fields.organization = QStringLiteral("ООО «Склад» = №1");
         c.fields.operatorName = QStringLiteral("И. Петров");
         c.fields.checker = QStringLiteral("#2");
         c.fields.assetTag = QStringLiteral("INV-77");
         c.fields.customer = QStringLiteral("Заказчик");
         c.fields.location = QStringLiteral("Склад 3");
         c.fields.destination = QStringLiteral("утилизация");
       }},
  };
  StationConfig everything = defaults;
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    StationConfig config = defaults;
    change(config);
    ASSERT_FALSE(config == defaults);
    if (qstrcmp(what, "disks all") != 0 && qstrcmp(what, "method zero-fill") != 0 &&
        qstrcmp(what, "method quick") != 0 && qstrcmp(what, "verify none") != 0 &&
        qstrcmp(what, "reports elsewhere") != 0) {
      change(everything);
    }
    for (const StationConfig& c : {config, everything}) {
      const QString text = StationConfigText(StationConfigValues(c, folder));
      const LoadedStationConfig loaded = ParseStationConfig(text, folder);
      ASSERT_TRUE(loaded.errors.isEmpty()) << loaded.errors.join(QLatin1Char('\n')).toStdString();
      EXPECT_TRUE(loaded.config == c) << text.toStdString();
    }
  }
  // Written with its own folder, the reports' folder is relative: the stick may be mounted elsewhere.
  StationConfig inside = defaults;
  inside.reportsFolder = QStringLiteral("/media/BRAMLEX/out");
  const StationConfigLines lines = StationConfigValues(inside, folder);
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::pair(QStringLiteral("reports"), QStringLiteral("out"))),
            lines.end());
}

TEST(StationConfig, AMethodNoDriveKnowsIsRefused) {
  const LoadedStationConfig loaded = ParseStationConfig(QStringLiteral("method = shred\n"), QStringLiteral("/s"));
  ASSERT_EQ(loaded.errors.size(), 1);
  EXPECT_TRUE(
      loaded.errors[0].startsWith(QStringLiteral("строка 1: method: ожидается одно из: best, zero-fill, quick, "
                                                 "nvme-sanitize-crypto")))
      << loaded.errors[0].toStdString();
}

TEST(StationConfig, SavingReplacesTheFileWholeOrLeavesItAsItWas) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("station.conf"));
  ASSERT_EQ(SaveStationConfig(path, QStringLiteral("auto = no\n")), QString());
  ASSERT_EQ(SaveStationConfig(path, QStringLiteral("auto = yes\n")), QString());
  EXPECT_TRUE(LoadStationConfig(path).config.autoStart);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("station.conf")})
      << "no file left beside it";
  const QString error = SaveStationConfig(dir.filePath(QStringLiteral("missing/station.conf")), QStringLiteral("x"));
  EXPECT_TRUE(error.contains(QStringLiteral("не открывается для записи"))) << error.toStdString();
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
