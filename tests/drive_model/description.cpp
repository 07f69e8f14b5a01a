#include "description.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace drive_model {
namespace {

using nlohmann::json;

template <typename T>
void Get(const json& j, const char* key, T& field) {
  if (j.contains(key)) field = j.at(key).get<T>();
}

std::uint64_t HexOrNumber(const json& v) {
  return v.is_string() ? std::stoull(v.get<std::string>(), nullptr, 16) : v.get<std::uint64_t>();
}

void GetFailure(const json& j, const char* key, Failure& f) {
  if (j.contains(key)) f.at_percent = j.at(key).get<int>();
}

void GetCounters(const json& j, const char* key, ErrorCounters& c) {
  if (!j.contains(key)) return;
  const json& e = j.at(key);
  Get(e, "corrected_fast", c.corrected_fast);
  Get(e, "corrected_delayed", c.corrected_delayed);
  Get(e, "rewrites", c.rewrites);
  Get(e, "corrected_total", c.corrected_total);
  Get(e, "algorithm_runs", c.algorithm_runs);
  Get(e, "bytes_processed", c.bytes_processed);
  Get(e, "uncorrected", c.uncorrected);
}

void GetScsi(const json& j, ScsiDisk& d) {
  Get(j, "vendor", d.vendor);
  Get(j, "product", d.product);
  Get(j, "revision", d.revision);
  Get(j, "serial", d.serial);
  if (j.contains("naa")) d.naa = HexOrNumber(j.at("naa"));
  if (j.contains("target_port")) d.target_port = HexOrNumber(j.at("target_port"));
  Get(j, "block_size", d.block_size);
  Get(j, "physical_exponent", d.physical_exponent);
  Get(j, "blocks", d.blocks);
  Get(j, "rotation", d.rotation);
  Get(j, "protection_types", d.protection_types);
  Get(j, "sanitize", d.sanitize);
  Get(j, "format_unit", d.format_unit);
  Get(j, "operation_seconds", d.operation_seconds);
  Get(j, "short_test_seconds", d.short_test_seconds);
  Get(j, "extended_test_seconds", d.extended_test_seconds);
  GetFailure(j, "sanitize_fails_at", d.sanitize_failure);
  if (j.contains("self_test_fault")) {
    const json& f = j.at("self_test_fault");
    SelfTestFault fault;
    Get(f, "result", fault.result);
    Get(f, "segment", fault.segment);
    Get(f, "lba", fault.lba);
    Get(f, "key", fault.key);
    Get(f, "asc", fault.asc);
    Get(f, "ascq", fault.ascq);
    d.self_test_fault = fault;
  }
  if (j.contains("logs")) {
    const json& l = j.at("logs");
    ScsiLogs& g = d.logs;
    Get(l, "temperature", g.temperature);
    Get(l, "reference_temperature", g.reference_temperature);
    Get(l, "power_on_minutes", g.power_on_minutes);
    Get(l, "manufactured_year", g.manufactured_year);
    Get(l, "manufactured_week", g.manufactured_week);
    Get(l, "start_stop_specified", g.start_stop_specified);
    Get(l, "start_stop", g.start_stop);
    Get(l, "load_unload_specified", g.load_unload_specified);
    Get(l, "load_unload", g.load_unload);
    GetCounters(l, "write_errors", g.write);
    GetCounters(l, "read_errors", g.read);
    GetCounters(l, "verify_errors", g.verify);
    if (l.contains("percentage_used")) g.percentage_used = l.at("percentage_used").get<int>();
    Get(l, "ie_asc", g.ie_asc);
    Get(l, "ie_ascq", g.ie_ascq);
    Get(l, "background_scans", g.background_scans);
    if (l.contains("scan_results")) {
      for (const json& r : l.at("scan_results")) {
        ScanResult s;
        Get(r, "power_on_minutes", s.power_on_minutes);
        Get(r, "status", s.status);
        Get(r, "key", s.key);
        Get(r, "asc", s.asc);
        Get(r, "ascq", s.ascq);
        Get(r, "lba", s.lba);
        g.scan_results.push_back(s);
      }
    }
  }
}

void GetAta(const json& j, AtaDrive& d) {
  Get(j, "model", d.model);
  Get(j, "serial", d.serial);
  Get(j, "firmware", d.firmware);
  if (j.contains("wwn")) d.wwn = HexOrNumber(j.at("wwn"));
  Get(j, "sectors", d.sectors);
  Get(j, "rotation", d.rotation);
  Get(j, "short_test_minutes", d.short_test_minutes);
  Get(j, "extended_test_minutes", d.extended_test_minutes);
  Get(j, "security", d.security);
  Get(j, "enhanced_erase", d.enhanced_erase);
  Get(j, "frozen", d.frozen);
  Get(j, "erase_minutes", d.erase_minutes);
  Get(j, "enhanced_erase_minutes", d.enhanced_erase_minutes);
  Get(j, "erase_seconds", d.erase_seconds);
  Get(j, "fail_set_password", d.fail_set_password);
  Get(j, "fail_erase_prepare", d.fail_erase_prepare);
  Get(j, "fail_disable_password", d.fail_disable_password);
  GetFailure(j, "erase_unit_fails_at", d.erase_unit_failure);
  Get(j, "sanitize", d.sanitize);
  Get(j, "sanitize_frozen", d.sanitize_frozen);
  Get(j, "sanitize_seconds", d.sanitize_seconds);
  GetFailure(j, "sanitize_fails_at", d.sanitize_failure);
  if (j.contains("attributes")) {
    for (const json& a : j.at("attributes")) {
      AtaAttribute attr;
      Get(a, "id", attr.id);
      Get(a, "flags", attr.flags);
      Get(a, "value", attr.value);
      Get(a, "worst", attr.worst);
      Get(a, "threshold", attr.threshold);
      Get(a, "raw", attr.raw);
      d.attributes.push_back(attr);
    }
  }
}

}  // namespace

bool LoadDescription(const std::string& file, Description* out, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = file + ": cannot be read";
    return false;
  }
  try {
    const json j = json::parse(in);
    Get(j, "name", out->name);
    Get(j, "kind", out->kind);
    Get(j, "contents", out->contents);
    Get(j, "log", out->log);
    if (j.contains("scsi")) GetScsi(j.at("scsi"), out->scsi);
    if (j.contains("ata")) GetAta(j.at("ata"), out->ata);
    if (j.contains("bridge")) {
      const json& b = j.at("bridge");
      Get(b, "vendor", out->bridge.vendor);
      Get(b, "product", out->bridge.product);
      Get(b, "revision", out->bridge.revision);
      Get(b, "pass_through_12", out->bridge.pass_through_12);
      Get(b, "pass_through_16", out->bridge.pass_through_16);
      Get(b, "ata_information_vpd", out->bridge.ata_information_vpd);
      Get(b, "status_return", out->bridge.status_return);
      Get(b, "identify_checksum_wrong", out->bridge.identify_checksum_wrong);
    }
  } catch (const std::exception& e) {
    *error = file + ": " + e.what();
    return false;
  }
  if (out->name.empty() || out->contents.empty()) {
    *error = file + ": a description needs \"name\" and \"contents\"";
    return false;
  }
  if (out->kind != "scsi" && out->kind != "sat") {
    *error = file + ": \"kind\" is \"scsi\" or \"sat\"";
    return false;
  }
  return true;
}

}  // namespace drive_model
