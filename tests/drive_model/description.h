#pragma once
// What a modelled drive is, read from a small JSON description: the SCSI
// disk's identity, logs and abilities, or the ATA drive behind a SAT bridge,
// and the faults the test asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drive_model {

struct ErrorCounters {
  std::uint64_t corrected_fast = 0, corrected_delayed = 0, rewrites = 0, corrected_total = 0;
  std::uint64_t algorithm_runs = 0, bytes_processed = 0, uncorrected = 0;
};

struct ScanResult {
  std::uint32_t power_on_minutes = 0;
  std::uint8_t status = 0;  // reassign status, high nibble
  std::uint8_t key = 0, asc = 0, ascq = 0;
  std::uint64_t lba = 0;
};

struct ScsiLogs {
  int temperature = 35;
  int reference_temperature = 65;
  std::uint32_t power_on_minutes = 60 * 1234;
  std::string manufactured_year = "2019", manufactured_week = "23";
  std::uint32_t start_stop_specified = 50000, start_stop = 112;
  std::uint32_t load_unload_specified = 600000, load_unload = 1456;
  ErrorCounters write, read, verify;
  std::optional<int> percentage_used;  // solid-state media page only where set
  std::uint8_t ie_asc = 0, ie_ascq = 0;
  std::uint16_t background_scans = 7;
  std::vector<ScanResult> scan_results;
};

// A fault at a percentage of a long operation; none when percent is empty.
struct Failure {
  std::optional<int> at_percent;
};

struct SelfTestFault {
  std::uint8_t result = 7;  // "failed in an unknown segment" style codes of the log
  std::uint8_t segment = 1;
  std::uint64_t lba = 0;
  std::uint8_t key = 3, asc = 0x11, ascq = 0;
};

struct ScsiDisk {
  std::string vendor = "BRAMLEX", product = "MODEL SAS DISK", revision = "M001", serial = "SAS0001";
  std::uint64_t naa = 0x5000c500a1b2c3d4ULL;
  std::uint64_t target_port = 0x5000c500a1b2c3d5ULL;
  std::uint32_t block_size = 512;
  std::uint8_t physical_exponent = 0;  // logical blocks per physical block, as a power of two
  std::uint64_t blocks = 16384;
  std::uint16_t rotation = 7200;      // 1: solid state
  std::uint8_t protection_types = 0;  // bit n: type n+1 supported; formatting with protection is not modelled
  std::vector<std::string> sanitize;  // "overwrite", "block", "crypto"
  bool format_unit = true;
  int operation_seconds = 2;  // sanitize and format
  int short_test_seconds = 2, extended_test_seconds = 4;
  Failure sanitize_failure;  // the sanitize fails at that percentage
  std::optional<SelfTestFault> self_test_fault;
  ScsiLogs logs;
};

struct AtaAttribute {
  std::uint8_t id = 0;
  std::uint16_t flags = 0;
  std::uint8_t value = 100, worst = 100, threshold = 0;
  std::uint64_t raw = 0;
};

struct AtaDrive {
  std::string model = "BRAMLEX MODEL SATA DISK", serial = "SAT0001", firmware = "SAT1.0";
  std::uint64_t wwn = 0x50014ee2b1c2d3e4ULL;
  std::uint64_t sectors = 16384;
  std::uint16_t rotation = 1;
  std::vector<AtaAttribute> attributes;
  std::uint8_t short_test_minutes = 1, extended_test_minutes = 2;
  // SECURITY
  bool security = true, enhanced_erase = true, frozen = false;
  std::uint16_t erase_minutes = 2, enhanced_erase_minutes = 4;  // words 89/90, 2-minute units written as minutes
  int erase_seconds = 1;                                        // how long the model takes
  bool fail_set_password = false, fail_erase_prepare = false, fail_disable_password = false;
  Failure erase_unit_failure;  // the erase stops there; the password stays set
  // SANITIZE
  std::vector<std::string> sanitize;  // "overwrite", "block", "crypto"
  bool sanitize_frozen = false;
  int sanitize_seconds = 2;
  Failure sanitize_failure;
};

struct Bridge {
  std::string vendor = "ATA", product, revision;
  bool pass_through_12 = true, pass_through_16 = true;
  bool ata_information_vpd = true;
  // A bridge that garbles: no ATA Status Return descriptor, or an IDENTIFY
  // block whose checksum is wrong.
  bool status_return = true, identify_checksum_wrong = false;
};

struct Description {
  std::string name;           // the backstore's name in configfs
  std::string kind = "scsi";  // "scsi" or "sat"
  std::string contents;       // the file that holds the drive's blocks
  std::string log;            // the command log
  ScsiDisk scsi;
  AtaDrive ata;
  Bridge bridge;
};

// The description in FILE; false with the reason in *error.
bool LoadDescription(const std::string& file, Description* out, std::string* error);

}  // namespace drive_model
