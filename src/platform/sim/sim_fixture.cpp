#include "platform/sim/sim_fixture.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <type_traits>

#include "platform/boot_medium.h"
#include "platform/sim/sim_ata_drive.h"
#include "platform/sim/sim_disk_store.h"
#include "platform/sim/sim_nvme_drive.h"
#include "platform/sim/sim_scsi_drive.h"

namespace bramlex::platform::sim {
namespace {

using json = nlohmann::json;

// Descriptor strings are raw bytes: each character of the JSON text up to
// U+00FF stands for the byte of the same value ("\u00e9" is byte 0xE9).
QByteArray RawBytes(const json& value) {
  const QString text = QString::fromStdString(value.get<std::string>());
  QByteArray out;
  for (QChar c : text) {
    if (c.unicode() > 0xFF) throw FixtureError("descriptor strings hold bytes (characters up to U+00FF)");
    out.append(static_cast<char>(c.unicode()));
  }
  return out;
}

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  if (digits.size() % 2 != 0) throw FixtureError("odd number of hexadecimal digits");
  for (size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A whole number that fits T, whatever width the JSON reader gave it: a
// value out of T's range never wraps into another one.
template <typename T>
T WholeNumber(const json& value) {
  using Limits = std::numeric_limits<T>;
  const auto outOfRange = [] {
    return FixtureError("out of range (" + std::to_string(Limits::min()) + " to " + std::to_string(Limits::max()) +
                        ")");
  };
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(Limits::max())) throw outOfRange();
    return static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if constexpr (Limits::is_signed) {
      if (number < static_cast<int64_t>(Limits::min())) throw outOfRange();
    } else {
      if (number < 0) throw outOfRange();
    }
    if (number >= 0 && static_cast<uint64_t>(number) > static_cast<uint64_t>(Limits::max())) throw outOfRange();
    return static_cast<T>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (number != std::floor(number)) throw FixtureError("not a whole number");
    // 2^63 and 2^64 are exact doubles; every double below them converts exactly.
    if (!(number >= static_cast<double>(Limits::min()) && number < std::ldexp(1.0, Limits::digits))) {
      throw outOfRange();
    }
    return static_cast<T>(number);
  }
  return value.get<T>();  // not a number: the reader's own error
}

// The keys of one JSON object, read with the name of the object and the key
// in every error ("drive 3, key \"length\": ...").
class Fields {
 public:
  Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object_.is_object()) throw FixtureError(where_ + ": not an object");
  }

  bool Has(const char* key) const { return object_.contains(key); }

  template <typename T>
  T Get(const char* key) const {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      return Read(key, [&] { return WholeNumber<T>(object_.at(key)); });
    } else {
      return Read(key, [&] { return object_.at(key).template get<T>(); });
    }
  }
  template <typename T>
  T Value(const char* key, T fallback) const {
    return Has(key) ? Get<T>(key) : fallback;
  }
  // Runs `read` on the value of `key`, naming the key in its errors.
  template <typename Reader>
  auto Read(const std::string& key, Reader read) const -> decltype(read()) {
    try {
      return read();
    } catch (const FixtureError& e) {
      throw FixtureError(Where(key) + e.what());
    } catch (const json::exception& e) {
      throw FixtureError(Where(key) + e.what());
    } catch (const std::logic_error& e) {
      throw FixtureError(Where(key) + e.what());
    }
  }
  const json& operator[](const char* key) const { return object_.at(key); }
  const std::string& where() const { return where_; }

 private:
  std::string Where(const std::string& key) const { return where_ + ", key \"" + key + "\": "; }

  const json& object_;
  std::string where_;
};

