#include "sat_bridge.h"

#include <fstream>
#include <sstream>

#include "block_io.h"

namespace drive_model {
namespace {

Response Truncated(Bytes data, std::size_t allocation) {
  if (data.size() > allocation) data.resize(allocation);
  return Good(std::move(data));
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

SatBridge::SatBridge(const Description& description, Media& media)
    : description_(description), media_(media), ata_(description.ata, media) {}

std::size_t SatBridge::LoggedOutBytes(const Command& c) {
  // The ATA data block of a PIO data-out pass-through (SECURITY's passwords).
  if ((c.cdb[0] == 0x85 || c.cdb[0] == 0xA1) && ((c.cdb[1] >> 1U) & 0xF) == 5) return 64;
  return c.cdb[0] == 0x15 || c.cdb[0] == 0x55 ? 64 : 0;
}

Response SatBridge::Handle(const Command& c) {
  const std::uint8_t op = c.cdb[0];
  const bool media_access = op == 0x08 || op == 0x0A || op == 0x28 || op == 0x2A || op == 0x2F || op == 0x88 ||
                            op == 0x8A || op == 0x8F || op == 0x00 || op == 0x35 || op == 0x91;
  if (media_access && ata_.SanitizeInProgress()) {
    Response r = Check(sense_key::kNotReady, 0x04, 0x1B);
    r.sense->progress = ata_.SanitizeProgress();
    return r;
  }
  if (media_access && op != 0x00 && ata_.Locked()) return Check(sense_key::kAbortedCommand, 0x00, 0x00);
  switch (op) {
    case 0x00:
    case 0x1B:
    case 0x35:
    case 0x91: return Good();
    case 0x03: {
      Sense s;
      if (ata_.SanitizeInProgress()) s = Sense{sense_key::kNotReady, 0x04, 0x1B, ata_.SanitizeProgress(), {}, {}};
      return Truncated(RenderSense(s, c.cdb[1] & 1), c.cdb[4]);
    }
    case 0x08:
    case 0x0A:
    case 0x28:
    case 0x2A:
    case 0x2F:
    case 0x88:
    case 0x8A:
    case 0x8F: return BlockReadWrite(c, media_, 512, ata_.sectors());
    case 0x12: return Inquiry(c);
    case 0x1A:
    case 0x5A: return ModeSense(c);
    case 0x15:
    case 0x55: return Good();
    case 0x25: {
      Bytes b(8, 0);
      PutBe(b, 0, 4, std::min<std::uint64_t>(ata_.sectors() - 1, 0xFFFFFFFFULL));
      PutBe(b, 4, 4, 512);
      return Good(b);
    }
    case 0x9E: {
      if ((c.cdb[1] & 0x1F) != 0x10) return InvalidField();
      Bytes b(32, 0);
      PutBe(b, 0, 8, ata_.sectors() - 1);
      PutBe(b, 8, 4, 512);
      return Truncated(b, GetBe(&c.cdb[10], 4));
    }
    case 0x4D: {
      if ((c.cdb[2] & 0x3F) != 0 || c.cdb[3] != 0) return InvalidField();
      return Truncated({0x00, 0x00, 0x00, 0x01, 0x00}, GetBe(&c.cdb[7], 2));
    }
    case 0x85:
      if (!description_.bridge.pass_through_16) return InvalidOpcode();
      return PassThrough(c);
    case 0xA1:
      if (!description_.bridge.pass_through_12) return InvalidOpcode();
      return PassThrough(c);
    default: return InvalidOpcode();
  }
}

Response SatBridge::PassThrough(const Command& c) {
  const Bytes& d = c.cdb;
  const bool sixteen = d[0] == 0x85;
  const std::uint8_t protocol = (d[1] >> 1U) & 0xF;
  const bool extend = sixteen && (d[1] & 1);
  const bool check_condition = d[2] & 0x20;
  AtaRegisters in;
  if (sixteen) {
    in.feature = static_cast<std::uint16_t>(extend ? (d[3] << 8U) | d[4] : d[4]);
    in.count = static_cast<std::uint16_t>(extend ? (d[5] << 8U) | d[6] : d[6]);
    in.lba = std::uint64_t{d[8]} | std::uint64_t{d[10]} << 8U | std::uint64_t{d[12]} << 16U;
    if (extend) in.lba |= std::uint64_t{d[7]} << 24U | std::uint64_t{d[9]} << 32U | std::uint64_t{d[11]} << 40U;
    in.device = d[13];
    in.command = d[14];
  } else {
    in.feature = d[3];
    in.count = d[4];
    in.lba = std::uint64_t{d[5]} | std::uint64_t{d[6]} << 8U | std::uint64_t{d[7]} << 16U;
    in.device = d[8];
    in.command = d[9];
  }
  if (!extend) in.lba |= std::uint64_t{in.device & 0x0FU} << 24U;
  if (protocol != 3 && protocol != 4 && protocol != 5 && protocol != 6 && protocol != 15) return InvalidField();

  AtaResult out = ata_.Execute(in, c.data_out);
  if (in.command == 0xEC && description_.bridge.identify_checksum_wrong && out.data.size() == 512)
    out.data[511] ^= 0x5A;
  Response r;
  if (!out.failed()) r.data_in = out.data;
  if (!description_.bridge.status_return) {
    // The registers do not come back: success is GOOD, a failure a bare ABORTED COMMAND.
    if (out.failed()) r = Check(sense_key::kAbortedCommand, 0x00, 0x00);
    return r;
  }
  if (out.failed() || check_condition) {
    Bytes ret(14, 0);
    ret[0] = 0x09;
    ret[1] = 0x0C;
    ret[2] = extend ? 1 : 0;
    ret[3] = out.error;
    ret[4] = static_cast<std::uint8_t>(out.count >> 8U);
    ret[5] = static_cast<std::uint8_t>(out.count);
    ret[6] = static_cast<std::uint8_t>(out.lba >> 24U);
    ret[7] = static_cast<std::uint8_t>(out.lba);
    ret[8] = static_cast<std::uint8_t>(out.lba >> 32U);
    ret[9] = static_cast<std::uint8_t>(out.lba >> 8U);
    ret[10] = static_cast<std::uint8_t>(out.lba >> 40U);
    ret[11] = static_cast<std::uint8_t>(out.lba >> 16U);
    ret[12] = out.device ? out.device : in.device;
    ret[13] = out.status;
    r.status = 0x02;
    r.sense = out.failed() ? Sense{sense_key::kAbortedCommand, 0x00, 0x00, {}, {}, ret}
                           : Sense{sense_key::kRecovered, 0x00, 0x1D, {}, {}, ret};
    r.descriptor_sense = true;
  }
  return r;
}

Response SatBridge::Inquiry(const Command& c) {
  const AtaDrive& a = description_.ata;
  const Bridge& b = description_.bridge;
  const std::size_t allocation = GetBe(&c.cdb[3], 2);
  if (!(c.cdb[1] & 1)) {
    if (c.cdb[2] != 0) return InvalidField();
    Bytes s(96, 0);
    s[2] = 0x06;
    s[3] = 0x12;
    s[4] = static_cast<std::uint8_t>(s.size() - 5);
    s[7] = 0x02;
    PutAscii(s, 8, 8, b.vendor);
    PutAscii(s, 16, 16, b.product.empty() ? a.model.substr(0, 16) : b.product);
    std::string revision = b.revision;
    if (revision.empty())
      revision = a.firmware.size() > 4 && !Trimmed(a.firmware.substr(4)).empty() ? a.firmware.substr(4, 4)
                                                                                 : a.firmware.substr(0, 4);
    PutAscii(s, 32, 4, revision);
    return Truncated(s, allocation);
  }
  Bytes p(4, 0);
  p[1] = c.cdb[2];
  switch (c.cdb[2]) {
    case 0x00:
      Append(p, {0x00, 0x80, 0x83});
      if (b.ata_information_vpd) p.push_back(0x89);
      Append(p, {0xB1});
      break;
    case 0x80: {
      const std::string serial = Trimmed(a.serial);
      Append(p, Bytes(serial.begin(), serial.end()));
      break;
    }
    case 0x83: {
      Append(p, {0x01, 0x03, 0x00, 0x08});
      Bytes naa(8, 0);
      PutBe(naa, 0, 8, a.wwn);
      Append(p, naa);
      break;
    }
    case 0x89: {
      if (!b.ata_information_vpd) return InvalidField();
      Bytes e(568, 0);
      PutAscii(e, 4, 8, "BRAMLEX");
      PutAscii(e, 12, 16, "SAT MODEL");
      PutAscii(e, 28, 4, "1.0");
      e[32] = 0x34;  // the device's signature in a register FIS
      e[34] = 0x50;
      e[35] = 0x01;
      e[36] = 0x01;
      e[44] = 0x01;
      e[52] = 0xEC;
      const Bytes identify = ata_.Identify();
      std::copy(identify.begin(), identify.end(), e.begin() + 56);
      Append(p, e);
      break;
    }
    case 0xB1: {
      Bytes e(60, 0);
      PutBe(e, 0, 2, a.rotation);
      Append(p, e);
      break;
    }
    default: return InvalidField();
  }
  PutBe(p, 2, 2, p.size() - 4);
  return Truncated(p, allocation);
}

Response SatBridge::ModeSense(const Command& c) {
  const bool ten = c.cdb[0] == 0x5A;
  const bool dbd = c.cdb[1] & 0x08;
  const std::uint8_t page = c.cdb[2] & 0x3F;
  const std::size_t allocation = ten ? GetBe(&c.cdb[7], 2) : c.cdb[4];
  Bytes pages;
  if (page == 0x08 || page == 0x3F)
    Append(pages, {0x08, 0x12, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  if (page == 0x0A || page == 0x3F) Append(pages, {0x0A, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  if (pages.empty()) return InvalidField();
  Bytes descriptor;
  if (!dbd) {
    descriptor = Bytes(8, 0);
    PutBe(descriptor, 0, 4, std::min<std::uint64_t>(ata_.sectors(), 0xFFFFFFFFULL));
    PutBe(descriptor, 5, 3, 512);
  }
  Bytes h(ten ? 8 : 4, 0);
  if (ten)
    PutBe(h, 6, 2, descriptor.size());
  else
    h[3] = static_cast<std::uint8_t>(descriptor.size());
  Append(h, descriptor);
  Append(h, pages);
  if (ten)
    PutBe(h, 0, 2, h.size() - 2);
  else
    h[0] = static_cast<std::uint8_t>(h.size() - 1);
  return Truncated(h, allocation);
}

void SatBridge::SaveState(const std::string& file) const {
  std::ofstream(file + ".tmp") << ata_.SaveState();
  std::rename((file + ".tmp").c_str(), file.c_str());
}

void SatBridge::LoadState(const std::string& file) {
  std::ifstream in(file);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  ata_.LoadState(text.str());
}

}  // namespace drive_model
