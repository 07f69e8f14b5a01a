// The erase facts' field list: each row of the details text and its JSON
// member show the same datum, for an NVMe, an ATA and a SCSI drive's facts
// changed one datum at a time.
#include <gtest/gtest.h>

#include "common/testing/field_list_checks.h"
#include "erase/erase_details.h"

namespace bramlex::erase {
namespace {

using F = DriveEraseFacts;
using testing::DatumChange;
using testing::ExpectRowsAndMembersChangeTogether;

std::vector<DatumChange<F>> CommonChanges() {
  return {
      {"medium", [](F& f) { f.medium = f.medium == Medium::Unknown ? Medium::Rotating : Medium::Unknown; }},
      {"answers no protocol", [](F& f) { f.protocol = EraseProtocol::None; }},
      {"a method refused",
       [](F& f) {
         f.offers[0].available = false;
         f.offers[0].reason = QStringLiteral("нельзя");
       }},
      {"the refusal's reason", [](F& f) { f.offers.back().reason = QStringLiteral("иначе"); }},
  };
}

F Offering(F facts, std::vector<EraseMethod> methods) {
  for (const EraseMethod method : methods) facts.offers.push_back({method, true, {}});
  facts.offers.back() = {methods.back(), false, QStringLiteral("накопитель не поддерживает этот способ")};
  return facts;
}

void Check(const F& base, std::vector<DatumChange<F>> changes) {
  const std::vector<DatumChange<F>> common = CommonChanges();
  changes.insert(changes.end(), common.begin(), common.end());
  ExpectRowsAndMembersChangeTogether(base, EraseFactsFields, changes);
}

TEST(EraseFactsFields, NvmeRowsAndMembersShowTheSameDatum) {
  F f;
  f.protocol = EraseProtocol::Nvme;
  f.medium = Medium::SolidState;
  f.nvme = nvme::NvmeEraseCapabilities{true, true, false, false, 0, true, false, false, true, 4};
  nvme::NvmeSanitizeStatus status;
  status.state = nvme::NvmeSanitizeState::InProgress;
  status.progress = 16384;
  status.overwriteSeconds = 600;
  f.nvmeSanitize = status;
  f.namespaces = std::vector<uint32_t>{1};
  f.deallocatedReads = 0;
  f = Offering(f, {EraseMethod::NvmeSanitizeCrypto, EraseMethod::NvmeSanitizeBlock, EraseMethod::NvmeFormatUserData});
  using C = nvme::NvmeEraseCapabilities;
  const auto caps = [](void (*change)(C&)) { return [change](F& facts) { change(*facts.nvme); }; };
  Check(f, {
               {"crypto erase", caps([](C& c) { c.sanitizeCrypto = false; })},
               {"block erase", caps([](C& c) { c.sanitizeBlock = false; })},
               {"overwrite", caps([](C& c) { c.sanitizeOverwrite = true; })},
               {"no-deallocate inhibited", caps([](C& c) { c.noDeallocateInhibited = true; }), false},
               {"no-deallocate modifies media", caps([](C& c) { c.noDeallocateModifiesMedia = 2; }), false},
               {"format NVM", caps([](C& c) { c.formatNvm = false; })},
               {"format all namespaces", caps([](C& c) { c.formatAllNamespaces = true; })},
               {"erase all namespaces", caps([](C& c) { c.eraseAllNamespaces = true; })},
               {"crypto erase in a format", caps([](C& c) { c.formatCrypto = false; })},
               {"most namespaces", caps([](C& c) { c.namespaceCount = 8; })},
               {"active namespaces", [](F& facts) { facts.namespaces->push_back(2); }},
               {"active namespaces unknown", [](F& facts) { facts.namespaces.reset(); }},
               {"deallocated blocks read", [](F& facts) { facts.deallocatedReads = 0xFF; }, false},
               {"bridge (an ATA matter)", [](F& facts) { facts.bridgeRefused = true; }, false},
               {"sanitize failed", [](F& facts) { facts.nvmeSanitize->state = nvme::NvmeSanitizeState::Failed; }},
               {"sanitize progress", [](F& facts) { facts.nvmeSanitize->progress = 32768; }},
               {"global data erased", [](F& facts) { facts.nvmeSanitize->globalDataErased = true; }, false},
               {"overwrite estimate", [](F& facts) { facts.nvmeSanitize->overwriteSeconds.reset(); }},
               {"block erase estimate", [](F& facts) { facts.nvmeSanitize->blockEraseSeconds = 30; }},
               {"crypto erase estimate", [](F& facts) { facts.nvmeSanitize->cryptoEraseSeconds = 2; }},
           });
}

TEST(EraseFactsFields, AtaRowsAndMembersShowTheSameDatum) {
  F f;
  f.protocol = EraseProtocol::Ata;
  ata::AtaEraseCapabilities c;
  c.sanitizeSupported = c.sanitizeCrypto = c.securitySupported = c.enhancedEraseSupported = true;
  c.normalEraseMinutes = 4;
  c.enhancedEraseMinutes = 6;
  f.ata = c;
  ata::AtaSanitizeStatus status;
  status.completedWithoutError = true;
  f.ataSanitize = status;
  f = Offering(f, {EraseMethod::AtaSanitizeCrypto, EraseMethod::AtaSecurityErase, EraseMethod::AtaSanitizeBlock});
  using C = ata::AtaEraseCapabilities;
  const auto caps = [](void (*change)(C&)) { return [change](F& facts) { change(*facts.ata); }; };
  Check(f, {
               {"sanitize", caps([](C& x) { x.sanitizeSupported = false; })},
               {"crypto scramble", caps([](C& x) { x.sanitizeCrypto = false; })},
               {"block erase", caps([](C& x) { x.sanitizeBlock = true; })},
               {"overwrite", caps([](C& x) { x.sanitizeOverwrite = true; })},
               {"security", caps([](C& x) { x.securitySupported = false; })},
               {"password set", caps([](C& x) { x.securityEnabled = true; })},
               {"locked", caps([](C& x) { x.securityLocked = true; })},
               {"frozen", caps([](C& x) { x.securityFrozen = true; })},
               {"count expired", caps([](C& x) { x.securityCountExpired = true; })},
               {"enhanced erase", caps([](C& x) { x.enhancedEraseSupported = false; })},
               {"normal estimate", caps([](C& x) { x.normalEraseMinutes = 60; })},
               {"enhanced estimate", caps([](C& x) { x.enhancedEraseMinutes.reset(); })},
               {"bridge", [](F& facts) { facts.bridgeRefused = true; }},
               {"garbled IDENTIFY", [](F& facts) { facts.identifyGarbled = true; }},
               {"sanitize not completed", [](F& facts) { facts.ataSanitize->completedWithoutError = false; }},
               {"sanitize failed", [](F& facts) { facts.ataSanitize->failed = true; }},
               {"sanitize frozen", [](F& facts) { facts.ataSanitize->frozen = true; }},
               {"sanitize status not read", [](F& facts) { facts.ataSanitize.reset(); }},
           });
}

TEST(EraseFactsFields, ScsiRowsAndMembersShowTheSameDatum) {
  F f;
  f.protocol = EraseProtocol::Scsi;
  f.medium = Medium::Rotating;
  f.scsi = scsi::ScsiEraseCapabilities{true, false, true, true, true};
  f.scsiBlockSize = 512;
  scsi::ScsiOperationState state;
  state.operation = scsi::ScsiOperation::Sanitizing;
  state.percent = 25;
  state.sense = {2, 4, 0x1B, {}};
  f.scsiState = state;
  f = Offering(f, {EraseMethod::ScsiSanitizeBlock, EraseMethod::ScsiFormat, EraseMethod::ScsiSanitizeCrypto});
  using C = scsi::ScsiEraseCapabilities;
  const auto caps = [](void (*change)(C&)) { return [change](F& facts) { change(*facts.scsi); }; };
  Check(f, {
               {"opcodes not reported", caps([](C& c) { c.opcodesReported = false; })},
               {"crypto erase", caps([](C& c) { c.sanitizeCrypto = true; })},
               {"block erase", caps([](C& c) { c.sanitizeBlock = false; })},
               {"overwrite", caps([](C& c) { c.sanitizeOverwrite = false; })},
               {"format unit", caps([](C& c) { c.formatUnit = false; })},
               {"block size", [](F& facts) { facts.scsiBlockSize = 520; }, false},
               {"progress", [](F& facts) { facts.scsiState->percent = 50; }},
               {"format failed", [](F& facts) { facts.scsiState->operation = scsi::ScsiOperation::FormatFailed; }},
               {"no answer to REQUEST SENSE", [](F& facts) { facts.scsiState.reset(); }},
           });
}

}  // namespace
}  // namespace bramlex::erase
