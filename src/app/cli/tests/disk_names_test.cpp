#include "app/cli/disk_names.h"

#include <gtest/gtest.h>

#include "app/cli/cli_texts.h"
#include "common/testing/recording_views.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::cli {
namespace {

struct Table {
  Table() {
    Add(0, "/dev/sda", "/dev/disk/by-id/ata-SYSTEM_1", "SYS-1");
    Add(3, "/dev/sdb", "/dev/disk/by-id/ata-WIPE_ME_2", "WD-2");
    Add(7, "/dev/sdc", "", "TWIN");
    Add(8, "/dev/sdd", "/dev/disk/by-id/usb-TWIN", "TWIN");
  }
  void Add(uint32_t number, const char* path, const char* stable, const char* serial) {
    auto& entry = session.DeviceTable[++session.DeviceCount];
    entry.DeviceNumber = number;
    entry.Location = {QString::fromLatin1(path), QString::fromLatin1(stable)};
    entry.IdentifyData.SN = QString::fromLatin1(serial) + QStringLiteral("    ");
    entry.IdentifyData.Model = QStringLiteral("DISK %1").arg(number);
  }
  platform::sim::SimMachine machine;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  discovery::Session session{machine, log.logs, errors};
};

TEST(DiskNames, ResolveByNumberPathStableNameOrSerial) {
  const Table t;
  const std::pair<const char*, int64_t> cases[] = {
      {"3", 2},
      {"0", 1},
      {"/dev/sdb", 2},
      {"/dev/disk/by-id/ata-WIPE_ME_2", 2},
      {"/dev/disk/by-id/usb-TWIN", 4},
      {"serial=WD-2", 2},
      {"serial=SYS-1", 1},
  };
  for (const auto& [name, index] : cases) {
    SCOPED_TRACE(name);
    const ResolvedDisk resolved = ResolveDiskName(t.session, QString::fromLatin1(name));
    EXPECT_EQ(resolved.index, index) << resolved.refusal.toStdString();
    EXPECT_TRUE(resolved.refusal.isEmpty());
  }
}

TEST(DiskNames, ANameForNoDiskOrForSeveralIsRefusedWithTheCandidates) {
  const Table t;
  const ResolvedDisk none = ResolveDiskName(t.session, QStringLiteral("/dev/sdb1"));
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.exitCode, kExitUsage);
  for (const char* candidate :
       {"3  /dev/sdb  /dev/disk/by-id/ata-WIPE_ME_2  serial=WD-2  DISK 3", "0  /dev/sda", "7  /dev/sdc  serial=TWIN"}) {
    EXPECT_TRUE(none.refusal.contains(QString::fromLatin1(candidate))) << none.refusal.toStdString();
  }

  const ResolvedDisk twins = ResolveDiskName(t.session, QStringLiteral("serial=TWIN"));
  EXPECT_FALSE(twins.ok());
  EXPECT_EQ(twins.exitCode, kExitUsage);
  EXPECT_TRUE(twins.refusal.contains(QStringLiteral("нескольким")));
  EXPECT_TRUE(twins.refusal.contains(QStringLiteral("7  /dev/sdc")));
  EXPECT_TRUE(twins.refusal.contains(QStringLiteral("8  /dev/sdd")));
  EXPECT_FALSE(twins.refusal.contains(QStringLiteral("/dev/sdb"))) << "only the disks the name fits";

  EXPECT_FALSE(ResolveDiskName(t.session, QStringLiteral("serial=wd-2")).ok()) << "serials are compared exactly";
  // A number without a disk fails as it always has.
  const ResolvedDisk number = ResolveDiskName(t.session, QStringLiteral("5"));
  EXPECT_EQ(number.exitCode, kExitFailed);
  EXPECT_EQ(number.refusal, NoSuchDriveText(5));
}

TEST(DiskNames, TheCommandLineTakesOnlyTheFormsOfADiskName) {
  for (const char* good : {"0", "4294967295", "/dev/sdb", "/dev/disk/by-id/x", "serial=A B"}) {
    EXPECT_TRUE(IsDiskName(QString::fromLatin1(good))) << good;
  }
  for (const char* bad : {"", "x", "sdb", "1.5", "+3", "4294967296", "serial=", "/", "dev/sdb"}) {
    EXPECT_FALSE(IsDiskName(QString::fromLatin1(bad))) << bad;
  }
}

}  // namespace
}  // namespace bramlex::cli
