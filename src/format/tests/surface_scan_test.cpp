// The surface scan on a simulated machine: read classes from the machine's
// own clock, unreadable sectors narrowed to the sector, a scan that writes
// nothing while a volume stays mounted, stops, a vanished disk, and its report.
#include "format/surface_scan.h"

#include <gtest/gtest.h>

#include <string_view>

#include "common/json_document.h"
#include "common/testing/qt_printers.h"
#include "format/scan_report.h"
#include "format/write_errors.h"
#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_scsi_drive.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::format {
namespace {

using platform::sim::SimMachine;
using platform::sim::SlowRead;
using platform::sim::WriteFault;

constexpr int64_t kSector = 512;

class MachineClock final : public MonotonicClock {
 public:
  explicit MachineClock(const SimMachine& machine) : machine_(machine) {}
  int64_t NowMs() const override { return machine_.clockMs + 1; }

 private:
  const SimMachine& machine_;
};

struct RecordingScanView final : ScanView {
  bool StopRequested() const override { return stopAfter >= 0 && scanned >= stopAfter; }
  void BlockScanned(int64_t block, ReadClass readClass, int64_t) override {
    EXPECT_EQ(block, scanned);
    classes.push_back(readClass);
    ++scanned;
  }
  void ShowProgress(const ScanProgress& progress) override { last = progress; }

  int64_t stopAfter = -1;
  int64_t scanned = 0;
  std::vector<ReadClass> classes;
  ScanProgress last;
};

struct ScanRig {
  explicit ScanRig(int64_t sectors) : clock(machine) { machine.AddDrive(0, sectors * kSector); }
  platform::sim::SimDrive& drive() { return machine.drives.front(); }
  ScanResult Scan(const ScanSettings& settings = {}) {
    const platform::Handle handle =
        machine.CreateFile(QStringLiteral("\\\\.\\PhysicalDrive0"), platform::kGenericRead, platform::kShareReadWrite);
    EXPECT_NE(handle, platform::kInvalidHandle);
    const int64_t sectors = drive().length / kSector;
    EXPECT_EQ(ScanSettingsError(settings, sectors, kSector), QString());
    ScanResult result = ScanSurface(machine, handle, sectors, kSector, settings, view, clock);
    machine.CloseHandle(handle);
    return result;
  }

