#include "drive_report/fuzz/ata/ata_data_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ata/ata_transport.h"
#include "ata/attribute_format.h"
#include "ata/identify_decoder.h"
#include "ata/smart_table.h"
#include "drive_report/ata_attribute_values.h"
#include "drive_report/ata_smart_text.h"
#include "drive_report/decoded_values.h"
#include "drive_report/identify_fields.h"
#include "platform/device_paths.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_structs.h"

namespace bramlex::ata::fuzz {
namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken bound: %s\n", what);
    std::abort();
  }
}

AtaDataBlock Block(const uint8_t* data, std::size_t size, std::size_t offset) {
  AtaDataBlock block{};
  if (size > offset) std::memcpy(block.data(), data + offset, std::min<std::size_t>(size - offset, 512));
  return block;
}

void CheckText(const QString& text, qsizetype maxLength) {
  Require(text.size() <= maxLength, "text field longer than its area");
  Require(text.isEmpty() || (text.front().unicode() > 32 && text.back().unicode() > 32), "text field not trimmed");
}

void CheckPassport(const AtaDataBlock& identify) {
  const AtaDataBlock before = identify;
  const T_IDE_PASSPORT p = DecodeIdentifyData(identify);
  Require(identify == before, "decoder changed its input");
  CheckText(p.sn, 20);
  CheckText(p.fw, 8);
  CheckText(p.name, 40);
  Require(p.lba28sectors >= 0 && p.lba28sectors <= 0xFFFFFFFFll, "28-bit count out of range");
  Require(!p.lba48support || (p.lba28support && p.lba48sectors > p.lba28sectors), "48-bit count taken wrongly");
  Require(p.lbasectors == (p.lba48support ? p.lba48sectors : p.lba28sectors), "usable count");
  Require(p.dmamodesupport <= 6 && p.dmamodeselected <= 6, "Ultra DMA mode above 6");
  Require(p.buffersize % 512 == 0 && p.sectorsize == 512, "sizes");
  Require(p.QueueDepth >= 0 && p.QueueDepth <= 0xFFFF && p.QueueSupported == (p.QueueDepth != 0), "queue depth");
  const QStringList lines = report::DeviceDetailsLines(p);
  Require(lines.size() >= 23 && lines.size() <= 29, "details line count");
}

void CheckTable(const AtaDataBlock& smart) {
  const auto table = SmartAttributeTable(smart);
  Require(table.size() <= 30, "more than 30 attributes");
  for (const SmartAttribute& a : table) {
    Require(a.id != 0 && a.raw < (1ull << 48), "attribute entry");
    const QString row = report::SmartAttributeRow(a);
    Require(row.size() >= 73 && row.size() <= 76 + 20, "row width");
    // Every raw format, in its own byte order and in one that takes the other bytes of the entry.
    for (int f = 0; f <= static_cast<int>(RawFormat::Temp10x); ++f) {
      for (const char* order : {"", "r543210vw"}) {
        AttributeDefinition d;
        d.format = static_cast<RawFormat>(f);
        d.byteOrder = order;
        const RawValue v = DecodeRawValue(a, d);
        Require(!v.text.isEmpty(), "raw value without a text");
        Require(!v.minimum || (*v.minimum <= v.celsius && v.celsius <= *v.maximum), "temperature range");
      }
    }
  }
  const std::vector<report::AttributeValue> values = report::AttributeValues(table, {}, 976773168);
  Require(values.size() == table.size(), "a value for every attribute");
  for (const report::AttributeValue& v : values) Require(v.plausible == v.implausibleWhy.isEmpty(), "plausibility");
  Require(report::AtaDecodedFields(values).size() == 5, "decoded fields");
}

void CheckRead(const AtaDataBlock& smart, uint32_t reported) {
  platform::sim::SimMachine machine;
  platform::sim::SimDrive& drive = machine.AddDrive(0, 1 << 20);
  std::vector<uint8_t> reply(1039, 0);
  std::copy(smart.begin(), smart.end(), reply.begin() + 16);
  drive.replies[platform::SMART_RCV_DRIVE_DATA] = platform::sim::IoctlReply{true, 0, reply, reported};
  drive.replies[platform::SMART_SEND_DRIVE_COMMAND] = platform::sim::IoctlReply{true, 0, reply, reported};
  const platform::Handle h =
      machine.CreateFile(platform::DrivePath(0), platform::kGenericReadWrite, platform::kShareNone);
  AtaDataBlock out{};
  const bool read = SmartReadAttributes(machine, h, 0, out);
  Require(read == (reported >= 512 && reported <= 1039), "READ DATA accepted a count outside its reply");
}

}  // namespace

void RunAtaDataInput(const uint8_t* data, std::size_t size) {
  CheckPassport(Block(data, size, 0));
  const AtaDataBlock smart = Block(data, size, 512);
  CheckTable(smart);
  if (size >= 1028) {
    uint32_t reported = 0;
    std::memcpy(&reported, data + 1024, sizeof reported);
    CheckRead(smart, reported);
  }
}

}  // namespace bramlex::ata::fuzz
