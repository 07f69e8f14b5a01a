#pragma once
// The blocks read from qemu's emulated NVMe controller (fixtures/qemu.*.bin),
// and an NVMe drive on a simulated machine, chosen and open, for the report tests.

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

#include "discovery/testing/chosen_drive.h"
#include "nvme/nvme_transport.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_nvme_drive.h"
#include "platform/win_structs.h"

namespace bramlex::nvme::testing {

inline QByteArray FixtureBytes(const QString& name) {
  QFile file(QStringLiteral(BRAMLEX_NVME_FIXTURES "/") + name);
  if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << name.toStdString();
  return file.readAll();
}

template <std::size_t N>
std::array<uint8_t, N> FixtureBlock(const QString& name) {
  const QByteArray bytes = FixtureBytes(name);
  EXPECT_EQ(bytes.size(), static_cast<qsizetype>(N)) << name.toStdString();
  std::array<uint8_t, N> block{};
  std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), N), block.begin());
  return block;
}

inline NvmeIdentifyBlock QemuController() { return FixtureBlock<4096>(QStringLiteral("qemu.identify-controller.bin")); }
inline NvmeIdentifyBlock QemuNamespace() { return FixtureBlock<4096>(QStringLiteral("qemu.identify-namespace.bin")); }
inline NvmeHealthBlock QemuHealth() { return FixtureBlock<512>(QStringLiteral("qemu.health-log.bin")); }

struct NvmeHarness : discovery::testing::DriveSession<platform::sim::SimMachine> {
  std::shared_ptr<platform::sim::SimNvmeDevice> nvme = std::make_shared<platform::sim::SimNvmeDevice>();

  // Drive 1 as device 1 of the table, chosen and open, on bus `busType`; it
  // answers with qemu's blocks unless a test changes them.
  explicit NvmeHarness(int64_t busType = platform::BusTypeNvme) {
    nvme->controller = QemuController();
    nvme->ns = QemuNamespace();
    nvme->health = QemuHealth();
    machine.AddDrive(1, 100663296).handler = platform::sim::NvmeDriveHandler(nvme);
    discovery::TDeviceTable& entry = discovery::testing::ListDrive(session, 1);
    entry.IdentifyData.Model = QStringLiteral("QEMU NVMe Ctrl");
    entry.IdentifyData.FW = QStringLiteral("7.2.22");
    entry.IdentifyData.LBA = 196608;
    entry.IdentifyData.SectorSize = 512;
    entry.IdentifyData.BusType = busType;
    EXPECT_EQ(discovery::testing::ChooseAndOpen(session), QString());
  }

  // The report's lines after its five header lines.
  static QStringList Body(const QStringList& report) { return report.mid(5); }
};

}  // namespace bramlex::nvme::testing
