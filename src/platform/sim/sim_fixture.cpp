#include "platform/sim/sim_fixture.h"

#include <QFile>
#include <nlohmann/json.hpp>

#include "platform/sim/sim_ata_drive.h"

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

// A 512-byte ATA data block given in hexadecimal.
std::array<uint8_t, 512> AtaBlock(const json& value, const char* field) {
  const std::vector<uint8_t> bytes = HexBytes(value.get<std::string>());
  if (bytes.size() != 512) throw FixtureError(std::string(field) + " holds 512 bytes");
  std::array<uint8_t, 512> block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// A drive with "identifyHex" is an ATA disk that answers IDENTIFY and S.M.A.R.T. commands.
void LoadAtaDevice(SimDrive& drive, const json& spec) {
  if (!spec.contains("identifyHex")) {
    if (spec.contains("smartHex") || spec.contains("smartEnabled") || spec.contains("ataSlave") ||
        spec.contains("nativeMaxAddress") || spec.contains("nativeMaxRefused")) {
      throw FixtureError("smartHex, smartEnabled, ataSlave, nativeMaxAddress and nativeMaxRefused need identifyHex");
    }
    return;
  }
  auto device = std::make_shared<SimAtaDevice>();
  device->identify = AtaBlock(spec["identifyHex"], "identifyHex");
  if (spec.contains("smartHex")) device->smartData = AtaBlock(spec["smartHex"], "smartHex");
  device->smartEnabled = spec.value("smartEnabled", true);
  device->slave = spec.value("ataSlave", false);
  if (spec.contains("nativeMaxAddress")) device->nativeMaxAddress = spec["nativeMaxAddress"].get<int64_t>();
  device->nativeMaxRefused = spec.value("nativeMaxRefused", false);
  drive.handler = AtaDriveHandler(device);
}

uint32_t Code(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 0)); }

IoctlReply Reply(const json& spec) {
  if (spec.contains("error")) return IoctlReply::Fail(spec["error"].get<uint32_t>());
  IoctlReply reply;
  if (spec.contains("hex")) reply.data = HexBytes(spec["hex"].get<std::string>());
  if (spec.contains("bytesReturned")) reply.bytesReturned = spec["bytesReturned"].get<uint32_t>();
  return reply;
}

void LoadDrive(SimMachine& machine, const json& spec) {
  SimDrive& drive = machine.AddDrive(spec.at("number").get<uint32_t>(), spec.value("length", int64_t{0}),
                                     spec.value("bytesPerSector", 512u));
  if (spec.contains("busType")) drive.busType = spec["busType"].get<uint8_t>();
  if (spec.contains("maxTransferLength")) drive.maxTransferLength = spec["maxTransferLength"].get<uint32_t>();
  if (spec.contains("vendor")) drive.vendor = RawBytes(spec["vendor"]);
  if (spec.contains("product")) drive.product = RawBytes(spec["product"]);
  if (spec.contains("revision")) drive.revision = RawBytes(spec["revision"]);
  if (spec.contains("serial")) drive.serial = RawBytes(spec["serial"]);
  drive.removable = spec.value("removable", false);
  if (spec.contains("ideDeviceMap")) drive.ideDeviceMap = spec["ideDeviceMap"].get<uint8_t>();
  if (spec.contains("inquiryTargetId")) drive.inquiryTargetId = spec["inquiryTargetId"].get<uint8_t>();
  drive.openError = spec.value("openError", 0u);
  drive.exclusiveOpenError = spec.value("exclusiveOpenError", 0u);
  if (spec.contains("vanishAfterWrites")) drive.vanishAfterWrites = spec["vanishAfterWrites"].get<int>();
  drive.vanishedError = spec.value("vanishedError", 55u);
  drive.fillByte = spec.value("fillByte", uint8_t{0xA5});
  drive.systemPath = QString::fromStdString(spec.value("systemPath", std::string()));
  drive.stableName = QString::fromStdString(spec.value("stableName", std::string()));
  const json faults = spec.value("writeFaults", json::array());
  for (const json& fault : faults) {
    drive.writeFaults.push_back({fault.at("begin").get<int64_t>(), fault.at("end").get<int64_t>(),
                                 fault.at("error").get<uint32_t>()});
  }
  const json seeks = spec.value("failingSeeks", json::array());
  for (const json& offset : seeks) drive.failingSeeks.insert(offset.get<int64_t>());
  const json replies = spec.value("replies", json::object());
  for (const auto& [code, reply] : replies.items()) drive.replies[Code(code)] = Reply(reply);
  LoadAtaDevice(drive, spec);
}

void LoadVolume(SimMachine& machine, const json& spec) {
  SimVolume& volume = machine.AddVolume(QString::fromStdString(spec.at("name").get<std::string>()),
                                        spec.value("drive", 0u), spec.value("partition", 1u));
  volume.deviceType = spec.value("deviceType", 7u);
  volume.openError = spec.value("openError", 0u);
  volume.accessOpenError = spec.value("accessOpenError", 0u);
  if (spec.contains("numberError")) volume.numberError = spec["numberError"].get<uint32_t>();
  volume.lockError = spec.value("lockError", 0u);
  volume.dismountError = spec.value("dismountError", 0u);
}

void LoadSystem(SimMachine& machine, const json& spec) {
  machine.version.platformId = spec.value("platformId", machine.version.platformId);
  machine.version.majorVersion = spec.value("major", machine.version.majorVersion);
  machine.version.minorVersion = spec.value("minor", machine.version.minorVersion);
  machine.version.buildNumber = spec.value("build", machine.version.buildNumber);
  if (spec.contains("servicePack")) {
    machine.version.servicePack = QString::fromStdString(spec["servicePack"].get<std::string>());
  }
  if (spec.contains("wow64")) {
    const std::string answer = spec["wow64"].get<std::string>();
    if (answer == "yes") machine.wow64 = Wow64Answer::Yes;
    else if (answer == "no") machine.wow64 = Wow64Answer::No;
    else if (answer == "absent") machine.wow64 = Wow64Answer::EntryPointAbsent;
    else if (answer == "fails") machine.wow64 = Wow64Answer::CallFailed;
    else throw FixtureError("wow64 is one of yes, no, absent, fails");
  }
  if (spec.contains("moduleFileName")) {
    machine.moduleFileName = QString::fromStdString(spec["moduleFileName"].get<std::string>());
  }
  machine.setupLibraryPresent = spec.value("setupLibrary", true);
  machine.driveStringsFail = spec.value("driveStringsFail", false);
}

}  // namespace

std::unique_ptr<SimMachine> LoadSimMachineFromJson(const QByteArray& text) {
  auto machine = std::make_unique<SimMachine>();
  try {
    const json root = json::parse(text.toStdString());
    if (root.contains("system")) LoadSystem(*machine, root["system"]);
    const json drives = root.value("drives", json::array());
    for (const json& drive : drives) LoadDrive(*machine, drive);
    const json volumes = root.value("volumes", json::array());
    for (const json& volume : volumes) LoadVolume(*machine, volume);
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
    throw FixtureError("cannot read simulated machine " + path.toStdString() + ": " +
                       file.errorString().toStdString());
  }
  return LoadSimMachineFromJson(file.readAll());
}

}  // namespace bramlex::platform::sim