// A 512-byte ATA data block given in hexadecimal.
std::array<uint8_t, 512> AtaBlock(const json& value) {
  const std::vector<uint8_t> bytes = HexBytes(value.get<std::string>());
  if (bytes.size() != 512) throw FixtureError("holds 512 bytes, not " + std::to_string(bytes.size()));
  std::array<uint8_t, 512> block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// A list of names, each one of `allowed`.
std::set<std::string> Names(const Fields& node, const char* key, const std::set<std::string>& allowed) {
  std::set<std::string> names;
  if (!node.Has(key)) return names;
  node.Read(key, [&] {
    for (const json& item : node[key]) {
      const auto name = item.get<std::string>();
      if (!allowed.contains(name)) throw FixtureError("unknown name \"" + name + "\"");
      names.insert(name);
    }
  });
  return names;
}

// "sanitize" and "security": the drive's own erase (docs/sim-fixtures.md).
std::shared_ptr<SimEraseDrive> LoadErase(SimMachine& machine, SimDrive& drive, const Fields& node, bool ata) {
  if (!node.Has("sanitize") && !node.Has("security")) return nullptr;
  if (node.Has("security") && !ata) throw FixtureError(node.where() + ": security needs an ATA disk (identifyHex)");
  auto erase = std::make_shared<SimEraseDrive>(machine, drive.number);
  if (node.Has("sanitize")) {
    const Fields s(node["sanitize"], node.where() + ", sanitize");
    SimSanitizeConfig c;
    const auto methods = Names(s, "methods", {"crypto", "block", "overwrite"});
    c.crypto = methods.contains("crypto");
    c.block = methods.contains("block");
    c.overwrite = methods.contains("overwrite");
    const auto format = Names(s, "formatSecureErase", {"user-data", "crypto"});
    c.formatUserData = format.contains("user-data");
    c.formatCrypto = format.contains("crypto");
    c.formatAllNamespaces = s.Value("formatAllNamespaces", false);
    c.percentPerSecond = s.Value("percentPerSecond", 10.0);
    if (s.Has("failAtPercent") && !s["failAtPercent"].is_null()) c.failAtPercent = s.Get<double>("failAtPercent");
    c.frozen = s.Value("frozen", false);
    c.abortStart = s.Value("abortStart", false);
    if (s.Has("inProgressPercent")) c.inProgressPercent = s.Get<double>("inProgressPercent");
    c.lastFailed = s.Value("lastFailed", false);
    if (s.Has("failStep")) {
      const std::string step = s.Get<std::string>("failStep");
      if (step == "start") {
        c.abortStart = true;
      } else if (step == "status") {
        c.statusFails = true;
      } else if (step == "exit") {
        c.failAtPercent = 100;
      } else {
        throw FixtureError(s.where() + ", failStep: \"" + step + "\" is none of start, status, exit");
      }
    }
    if (s.Has("activeNamespaces")) c.activeNamespaces = s.Get<std::vector<uint32_t>>("activeNamespaces");
    erase->sanitize = c;
  }
  if (node.Has("security")) {
    const Fields s(node["security"], node.where() + ", security");
    SimSecurityConfig c;
    c.supported = s.Value("supported", true);
    c.enabled = s.Value("enabled", false);
    c.locked = s.Value("locked", false);
    c.frozen = s.Value("frozen", false);
    c.countExpired = s.Value("countExpired", false);
    c.enhanced = s.Value("enhanced", true);
    c.eraseMinutes = s.Value("eraseMinutes", uint16_t{2});
    if (s.Has("eraseTakesMinutes")) c.eraseTakesMinutes = s.Get<uint32_t>("eraseTakesMinutes");
    c.disablePasswordFails = s.Value("disablePasswordFails", false);
    c.powerLossDuringErase = s.Value("powerLossDuringErase", false);
    if (s.Has("failStep")) {
      static const std::map<std::string, SimSecurityFailure> kSteps{
          {"set-password-aborted", SimSecurityFailure::SetPasswordAborted},
          {"set-password-timeout", SimSecurityFailure::SetPasswordTimeout},
          {"erase-prepare-aborted", SimSecurityFailure::ErasePrepareAborted},
          {"erase-unit-aborted", SimSecurityFailure::EraseUnitAborted},
          {"erase-unit-timeout", SimSecurityFailure::EraseUnitTimeout},
          {"identify-after-erase", SimSecurityFailure::IdentifyAfterErase}};
      const std::string step = s.Get<std::string>("failStep");
      const auto found = kSteps.find(step);
      if (found == kSteps.end()) {
        throw FixtureError(s.where() + ", failStep: \"" + step + "\" is no step of the erase");
      }
      c.failure = found->second;
    }
    // A drive that starts with a password has one the program does not know.
    if (c.enabled) c.password = QByteArray(32, 'U');
    erase->security = c;
  }
  erase->Start();
  return erase;
}

// A drive with "identifyHex" is an ATA disk that answers IDENTIFY and S.M.A.R.T. commands.
void LoadAtaDevice(SimMachine& machine, SimDrive& drive, const Fields& node) {
  if (!node.Has("identifyHex")) {
    if (node.Has("smartHex") || node.Has("smartThresholdsHex") || node.Has("selfTestOutcome") ||
        node.Has("smartEnabled") || node.Has("ataSlave") || node.Has("identifyReportsSmart") ||
        node.Has("nativeMaxAddress") || node.Has("nativeMaxRefused")) {
      throw FixtureError(node.where() +
                         ": smartHex, smartThresholdsHex, selfTestOutcome, smartEnabled, identifyReportsSmart, "
                         "ataSlave, nativeMaxAddress and "
                         "nativeMaxRefused need identifyHex");
    }
    return;
  }
  auto device = std::make_shared<SimAtaDevice>();
  device->identify = node.Read("identifyHex", [&] { return AtaBlock(node["identifyHex"]); });
  if (node.Has("smartHex")) device->smartData = node.Read("smartHex", [&] { return AtaBlock(node["smartHex"]); });
  if (node.Has("smartThresholdsHex")) {
    device->smartThresholds = node.Read("smartThresholdsHex", [&] { return AtaBlock(node["smartThresholdsHex"]); });
  }
  device->selfTestOutcome = node.Value<uint8_t>("selfTestOutcome", 0);
  device->selfTestFailingLba = node.Value<uint32_t>("selfTestFailingLba", 0);
  device->smartEnabled = node.Value("smartEnabled", true);
  if (node.Has("identifyReportsSmart")) device->identifyReportsSmart = node.Get<bool>("identifyReportsSmart");
  device->slave = node.Value("ataSlave", false);
  if (node.Has("nativeMaxAddress")) device->nativeMaxAddress = node.Get<int64_t>("nativeMaxAddress");
  device->nativeMaxRefused = node.Value("nativeMaxRefused", false);
  device->passThroughRefused = node.Value("passThroughRefused", false);
  device->identifyGarbled = node.Value("identifyGarbled", false);
  device->erase = LoadErase(machine, drive, node, true);
  drive.handler = AtaDriveHandler(device);
}

// An NVMe data block given in hexadecimal; bytes beyond those given are zero.
template <std::size_t N>
std::array<uint8_t, N> NvmeBlock(const Fields& node, const char* key) {
  return node.Read(key, [&] {
    const std::vector<uint8_t> bytes = HexBytes(node[key].get<std::string>());
    if (bytes.size() > N) throw FixtureError("at most " + std::to_string(N) + " bytes");
    std::array<uint8_t, N> block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
  });
}

// A drive with "nvmeControllerHex" is an NVMe drive that answers the
// protocol-specific property queries.
void LoadNvmeDevice(SimMachine& machine, SimDrive& drive, const Fields& node) {
  if (!node.Has("nvmeControllerHex")) {
    if (!node.Has("identifyHex") && !node.Has("scsi") && (node.Has("sanitize") || node.Has("security"))) {
      throw FixtureError(node.where() + ": sanitize and security need identifyHex, nvmeControllerHex or scsi");
    }
    if (node.Has("nvmeNamespaceHex") || node.Has("nvmeHealthHex") || node.Has("nvmeSelfTestHex")) {
      throw FixtureError(node.where() + ": nvmeNamespaceHex, nvmeHealthHex and nvmeSelfTestHex need nvmeControllerHex");
    }
    return;
  }
  if (node.Has("identifyHex")) {
    throw FixtureError(node.where() + ": a drive is either ATA (identifyHex) or NVMe (nvmeControllerHex), not both");
  }
  auto device = std::make_shared<SimNvmeDevice>();
  device->controller = NvmeBlock<kNvmeIdentifySize>(node, "nvmeControllerHex");
  if (node.Has("nvmeNamespaceHex")) device->ns = NvmeBlock<kNvmeIdentifySize>(node, "nvmeNamespaceHex");
  if (node.Has("nvmeHealthHex")) device->health = NvmeBlock<kNvmeHealthLogSize>(node, "nvmeHealthHex");
  if (node.Has("nvmeSelfTestHex")) device->selfTestLog = NvmeBlock<kNvmeSelfTestLogSize>(node, "nvmeSelfTestHex");
  device->selfTestResult = node.Value<uint8_t>("nvmeSelfTestResult", 0);
  device->selfTestFailingLba = node.Value<uint64_t>("nvmeSelfTestFailingLba", 0);
  device->erase = LoadErase(machine, drive, node, false);
  if (device->erase && device->erase->sanitize && device->ns &&
      (ReadLayout<NVME_IDENTIFY_NAMESPACE_DATA>(*device->ns).DLFEAT & 0x07u) == 1) {
    device->erase->sanitize->blockErasedByte = 0x00;
  }
  drive.handler = NvmeDriveHandler(device);
}

std::optional<SimScsiErrorCounters> ErrorCounters(const Fields& scsi, const char* key) {
  if (!scsi.Has(key)) return SimScsiErrorCounters{};
  if (scsi[key].is_null()) return std::nullopt;
  const Fields c(scsi[key], scsi.where() + ", " + key);
  return SimScsiErrorCounters{c.Value<uint64_t>("corrected", 0), c.Value<uint64_t>("uncorrected", 0),
                              c.Value<uint64_t>("bytesProcessed", 0)};
}

// A number that may be null (the page or the parameter is not there).
template <typename T>
std::optional<T> Optional(const Fields& node, const char* key, std::optional<T> fallback) {
  if (!node.Has(key)) return fallback;
  if (node[key].is_null()) return std::nullopt;
  return node.Get<T>(key);
}

// A drive with "scsi" is a SCSI or SAS disk that answers the SCSI pass-through.
void LoadScsiDevice(SimMachine& machine, SimDrive& drive, const Fields& node) {
  if (!node.Has("scsi")) return;
  if (node.Has("identifyHex") || node.Has("nvmeControllerHex")) {
    throw FixtureError(node.where() + ": a drive is ATA (identifyHex), NVMe (nvmeControllerHex) or SCSI (scsi)");
  }
  if (node.Has("security")) throw FixtureError(node.where() + ": security needs an ATA disk (identifyHex)");
  const Fields s(node["scsi"], node.where() + ", scsi");
  auto d = std::make_shared<SimScsiDevice>();
  const auto text = [&](const char* key, QByteArray& field) {
    if (s.Has(key)) field = s.Read(key, [&] { return RawBytes(s[key]); });
  };
  text("vendor", d->vendor);
  text("product", d->product);
  text("revision", d->revision);
  text("serial", d->serial);
  if (s.Has("wwn")) d->wwn = s.Read("wwn", [&] { return std::stoull(s["wwn"].get<std::string>(), nullptr, 16); });
  if (s.Has("targetPort")) {
    d->targetPort = s.Read("targetPort", [&] { return std::stoull(s["targetPort"].get<std::string>(), nullptr, 16); });
  }
  d->physicalBlockExponent = s.Value<uint8_t>("physicalBlockExponent", 0);
  d->protectionType = s.Value<uint8_t>("protectionType", 0);
  d->rotationRate = s.Value<uint16_t>("rotationRate", 10000);
  d->formFactor = s.Value<uint8_t>("formFactor", 2);
  d->powerOnHours = s.Value<uint32_t>("powerOnHours", 12000);
  if (s.Has("informationalException")) {
    if (s["informationalException"].is_null()) {
      d->informationalException.reset();
    } else {
      const Fields ie(s["informationalException"], s.where() + ", informationalException");
      d->informationalException = std::pair{ie.Value<uint8_t>("asc", 0), ie.Value<uint8_t>("ascq", 0)};
    }
  }
  d->temperature = Optional<uint8_t>(s, "temperature", d->temperature);
  d->referenceTemperature = Optional<uint8_t>(s, "referenceTemperature", d->referenceTemperature);
  d->startStopCycles = Optional<uint32_t>(s, "startStopCycles", d->startStopCycles);
  d->specifiedStartStopCycles = Optional<uint32_t>(s, "specifiedStartStopCycles", d->specifiedStartStopCycles);
  d->loadUnloadCycles = Optional<uint32_t>(s, "loadUnloadCycles", d->loadUnloadCycles);
  d->specifiedLoadUnloadCycles = Optional<uint32_t>(s, "specifiedLoadUnloadCycles", d->specifiedLoadUnloadCycles);
  d->writeErrors = ErrorCounters(s, "writeErrors");
  d->readErrors = ErrorCounters(s, "readErrors");
  d->verifyErrors = ErrorCounters(s, "verifyErrors");
  d->percentageUsed = Optional<uint8_t>(s, "percentageUsed", d->percentageUsed);
  d->backgroundScanDefects = Optional<uint32_t>(s, "backgroundScanDefects", d->backgroundScanDefects);
  d->selfTestsSupported = s.Value("selfTests", true);
  d->selfTestSeconds = s.Value<uint32_t>("selfTestSeconds", 60);
  d->selfTestResult = s.Value<uint8_t>("selfTestResult", 0);
  d->selfTestFailingLba = s.Value<uint64_t>("selfTestFailingLba", 0);
  d->formatUnit = s.Value("formatUnit", true);
  d->reportsOpcodes = s.Value("reportsOpcodes", true);
  d->formatSeconds = s.Value<uint32_t>("formatSeconds", 30);
  d->formatFails = s.Value("formatFails", false);
  d->erase = LoadErase(machine, drive, node, false);
  drive.handler = ScsiDriveHandler(machine, drive.number, d);
}

// A control code written as decimal or "0x..." text, all of it a number.
uint32_t Code(const std::string& text) {
  size_t used = 0;
  const unsigned long value = std::stoul(text, &used, 0);
  if (used != text.size() || value > UINT32_MAX) throw FixtureError("not a control code");
  return static_cast<uint32_t>(value);
}

IoctlReply Reply(const Fields& node) {
  if (node.Has("error")) return IoctlReply::Fail(node.Get<uint32_t>("error"));
  IoctlReply reply;
  if (node.Has("hex")) reply.data = node.Read("hex", [&] { return HexBytes(node["hex"].get<std::string>()); });
  if (node.Has("bytesReturned")) reply.bytesReturned = node.Get<uint32_t>("bytesReturned");
  return reply;
}

// The objects of the array under `key`, each read by `load` with its place named.
template <typename Load>
void ForEachObject(const Fields& node, const char* key, Load load) {
  if (!node.Has(key)) return;
  const json& items = node[key];
  if (!items.is_array()) node.Read(key, []() -> void { throw FixtureError("not an array"); });
  for (size_t i = 0; i < items.size(); ++i) {
    load(Fields(items[i], node.where() + ", " + key + "[" + std::to_string(i) + "]"));
  }
}

DriveHolder::Kind HolderKind(const Fields& holder) {
  const std::string kind = holder.Value("kind", std::string("exclusive"));
  if (kind == "swap") return DriveHolder::Kind::Swap;
  if (kind == "stacked") return DriveHolder::Kind::Stacked;
  if (kind != "exclusive")
    holder.Read("kind", []() -> int { throw FixtureError("\"swap\", \"stacked\" or \"exclusive\""); });
  return DriveHolder::Kind::Exclusive;
}

void LoadDrive(SimMachine& machine, const json& object, size_t index) {
  const Fields where(object, "drive at " + std::to_string(index));
  const auto number = where.Get<uint32_t>("number");
  const Fields node(object, "drive " + std::to_string(number));
  const auto length = node.Value("length", int64_t{0});
  if (length < 0) node.Read("length", []() -> int { throw FixtureError("a size in bytes, 0 or more"); });
  if (length > DiskStore::kLargestSize) {
    node.Read("length", []() -> int {
      throw FixtureError("at most " + std::to_string(DiskStore::kLargestSize) + " bytes, what a simulated drive holds");
    });
  }
  SimDrive& drive = machine.AddDrive(number, length, node.Value("bytesPerSector", 512u));
  if (node.Has("busType")) drive.busType = node.Get<uint8_t>("busType");
  if (node.Has("maxTransferLength")) drive.maxTransferLength = node.Get<uint32_t>("maxTransferLength");
  for (const auto& [key, field] : {std::pair{"vendor", &drive.vendor}, std::pair{"product", &drive.product},
                                   std::pair{"revision", &drive.revision}, std::pair{"serial", &drive.serial}}) {
    if (node.Has(key)) *field = node.Read(key, [&, k = key] { return RawBytes(node[k]); });
  }
  drive.removable = node.Value("removable", false);
  if (node.Has("ideDeviceMap")) drive.ideDeviceMap = node.Get<uint8_t>("ideDeviceMap");
  if (node.Has("inquiryTargetId")) drive.inquiryTargetId = node.Get<uint8_t>("inquiryTargetId");
  drive.openError = node.Value("openError", 0u);
  drive.exclusiveOpenError = node.Value("exclusiveOpenError", 0u);
  drive.claimError = node.Value("claimError", 0u);
  if (node.Has("vanishAfterWrites")) {
    drive.vanishAfterWrites = node.Read("vanishAfterWrites", [&] {
      const int count = WholeNumber<int>(node["vanishAfterWrites"]);
      if (count < 0) throw FixtureError("a count of writes, 0 or more");
      return count;
    });
  }
  drive.vanishedError = node.Value("vanishedError", 55u);
  drive.fillByte = node.Value("fillByte", uint8_t{0xA5});
  drive.writeDelayMs = node.Value("writeDelayMs", 0u);
  drive.readDelayMs = node.Value("readDelayMs", 0u);
  drive.writeProtected = node.Value("writeProtected", false);
  if (node.Has("sensorTemperature")) drive.sensorTemperature = node.Get<int16_t>("sensorTemperature");
  drive.systemPath = QString::fromStdString(node.Value("systemPath", std::string()));
  drive.stableName = QString::fromStdString(node.Value("stableName", std::string()));
  ForEachObject(node, "holders", [&](const Fields& holder) {
    drive.holders.push_back({QString::fromStdString(holder.Get<std::string>("part")), holder.Value("wholeDrive", false),
                             HolderKind(holder), QString::fromStdString(holder.Value("holder", std::string()))});
  });
  ForEachObject(node, "writeFaults", [&](const Fields& fault) {
    drive.writeFaults.push_back({fault.Get<int64_t>("begin"), fault.Get<int64_t>("end"), fault.Get<uint32_t>("error")});
  });
  ForEachObject(node, "readFaults", [&](const Fields& fault) {
    drive.readFaults.push_back({fault.Get<int64_t>("begin"), fault.Get<int64_t>("end"), fault.Get<uint32_t>("error")});
  });
  ForEachObject(node, "slowReads", [&](const Fields& range) {
    drive.slowReads.push_back({range.Get<int64_t>("begin"), range.Get<int64_t>("end"), range.Get<uint32_t>("delayMs")});
  });
  ForEachObject(node, "slowWrites", [&](const Fields& range) {
    drive.slowWrites.push_back(
        {range.Get<int64_t>("begin"), range.Get<int64_t>("end"), range.Get<uint32_t>("msPerMiB")});
  });
  ForEachObject(node, "lostWrites", [&](const Fields& range) {
    drive.lostWrites.push_back({range.Get<int64_t>("begin"), range.Get<int64_t>("end")});
  });
  if (node.Has("failingSeeks")) {
    node.Read("failingSeeks", [&] {
      for (const json& offset : node["failingSeeks"]) drive.failingSeeks.insert(WholeNumber<int64_t>(offset));
    });
  }
  if (node.Has("replies")) {
    const Fields replies(node["replies"], node.where() + ", replies");
    for (const auto& [code, reply] : node["replies"].items()) {
      const uint32_t value = replies.Read(code, [&, c = code] { return Code(c); });
      drive.replies[value] = Reply(Fields(reply, node.where() + ", reply " + code));
    }
  }
  LoadAtaDevice(machine, drive, node);
  LoadNvmeDevice(machine, drive, node);
  LoadScsiDevice(machine, drive, node);
}

void LoadVolume(SimMachine& machine, const json& object, size_t index) {
  const Fields node(object, "volume at " + std::to_string(index));
  SimVolume& volume = machine.AddVolume(QString::fromStdString(node.Get<std::string>("name")), node.Value("drive", 0u),
                                        node.Value("partition", 1u));
  volume.deviceType = node.Value("deviceType", 7u);
  volume.openError = node.Value("openError", 0u);
  volume.accessOpenError = node.Value("accessOpenError", 0u);
  if (node.Has("numberError")) volume.numberError = node.Get<uint32_t>("numberError");
  volume.lockError = node.Value("lockError", 0u);
  volume.dismountError = node.Value("dismountError", 0u);
  volume.mountPoint = QString::fromStdString(node.Value("mountPoint", std::string()));
  volume.remountError = node.Value("remountError", 0u);
  ForEachObject(node, "users", [&](const Fields& user) {
    volume.users.push_back({user.Value("processId", 0u), QString::fromStdString(user.Value("name", std::string())),
                            QString::fromStdString(user.Value("use", std::string()))});
  });
}

void LoadSystem(SimMachine& machine, const json& object) {
  const Fields node(object, "system");
  machine.version.platformId = node.Value("platformId", machine.version.platformId);
  machine.version.majorVersion = node.Value("major", machine.version.majorVersion);
  machine.version.minorVersion = node.Value("minor", machine.version.minorVersion);
  machine.version.buildNumber = node.Value("build", machine.version.buildNumber);
  if (node.Has("servicePack"))
    machine.version.servicePack = QString::fromStdString(node.Get<std::string>("servicePack"));
  if (node.Has("wow64")) {
    const auto answer = node.Get<std::string>("wow64");
    if (answer == "yes")
      machine.wow64 = Wow64Answer::Yes;
    else if (answer == "no")
      machine.wow64 = Wow64Answer::No;
    else if (answer == "absent")
      machine.wow64 = Wow64Answer::EntryPointAbsent;
    else if (answer == "fails")
      machine.wow64 = Wow64Answer::CallFailed;
    else
      node.Read("wow64", []() -> void { throw FixtureError("one of yes, no, absent, fails"); });
  }
  if (node.Has("moduleFileName")) {
    machine.moduleFileName = QString::fromStdString(node.Get<std::string>("moduleFileName"));
  }
  machine.setupLibraryPresent = node.Value("setupLibrary", true);
  machine.driveStringsFail = node.Value("driveStringsFail", false);
}

// A station booted from one of the drives never lists it (boot_medium.h):
// the fixture's kernel command line and each drive's file systems decide.
void LeaveOutBootMedia(SimMachine& machine, const json& root) {
  const QStringList media = BootMediaOfCommandLine(QString::fromStdString(
      Fields(root.value("system", json::object()), "system").Value("kernelCommandLine", std::string())));
  const json drives = root.value("drives", json::array());
  for (size_t i = 0; i < drives.size(); ++i) {
    const Fields node(drives[i], "drive at " + std::to_string(i));
    std::vector<FileSystemTags> tags;
    ForEachObject(node, "fileSystems", [&](const Fields& fs) {
      tags.push_back({QString::fromStdString(fs.Value("uuid", std::string())),
                      QString::fromStdString(fs.Value("label", std::string()))});
    });
    if (!IsBootMedium(media, tags)) continue;
    const auto number = node.Get<uint32_t>("number");
    const SimDrive* drive = machine.Drive(number);
    machine.bootMediaLeftOut << (drive->systemPath.isEmpty() ? QStringLiteral("/dev/sim%1").arg(number)
                                                             : drive->systemPath);
    machine.drives.erase(std::find_if(machine.drives.begin(), machine.drives.end(),
                                      [&](const SimDrive& d) { return d.number == number; }));
  }
}

// Nesting deeper than any machine description needs is refused while parsing,
// before it can cost the reader its stack.
constexpr int kDeepestNesting = 32;

json ParseLimited(const std::string& text) {
  return json::parse(text, [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kDeepestNesting) {
      throw FixtureError("nested deeper than " + std::to_string(kDeepestNesting) + " levels");
    }
    return true;
  });
}

}  // namespace

