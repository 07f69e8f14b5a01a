#pragma once
// The command line of the console front end:
//   bramlex-cli list [--json] | details N [--json] | smart N [--json]
//             | format N [--quick] [--verify] [--report PATH] [--yes]
//                        [--certificate PATH.pdf] [--certificate-field KEY=VALUE ...]
//             | verify-report REPORT.json [--key PUBLIC.pem] | export-key
// with --debug, --accept-terms and --help allowed anywhere.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace bramlex::cli {

enum class Command { None, List, Details, Smart, Format, VerifyReport, ExportKey };

struct CliOptions {
  Command command = Command::None;
  uint32_t driveNumber = 0;  // N of details, smart and format
  bool quick = false;
  bool verify = false;  // read the written range back after the writes
  bool yes = false;
  QString reportPath;             // --report PATH: where the run's report goes; empty: the default folder
  QString certificatePath;        // --certificate PATH: the run's certificate (PDF); empty: none
  QStringList certificateFields;  // --certificate-field KEY=VALUE, in order
  QString reportToVerify;         // verify-report's REPORT.json
  QString keyPath;                // verify-report --key PUBLIC.pem; empty: this machine's key
  bool json = false;
  bool acceptTerms = false;
  bool debug = false;
  bool help = false;
};

struct ParseResult {
  CliOptions options;
  QString error;  // empty when the command line is usable
  bool ok() const { return error.isEmpty(); }
};

// `arguments` without the program name.
ParseResult ParseCommandLine(const QStringList& arguments);

}  // namespace bramlex::cli
