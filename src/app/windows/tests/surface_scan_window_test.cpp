// The surface scan's tab on the simulated machine's drive 0 (78,125 sectors,
// volume C: mounted), timed by the machine's own clock: the map and the
// counts of a disk with a slow region and unreadable sectors, a stop that
// keeps the map, and a close during the scan.
#include <QApplication>
#include <atomic>
#include <string_view>

#include "common/testing/qt_printers.h"
#include "erase/testing/recording_erase_view.h"
#include "platform/win_errors.h"
#include "program_fixture.h"

namespace bramlex::app::testing {
namespace {

using format::ReadClass;
using platform::sim::SlowRead;
using platform::sim::WriteFault;

constexpr int64_t kSector = 512;

class SurfaceScanWindowTest : public ProgramTest {
 public:
  void SetUp() override {
    ProgramTest::SetUp();
    simClock_ = std::make_unique<erase::testing::SimClock>(*machine_);
    clock_ = simClock_.get();
    machine_->onRequest = [this](const char* call) {
      if (std::string_view(call) != "ReadFile") return;
      reads_ += 1;
      // On the window's thread, while the scan goes on reading.
      if (reads_ == actAtRead_) QMetaObject::invokeMethod(qApp, actDuringScan_, Qt::QueuedConnection);
    };
  }

  platform::sim::SimDrive& Drive0() { return machine_->drives.front(); }

  // Chooses drive 0 and opens the scan's tab once a scan can start (the disk open, its details and erase methods read).
  static void OpenScanTab(UiScript& script, std::function<void(TFmMain*)> act) {
    ChooseWithKeyboard(script, 0);
    script.Step(
        "the scan can start",
        [] {
          return Main() != nullptr && !Main()->Log_Details->Lines().isEmpty() &&
                 Main()->SurfaceScan->btStartScan->isEnabled() && QApplication::activeModalWidget() == nullptr;
        },
        [act] {
          TFmMain* m = Main();
          m->pages->setCurrentWidget(m->SurfaceScan);
          SettleLayouts();  // the tab's buttons where a click finds them
          act(m);
        });
  }

