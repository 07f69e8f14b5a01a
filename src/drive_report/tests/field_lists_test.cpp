// The field lists of the data blocks (IDENTIFY, NVMe Identify, the SCSI
// identity and log pages): each row of
// the details text and its JSON member show the same datum, for a fixture
// drive changed one datum at a time; and the list alone orders both.
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>

#include "common/testing/field_list_checks.h"
#include "drive_report/identify_fields.h"
#include "drive_report/nvme_identify_fields.h"
#include "drive_report/scsi_health_fields.h"
#include "drive_report/scsi_identity_fields.h"
#include "nvme/testing/nvme_fixtures.h"

namespace bramlex::report {
namespace {

using testing::DatumChange;
using testing::ExpectRowsAndMembersChangeTogether;

ata::T_IDE_PASSPORT AhciDisk() {
  QFile file(QStringLiteral(BRAMLEX_ATA_FIXTURES "/ahci.identify.bin"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ata::AtaDataBlock block{};
  EXPECT_EQ(bytes.size(), static_cast<qsizetype>(block.size()));
  std::memcpy(block.data(), bytes.constData(),
              std::min<std::size_t>(block.size(), static_cast<std::size_t>(bytes.size())));
  ata::T_IDE_PASSPORT p = ata::DecodeIdentifyData(block);
  // Locked, so that the security level has its row; a queue and a buffer, so that theirs have one.
  p.securitysupport = p.locked = true;
  p.QueueDepth = 31;
  p.buffersize = 8 << 20;
  return p;
}

TEST(FieldList, TheListOrdersTheJsonAndItsPartsTheText) {
  ReportField late{QStringLiteral("Поздняя"), QStringLiteral("2"), {}, {{QStringLiteral("late"), 2}}};
  late.part = 1;
  ReportField early{
      QStringLiteral("Ранняя"), QStringLiteral("1"), QStringLiteral("шт."), {{QStringLiteral("early"), 1}}};
  early.more = {QStringLiteral("  под ней")};
  ReportField item{QStringLiteral("  0"), QStringLiteral("a"), {}, {{QStringLiteral("list/0/name"), "a"}}};
  const std::vector<ReportField> fields{TextOnly(QStringLiteral("ЗАГОЛОВОК:"), 1), late,
                                        JsonOnly(QStringLiteral("object/member"), true), early, item};
  EXPECT_EQ(PartLines(fields),
            (QStringList{QStringLiteral("Ранняя: 1 шт."), QStringLiteral("  под ней"), QStringLiteral("  0: a"),
                         QStringLiteral("ЗАГОЛОВОК:"), QStringLiteral("Поздняя: 2")}));
  EXPECT_EQ(FieldsJson(fields).dump(), R"({"late":2,"object":{"member":true},"early":1,"list":[{"name":"a"}]})");

  // A field added to a block's list is in its text and its JSON.
  for (std::vector<ReportField> block :
       {IdentifyFields(AhciDisk()), NvmeIdentifyFields(nvme::DecodeNvmeController(nvme::testing::QemuController()),
                                                       nvme::DecodeNvmeNamespace(nvme::testing::QemuNamespace()))}) {
    ReportField added{QStringLiteral("Новое"), QStringLiteral("7"), {}, {{QStringLiteral("added"), 7}}};
    added.part = block.back().part;
    block.push_back(added);
    EXPECT_TRUE(PartLines(block).contains(QStringLiteral("Новое: 7")));
    EXPECT_EQ(FieldsJson(block).at("added"), 7);
  }
}

TEST(FieldList, IdentifyRowsAndMembersShowTheSameDatum) {
  using P = ata::T_IDE_PASSPORT;
  const std::vector<DatumChange<P>> changes{
      {"model", [](P& p) { p.name = QStringLiteral("OTHER MODEL"); }},
      {"firmware", [](P& p) { p.fw = QStringLiteral("9.9"); }},
      {"serial", [](P& p) { p.sn = QStringLiteral("SN-2"); }},
      {"buffer", [](P& p) { p.buffersize = 4 << 20; }},
      {"no buffer told", [](P& p) { p.buffersize = 0; }},
      {"LBA", [](P& p) { p.lba28support = !p.lba28support; }},
      {"LBA-48", [](P& p) { p.lba48support = !p.lba48support; }},
      {"28-bit count", [](P& p) { p.lba28sectors -= 1; }},
      {"48-bit count", [](P& p) { p.lba48sectors += 1; }},
      {"usable count", [](P& p) { p.lbasectors -= 8; }},
      {"SMART", [](P& p) { p.smartsupport = !p.smartsupport; }},
      {"SMART enabled", [](P& p) { p.smartenabled = !p.smartenabled; }, false},
      {"security", [](P& p) { p.securitysupport = false; }},
      {"locked", [](P& p) { p.locked = false; }},
      {"maximum level", [](P& p) { p.lockedmax = !p.lockedmax; }},
      {"HPA", [](P& p) { p.hpasupport = !p.hpasupport; }},
      {"AAM", [](P& p) { p.aamsupport = !p.aamsupport; }},
      {"streaming", [](P& p) { p.StreamingSupported = !p.StreamingSupported; }},
      {"queue depth", [](P& p) { p.QueueDepth = 15; }},
      {"no queue", [](P& p) { p.QueueDepth = 0; }},
  };
  ExpectRowsAndMembersChangeTogether(AhciDisk(), IdentifyFields, changes);
}

struct NvmeIdentity {
  nvme::NvmeController controller;
  std::optional<nvme::NvmeNamespace> ns;
};

TEST(FieldList, NvmeIdentifyRowsAndMembersShowTheSameDatum) {
  using N = NvmeIdentity;
  const N qemu{nvme::DecodeNvmeController(nvme::testing::QemuController()),
               nvme::DecodeNvmeNamespace(nvme::testing::QemuNamespace())};
  ASSERT_GE(qemu.ns->formats.size(), 2u);
  std::vector<DatumChange<N>> changes{
      {"model", [](N& n) { n.controller.model = QStringLiteral("OTHER"); }},
      {"serial", [](N& n) { n.controller.serial = QStringLiteral("SN-2"); }},
      {"firmware", [](N& n) { n.controller.firmware = QStringLiteral("9.9"); }},
      {"version", [](N& n) { n.controller.versionMinor += 1; }},
      {"PCI vendor", [](N& n) { n.controller.pciVendor ^= 0x0100; }},
      {"controller id", [](N& n) { n.controller.controllerId += 1; }},
      {"namespace count", [](N& n) { n.controller.namespaceCount += 1; }},
      {"total capacity", [](N& n) { n.controller.totalCapacity = nvme::WideNumber(uint64_t{1} << 40); }},
      {"transfer limit", [](N& n) { n.controller.mdts = static_cast<uint8_t>(n.controller.mdts + 1); }},
      {"format NVM", [](N& n) { n.controller.formatNvm = !n.controller.formatNvm; }},
      {"crypto erase", [](N& n) { n.controller.sanitizeCrypto = !n.controller.sanitizeCrypto; }},
      {"block erase", [](N& n) { n.controller.sanitizeBlock = !n.controller.sanitizeBlock; }},
      {"overwrite", [](N& n) { n.controller.sanitizeOverwrite = !n.controller.sanitizeOverwrite; }},
      {"write zeroes", [](N& n) { n.controller.writeZeroes = !n.controller.writeZeroes; }},
      {"deallocate", [](N& n) { n.controller.deallocate = !n.controller.deallocate; }},
      {"write cache", [](N& n) { n.controller.volatileWriteCache = !n.controller.volatileWriteCache; }},
      {"warning threshold", [](N& n) { n.controller.warningTemperature += 1; }},
      {"critical threshold", [](N& n) { n.controller.criticalTemperature = 0; }},
      {"namespace size", [](N& n) { n.ns->size += 1; }},
      {"namespace capacity", [](N& n) { n.ns->capacity -= 1; }},
      {"namespace use", [](N& n) { n.ns->used += 1; }},
      {"formatted format's size", [](N& n) { n.ns->formats[n.ns->formattedIndex].sizePower = 12; }},
      {"formatted index beyond the list", [](N& n) { n.ns->formattedIndex = 64; }},
  };
  for (std::size_t i = 0; i < qemu.ns->formats.size(); ++i) {
    changes.push_back({"a supported format's metadata", [i](N& n) { n.ns->formats[i].metadataBytes += 8; }});
  }
  ExpectRowsAndMembersChangeTogether(
      qemu, [](const N& n) { return NvmeIdentifyFields(n.controller, n.ns); }, changes);
}

TEST(FieldList, ScsiIdentityRowsAndMembersShowTheSameDatum) {
  using S = scsi::ScsiIdentity;
  S sas;
  sas.vendor = QStringLiteral("SEAGATE");
  sas.product = QStringLiteral("ST600MM0006");
  sas.revision = QStringLiteral("0001");
  sas.serial = QStringLiteral("S0M0ABCD");
  sas.wwn = 0x5000c50012345678;
  sas.targetPort = 0x5000c50012345679;
  sas.blocks = 1172123568;
  sas.logicalBlockSize = 512;
  sas.physicalBlockSize = 4096;
  sas.protectSupported = true;
  sas.medium = scsi::ScsiMedium::Rotating;
  sas.rotationRate = 10000;
  sas.formFactor = 3;
  const std::vector<DatumChange<S>> changes{
      {"vendor", [](S& s) { s.vendor = QStringLiteral("HGST"); }},
      {"product", [](S& s) { s.product = QStringLiteral("OTHER"); }},
      {"revision", [](S& s) { s.revision = QStringLiteral("0002"); }},
      {"serial", [](S& s) { s.serial.clear(); }},
      {"name", [](S& s) { s.wwn = 0x5000c500000000ff; }},
      {"no name", [](S& s) { s.wwn.reset(); }},
      {"target port", [](S& s) { s.targetPort = 0x5000c50000000001; }},
      {"blocks", [](S& s) { s.blocks = 1000; }},
      {"array block size", [](S& s) { s.logicalBlockSize = 520; }},
      {"physical block size", [](S& s) { s.physicalBlockSize = 512; }},
      {"no protection", [](S& s) { s.protectSupported = false; }},
      {"protection type", [](S& s) { s.protectionType = 2; }},
      {"solid state", [](S& s) { s.medium = scsi::ScsiMedium::SolidState; }},
      {"rotation rate", [](S& s) { s.rotationRate = 15000; }},
      {"form factor", [](S& s) { s.formFactor = 2; }},
  };
  ExpectRowsAndMembersChangeTogether(sas, ScsiIdentityFields, changes);
}

TEST(FieldList, ScsiHealthRowsAndMembersShowTheSameDatum) {
  using H = scsi::ScsiHealth;
  H h;
  h.exceptionAsc = 0;
  h.exceptionAscq = 0;
  h.temperature = 35;
  h.referenceTemperature = 60;
  h.startStopCycles = 100;
  h.specifiedStartStopCycles = 50000;
  h.loadUnloadCycles = 200;
  h.specifiedLoadUnloadCycles = 600000;
  h.readErrors = h.writeErrors = h.verifyErrors = scsi::ScsiErrorCounters{5, 0, 1'000'000'000'000};
  h.percentageUsed = 3;
  h.backgroundScan = scsi::ScsiBackgroundScan{0, 12, 0};
  const std::vector<DatumChange<H>> changes{
      {"failure predicted", [](H& x) { x.exceptionAsc = 0x5D; }},
      {"no exception page", [](H& x) { x.exceptionAsc.reset(); }},
      {"temperature", [](H& x) { x.temperature = 36; }},
      {"reference temperature", [](H& x) { x.referenceTemperature = 55; }},
      {"start-stop cycles", [](H& x) { x.startStopCycles = 101; }},
      {"specified start-stop cycles", [](H& x) { x.specifiedStartStopCycles = 10000; }},
      {"load cycles", [](H& x) { x.loadUnloadCycles = 201; }},
      {"specified load cycles", [](H& x) { x.specifiedLoadUnloadCycles.reset(); }},
      {"read errors corrected", [](H& x) { x.readErrors->corrected = 6; }},
      {"read errors uncorrected", [](H& x) { x.readErrors->uncorrected = 1; }},
      {"bytes read", [](H& x) { x.readErrors->bytesProcessed = 2'000'000'000'000; }},
      {"write errors", [](H& x) { x.writeErrors->uncorrected = 2; }},
      {"verify errors", [](H& x) { x.verifyErrors->corrected.reset(); }},
      {"no write error page", [](H& x) { x.writeErrors.reset(); }},
      {"used up", [](H& x) { x.percentageUsed = 100; }},
      {"scans", [](H& x) { x.backgroundScan->scansPerformed = 13; }},
      {"medium errors found", [](H& x) { x.backgroundScan->mediumErrors = 4; }},
      {"no background scan", [](H& x) { x.backgroundScan.reset(); }},
  };
  ExpectRowsAndMembersChangeTogether(h, ScsiHealthFields, changes);
}

}  // namespace
}  // namespace bramlex::report
