#pragma once
// The command line of the console front end:
//   bramlex-cli list [--json] | details N [--json] | smart N [--json]
//             | format N [--quick] [--verify] [--report PATH] [--yes]
//             | format DISK [DISK ...] [--quick] [--verify] [--report-dir DIR] [--yes] [--json]
//                      [--skip-unavailable] [--dry-run] [--max-temperature C] [--min-speed MB/s]
//                      [--stall-seconds S]
// with --debug, --accept-terms and --help allowed anywhere. A disk is named by
// its number, its device path, a /dev/disk/by-id name or serial=TEXT.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace bramlex::cli {

enum class Command { None, List, Details, Smart, Format };

struct CliOptions {
  Command command = Command::None;
  uint32_t driveNumber = 0;  // N of details, smart and format when the disk is named by number
  QStringList disks;         // the disk names as given (disk_names.h)
  bool quick = false;
  bool verify = false;  // read the written range back after the writes
  bool yes = false;
  QString reportPath;  // --report PATH: where the run's report goes; empty: the default folder
  bool json = false;
  bool acceptTerms = false;
  bool debug = false;
  bool help = false;

  // The batch (format with several disks, or with any of these).
  QString reportDir;  // --report-dir DIR: where every report of the batch goes; empty: the default folder
  bool skipUnavailable = false;
  bool dryRun = false;
  std::optional<double> maxTemperature;  // °C
  std::optional<double> minSpeed;        // millions of bytes per second
  std::optional<double> stallSeconds;
};

// A format command that runs as a batch: several disks, or an option only the batch knows.
bool IsBatchFormat(const CliOptions& options);

struct ParseResult {
  CliOptions options;
  QString error;  // empty when the command line is usable
  bool ok() const { return error.isEmpty(); }
};

// `arguments` without the program name.
ParseResult ParseCommandLine(const QStringList& arguments);

}  // namespace bramlex::cli