  SimMachine machine;
  MachineClock clock;
  RecordingScanView view;
};

TEST(ReadClasses, BlocksFallIntoTheClassBelowTheirTime) {
  const std::vector<std::pair<int64_t, ReadClass>> cases{
      {0, ReadClass::Under5},   {4, ReadClass::Under5},     {5, ReadClass::Under20},    {19, ReadClass::Under20},
      {20, ReadClass::Under50}, {149, ReadClass::Under150}, {150, ReadClass::Under500}, {499, ReadClass::Under500},
      {500, ReadClass::Slower}, {60'000, ReadClass::Slower}};
  for (const auto& [ms, expected] : cases) EXPECT_EQ(ClassOfReadTime(ms), expected) << ms << " ms";
}

TEST(SurfaceScan, ClassesSlowRegionsAndNamesTheUnreadableSectorsExactly) {
  ScanRig rig(100'000);
  // Block 10 (sectors 2,560–2,815) is slow; blocks 20–21 are slower still;
  // sectors 40,000–40,007 cannot be read, nor can sector 70,001.
  rig.drive().slowReads = {SlowRead{2'600 * kSector, 2'601 * kSector, 60},
                           SlowRead{20 * 256 * kSector, 22 * 256 * kSector, 700}};
  rig.drive().readFaults = {WriteFault{40'000 * kSector, 40'008 * kSector, platform::ERROR_CRC},
                            WriteFault{70'001 * kSector, 70'002 * kSector, platform::ERROR_IO_DEVICE}};
  const ScanResult result = rig.Scan();

  EXPECT_EQ(result.end, ScanEnd::Completed);
  EXPECT_EQ(result.blocksTotal, 391);  // 100,000 sectors in blocks of 256, the last one short
  EXPECT_EQ(result.blocksScanned, 391);
  EXPECT_EQ(result.endLba, 100'000);
  EXPECT_EQ(result.classBlocks[IndexOf(ReadClass::Under5)], 391 - 1 - 2 - 2);
  EXPECT_EQ(result.classBlocks[IndexOf(ReadClass::Under150)], 1);
  EXPECT_EQ(result.classBlocks[IndexOf(ReadClass::Slower)], 2);
  EXPECT_EQ(result.classBlocks[IndexOf(ReadClass::Unreadable)], 2);
  EXPECT_EQ(result.unreadable,
            (std::vector<FailedRange>{{40'000, 8, platform::ERROR_CRC}, {70'001, 1, platform::ERROR_IO_DEVICE}}));
  EXPECT_EQ(result.unreadableSectors, 9);
  EXPECT_EQ(result.FirstUnreadableLba(), 40'000);
  ASSERT_GE(result.slowest.size(), 3U);
  EXPECT_EQ(result.slowest[0], (SlowBlock{20 * 256, 256, 700}));
  EXPECT_EQ(result.slowest[1], (SlowBlock{21 * 256, 256, 700}));
  EXPECT_EQ(result.slowest[2], (SlowBlock{10 * 256, 256, 60}));
  EXPECT_EQ(result.map.Cell(10), ReadClass::Under150);
  EXPECT_EQ(result.map.Cell(40'000 / 256), ReadClass::Unreadable);
  EXPECT_EQ(result.map.Cell(0), ReadClass::Under5);
  EXPECT_EQ(rig.view.classes.size(), 391U);
  EXPECT_EQ(rig.view.last.blocksDone, 391);
  EXPECT_EQ(rig.view.last.nextLba, 100'000);
}

TEST(SurfaceScan, ReadsOnlyWhileAVolumeOfTheDiskStaysMounted) {
  ScanRig rig(4'096);
  rig.machine.AddVolume(QStringLiteral("E:"), 0, 1);
  const ScanResult result = rig.Scan({100, 2'099, 64});
  EXPECT_EQ(result.end, ScanEnd::Completed);
  EXPECT_EQ(result.blocksTotal, 32);  // sectors 100 to 2,099 in blocks of 64, the last one short
  EXPECT_EQ(result.classBlocks[IndexOf(ReadClass::Under5)], 32);
  EXPECT_TRUE(rig.machine.writes.empty());
  EXPECT_FALSE(rig.machine.volumes.front().locked);
  EXPECT_FALSE(rig.machine.volumes.front().dismounted);
  EXPECT_EQ(rig.drive().claimedBy, platform::kInvalidHandle);
}

TEST(SurfaceScan, AStoppedScanKeepsItsMapAndSaysWhereItStopped) {
  ScanRig rig(256 * 10);
  rig.view.stopAfter = 4;
  const ScanResult result = rig.Scan();
  EXPECT_EQ(result.end, ScanEnd::Stopped);
  EXPECT_EQ(result.blocksScanned, 4);
  EXPECT_EQ(result.endLba, 4 * 256);
  EXPECT_EQ(result.map.Cell(3), ReadClass::Under5);
  EXPECT_EQ(result.map.Cell(4), std::nullopt);
  EXPECT_EQ(ScanEndText(result), "остановлена на LBA 1024");
}

TEST(SurfaceScan, EndsWhenTheDiskGoesAway) {
  ScanRig rig(256 * 10);
  rig.drive().readFaults = {WriteFault{3 * 256 * kSector, 4 * 256 * kSector, platform::ERROR_FILE_NOT_FOUND}};
  const ScanResult result = rig.Scan();
  EXPECT_EQ(result.end, ScanEnd::DeviceGone);
  EXPECT_EQ(result.blocksScanned, 3);
  EXPECT_EQ(result.endLba, 3 * 256);
  EXPECT_TRUE(result.unreadable.empty());
}

TEST(SurfaceScan, ADyingRegionCostsNoMoreReadsThanTheBudgetAndIsCountedWhole) {
  // Forty wholly unreadable blocks would cost 510 failed reads each to take
  // apart; the scan stops splitting once its budget is spent.
  ScanRig rig(256 * 50);
  rig.drive().readFaults = {WriteFault{256 * 5 * kSector, 256 * 45 * kSector, platform::ERROR_CRC}};
  int reads = 0;
  rig.machine.onRequest = [&](const char* call) { reads += std::string_view(call) == "ReadFile" ? 1 : 0; };
  const ScanResult result = rig.Scan();
  EXPECT_EQ(result.end, ScanEnd::Completed);
  EXPECT_EQ(result.unreadable, (std::vector<FailedRange>{{256 * 5, 256 * 40, platform::ERROR_CRC}}));
  EXPECT_EQ(result.unreadableSectors, 256 * 40);
  EXPECT_EQ(result.classBlocks[IndexOf(ReadClass::Unreadable)], 40);
  EXPECT_LE(reads, 50 + kNarrowingRetries + 40);
  EXPECT_GT(reads, kNarrowingRetries);
}

TEST(SurfaceScan, RefusesSettingsOutsideTheDisk) {
  const std::vector<std::pair<ScanSettings, QString>> cases{
      {{-1, std::nullopt, 256}, "начальный LBA -1 вне диска (последний сектор — 999)"},
      {{1'000, std::nullopt, 256}, "начальный LBA 1000 вне диска (последний сектор — 999)"},
      {{500, 499, 256}, "конечный LBA 499 вне диапазона от 500 до 999"},
      {{0, 1'000, 256}, "конечный LBA 1000 вне диапазона от 0 до 999"},
      {{0, std::nullopt, 0}, "размер блока должен быть от 1 до 65,536 секторов"},
      {{0, std::nullopt, 65'537}, "размер блока должен быть от 1 до 65,536 секторов"},
  };
  for (const auto& [settings, error] : cases) EXPECT_EQ(ScanSettingsError(settings, 1'000, kSector), error);
  EXPECT_EQ(ScanSettingsError({0, 999, 65'536}, 1'000, kSector), QString());
}

TEST(SurfaceMap, CellsOfALargeDiskHoldTheWorstOfTheirBlocksAndSurvivePacking) {
  SurfaceMap map(SurfaceMap::kMaxCells * 3 + 1);
  EXPECT_EQ(map.BlocksPerCell(), 4);
  EXPECT_LE(map.Cells(), SurfaceMap::kMaxCells);
  map.Record(8, ReadClass::Under5);
  map.Record(9, ReadClass::Slower);
  map.Record(10, ReadClass::Under20);
  EXPECT_EQ(map.Cell(2), ReadClass::Slower);
  EXPECT_EQ(map.Cell(3), std::nullopt);
  const std::optional<SurfaceMap> back = SurfaceMap::Unpacked(map.Blocks(), map.Packed());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Cell(2), ReadClass::Slower);
  EXPECT_EQ(back->Cell(3), std::nullopt);
  EXPECT_FALSE(SurfaceMap::Unpacked(map.Blocks() * 2, map.Packed()).has_value());
}

TEST(ScanReport, TextAndJsonTellTheSameScan) {
  ScanRig rig(2'048);
  rig.drive().readFaults = {WriteFault{1'000 * kSector, 1'002 * kSector, platform::ERROR_CRC}};
  const ScanResult result = rig.Scan({0, std::nullopt, 256});
  const ReportedDevice device{"/dev/sim0", "SIM DISK 0", "S1", "1.0", "SATA", kSector, 2'048};

  const Json json = ParseJson(ScanReportJson(device, result));
  EXPECT_EQ(json["outcome"], "completed");
  EXPECT_EQ(json["unreadable_sectors"], 2);
  EXPECT_EQ(json["first_unreadable_lba"], 1'000);
  EXPECT_EQ(json["unreadable"][0]["lba"], 1'000);
  EXPECT_EQ(json["unreadable"][0]["sectors"], 2);
  EXPECT_EQ(json["classes"][6]["class"], "unreadable");
  EXPECT_EQ(json["classes"][6]["blocks"], 1);
  EXPECT_EQ(json["map"]["cells"], 8);
  const auto map = SurfaceMap::Unpacked(8, QByteArray::fromStdString(json["map"]["data"].get<std::string>()));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->Cell(3), ReadClass::Unreadable);

  const QStringList text = ScanReportText(device, result).split('\n');
  EXPECT_EQ(text.front(), "Устройство: /dev/sim0 (SIM DISK 0)");
  EXPECT_TRUE(text.contains("Итог: завершена"));
  EXPECT_TRUE(text.contains("Нечитаемые секторы: 2"));
  EXPECT_TRUE(text.contains("Первый нечитаемый: LBA 1000"));
  EXPECT_TRUE(text.contains("  LBA 1000–1001 (2): 23 - Ошибка данных (CRC)")) << text.join('\n').toStdString();
}

// A SCSI disk tells why a sector cannot be read: the narrowed ranges carry
// the sense of their first sector, in the text and the JSON, and the sense
// names the error where the read's own code said less (the simulated disk
// answers a failed read with MEDIUM ERROR 11h/00h, a read it refuses as out
// of range with ILLEGAL REQUEST 21h/00h, which names no code of its own).
TEST(ScanReport, CarriesTheSenseOfEachUnreadableRangeOfAScsiDisk) {
  ScanRig rig(100'000);
  rig.drive().handler =
      platform::sim::ScsiDriveHandler(rig.machine, 0, std::make_shared<platform::sim::SimScsiDevice>());
  rig.drive().readFaults = {WriteFault{40'000 * kSector, 40'008 * kSector, platform::ERROR_CRC},
                            WriteFault{70'001 * kSector, 70'002 * kSector, platform::ERROR_IO_DEVICE},
                            WriteFault{80'000 * kSector, 80'001 * kSector, platform::ERROR_INVALID_PARAMETER}};
  const ScanResult result = rig.Scan();
  using platform::ScsiSense;
  EXPECT_EQ(result.unreadable,
            (std::vector<FailedRange>{{40'000, 8, platform::ERROR_CRC, ScsiSense{0x03, 0x11, 0x00}},
                                      {70'001, 1, platform::ERROR_CRC, ScsiSense{0x03, 0x11, 0x00}},
                                      {80'000, 1, platform::ERROR_INVALID_PARAMETER, ScsiSense{0x05, 0x21, 0x00}}}));

  const ReportedDevice device{"/dev/sim0", "SIM SAS 0", "S1", "1.0", "SAS", kSector, 100'000};
  const QStringList text = ScanReportText(device, result).split('\n');
  EXPECT_TRUE(
      text.contains("  LBA 40,000–40,007 (8): 23 - Ошибка данных (CRC), накопитель: MEDIUM ERROR, 11h/00h: "
                    "Unrecovered read error"))
      << text.join('\n').toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("  LBA 80,000–80,000 (1): ") +
                            ErrorCodeText(platform::ERROR_INVALID_PARAMETER) +
                            ", накопитель: ILLEGAL REQUEST, 21h/00h: Logical block address out of range"))
      << text.join('\n').toStdString();
  const Json json = ParseJson(ScanReportJson(device, result));
  EXPECT_EQ(json["unreadable"][1]["error"], 23);
  EXPECT_EQ(json["unreadable"][1]["sense"], Json({{"key", 3},
                                                  {"key_name", "MEDIUM ERROR"},
                                                  {"asc", 0x11},
                                                  {"ascq", 0x00},
                                                  {"text", "Unrecovered read error"}}));
  EXPECT_FALSE(json["unreadable"][0].contains("progress"));
  // The sense was asked by reading the one sector again: READ (16) of one block, nothing else.
  int reads = 0;
  for (const platform::sim::IoctlRequest& request : rig.machine.requests) {
    if (request.code != platform::IOCTL_SCSI_PASS_THROUGH_DIRECT) continue;
    const auto sptd = platform::ReadLayout<platform::SCSI_PASS_THROUGH_DIRECT>(request.input);
    EXPECT_EQ(sptd.Cdb[0], platform::kScsiRead16);
    EXPECT_EQ(sptd.Cdb[13], 1);
    ++reads;
  }
  EXPECT_EQ(reads, 3);
}

// A disk of 520-byte sectors, which no block device carries, is read as READ (16).
TEST(SurfaceScan, ReadsADiskOf520ByteSectorsThroughThePassThrough) {
  SimMachine machine;
  MachineClock clock(machine);
  RecordingScanView view;
  machine.AddDrive(0, 10'000 * 520, 520);
  machine.drives[0].handler =
      platform::sim::ScsiDriveHandler(machine, 0, std::make_shared<platform::sim::SimScsiDevice>());
  machine.drives[0].readFaults = {WriteFault{7'001 * 520, 7'003 * 520, platform::ERROR_CRC}};
  const platform::Handle handle =
      machine.CreateFile(QStringLiteral("\\\\.\\PhysicalDrive0"), platform::kGenericRead, platform::kShareReadWrite);
  const ScanResult result = ScanSurface(machine, handle, 10'000, 520, {}, view, clock);
  machine.CloseHandle(handle);
  EXPECT_EQ(result.end, ScanEnd::Completed);
  EXPECT_EQ(result.blocksScanned, 40);
  EXPECT_EQ(result.unreadable.size(), 1U);
  EXPECT_EQ(result.unreadableSectors, 2);
  EXPECT_EQ(result.FirstUnreadableLba(), 7'001);
}

}  // namespace
}  // namespace bramlex::format