 protected:
  std::unique_ptr<erase::testing::SimClock> simClock_;
  std::atomic<int> reads_ = 0;
  // What the user does once the device has been read `actAtRead_` times.
  int actAtRead_ = -1;
  std::function<void()> actDuringScan_;
};

TEST_F(SurfaceScanWindowTest, TheMapAndTheCountsShowASlowRegionAndTheUnreadableSectors) {
  AcceptedBefore();
  // Blocks 100–101 read slowly (700 ms); sectors 50,000–50,003 cannot be read.
  Drive0().slowReads = {SlowRead{100 * 256 * kSector, 102 * 256 * kSector, 700}};
  Drive0().readFaults = {WriteFault{50'000 * kSector, 50'004 * kSector, platform::ERROR_CRC}};
  UiScript script;
  OpenScanTab(script, [this](TFmMain* m) {
    EXPECT_EQ(m->SurfaceScan->edFirstLba->text(), "0");
    EXPECT_EQ(m->SurfaceScan->edLastLba->text(), "78124");
    Click(m->SurfaceScan->btStartScan);
    if (!m->SurfaceScan->LastResult().has_value()) {
      ADD_FAILURE() << "no scan result";
      m->close();
      return;
    }
    const format::ScanResult& result = *m->SurfaceScan->LastResult();
    EXPECT_EQ(result.end, format::ScanEnd::Completed);
    EXPECT_EQ(result.blocksTotal, 306);
    EXPECT_EQ(result.classBlocks[format::IndexOf(ReadClass::Slower)], 2);
    EXPECT_EQ(result.classBlocks[format::IndexOf(ReadClass::Unreadable)], 1);
    EXPECT_EQ(m->SurfaceScan->lbClassBlocks[format::IndexOf(ReadClass::Under5)]->text(), "303");
    EXPECT_EQ(m->SurfaceScan->lbClassBlocks[format::IndexOf(ReadClass::Slower)]->text(), "2");
    EXPECT_EQ(m->SurfaceScan->lbScanEnd->text(),
              "Проверка завершена: прочитано блоков 306 из 306; нечитаемых секторов: 4, первый — LBA 50,000.");
    EXPECT_TRUE(m->SurfaceScan->Log_Scan->Lines().contains("  LBA 50,000–50,003 (4): 23 - Ошибка данных (CRC)"))
        << m->SurfaceScan->Log_Scan->Lines().join('\n').toStdString();
    // The squares of the slow blocks and of the unreadable one in their colours, however many blocks a square holds.
    const SurfaceMapView* map = m->SurfaceScan->mapView;
    const auto per = static_cast<int>(map->CellsPerSquare());
    EXPECT_EQ(map->SquareClass(100 / per), ReadClass::Slower);
    EXPECT_EQ(map->SquareClass(101 / per), ReadClass::Slower);
    EXPECT_EQ(map->SquareClass(50'000 / 256 / per), ReadClass::Unreadable);
    EXPECT_EQ(map->SquareClass(0), ReadClass::Under5);
    // It only read: nothing written, the volume still in use, the other actions back.
    EXPECT_TRUE(machine_->writes.empty());
    EXPECT_FALSE(machine_->volumes.front().locked);
    EXPECT_TRUE(m->btRunBenchmarks->isEnabled());
    EXPECT_TRUE(m->SurfaceScan->btStartScan->isEnabled());
    EXPECT_FALSE(m->SurfaceScan->btStopScan->isEnabled());
    // Its report saved, the S.M.A.R.T. tab's verdict cites it.
    EXPECT_TRUE(m->SurfaceScan->Log_Scan->Lines().join('\n').contains(QStringLiteral("Отчёт проверки сохранён: ")))
        << m->SurfaceScan->Log_Scan->Lines().join('\n').toStdString();
    m->pages->setCurrentWidget(m->TabSheet2);
    Click(m->btGetSmart);
    const QString smart = m->Log_Smart->Lines().join('\n');
    EXPECT_TRUE(smart.contains(QStringLiteral("нечитаемые секторы, найденные проверкой поверхности ")) &&
                smart.contains(QStringLiteral(": 4 (первый — LBA 50,000)")))
        << smart.toStdString();
    m->close();
  });
  EXPECT_EQ(Run(script), 0);
}

TEST_F(SurfaceScanWindowTest, StopEndsTheScanAndKeepsItsMap) {
  AcceptedBefore();
  actDuringScan_ = [] {
    TFmMain* m = Main();
    EXPECT_TRUE(m->SurfaceScan->Running());
    // Nothing else is done to the disk meanwhile.
    EXPECT_FALSE(m->btRunBenchmarks->isEnabled());
    EXPECT_FALSE(m->btChooseAnother->isEnabled());
    EXPECT_FALSE(m->SurfaceScan->btStartScan->isEnabled());
    Click(m->SurfaceScan->btStopScan);
  };
  UiScript script;
  OpenScanTab(script, [this](TFmMain* m) {
    actAtRead_ = reads_ + 20;
    Click(m->SurfaceScan->btStartScan);  // returns once the scan has ended
    if (!m->SurfaceScan->LastResult().has_value()) {
      ADD_FAILURE() << "no scan result";
      m->close();
      return;
    }
    const format::ScanResult& result = *m->SurfaceScan->LastResult();
    EXPECT_EQ(result.end, format::ScanEnd::Stopped);
    EXPECT_LT(result.blocksScanned, 306);
    EXPECT_GE(result.blocksScanned, 19);
    const auto per = m->SurfaceScan->mapView->CellsPerSquare();
    EXPECT_EQ(m->SurfaceScan->mapView->SquareClass(static_cast<int>(result.blocksScanned / per) - 1),
              ReadClass::Under5);
    EXPECT_EQ(m->SurfaceScan->mapView->SquareClass(static_cast<int>((result.blocksScanned + per) / per)), std::nullopt);
    EXPECT_TRUE(m->SurfaceScan->lbScanEnd->text().startsWith("Проверка остановлена на LBA "));
    m->close();
  });
  EXPECT_EQ(Run(script), 0);
}

TEST_F(SurfaceScanWindowTest, ClosingTheWindowDuringAScanStopsItAndCloses) {
  AcceptedBefore();
  int readsAtClose = 0;
  actDuringScan_ = [this, &readsAtClose] {
    readsAtClose = reads_;
    Main()->close();
  };
  UiScript script;
  OpenScanTab(script, [this](TFmMain* m) {
    actAtRead_ = reads_ + 10;
    Click(m->SurfaceScan->btStartScan);
  });
  EXPECT_EQ(Run(script), 0);
  // The scan ended after the block being read, well before the disk's end.
  EXPECT_GT(readsAtClose, 0);
  EXPECT_LT(reads_, readsAtClose + 5);
}

TEST_F(SurfaceScanWindowTest, ARangeOutsideTheDiskIsRefusedBeforeAnyRead) {
  AcceptedBefore();
  UiScript script;
  OpenScanTab(script, [this](TFmMain* m) {
    m->SurfaceScan->edFirstLba->setText("500");
    m->SurfaceScan->edLastLba->setText("400");
    const int before = reads_;
    Click(m->SurfaceScan->btStartScan);
    EXPECT_EQ(reads_, before);
    EXPECT_EQ(m->SurfaceScan->lbScanEnd->text(),
              "Проверка не начата: конечный LBA 400 вне диапазона от 500 до 78,124.");
    EXPECT_FALSE(m->SurfaceScan->LastResult().has_value());
    m->close();
  });
  EXPECT_EQ(Run(script), 0);
}

}  // namespace
}  // namespace bramlex::app::testing