std::unique_ptr<SimMachine> LoadSimMachineFromJson(const QByteArray& text) {
  auto machine = std::make_unique<SimMachine>();
  try {
    const json root = ParseLimited(text.toStdString());
    const Fields machineSpec(root, "machine");
    if (machineSpec.Has("system")) LoadSystem(*machine, root["system"]);
    for (const char* key : {"drives", "volumes"}) {
      if (machineSpec.Has(key) && !root[key].is_array()) {
        machineSpec.Read(key, []() -> void { throw FixtureError("not an array"); });
      }
    }
    const json drives = root.value("drives", json::array());
    for (size_t i = 0; i < drives.size(); ++i) LoadDrive(*machine, drives[i], i);
    const json volumes = root.value("volumes", json::array());
    for (size_t i = 0; i < volumes.size(); ++i) LoadVolume(*machine, volumes[i], i);
    LeaveOutBootMedia(*machine, root);
  } catch (const FixtureError& e) {
    throw FixtureError(std::string("simulated machine: ") + e.what());
  } catch (const json::exception& e) {
    throw FixtureError(std::string("simulated machine: ") + e.what());
  } catch (const std::logic_error& e) {
    throw FixtureError(std::string("simulated machine: ") + e.what());
  }
  return machine;
}

std::unique_ptr<SimMachine> LoadSimMachineFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FixtureError("cannot read simulated machine " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  return LoadSimMachineFromJson(file.readAll());
}

}  // namespace bramlex::platform::sim
