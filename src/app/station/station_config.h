#pragma once
// station.conf: what a wipe station does with the disks it finds. UTF-8, one
// `key = value` a line, '#' starts a comment line; the keys of
// certificate.conf (certificate_fields.h) fill the certificates' fields.
//
//   start = station        station: the image starts the console station; window: the windows
//   disks = internal       internal (default: neither USB nor removable), all, or names (comma-separated:
//                          serial=..., /dev/disk/by-id/..., /dev/sdb)
//   bus = SATA, NVMe       only disks on these buses (the chooser's bus names); empty: any bus
//   min_size = 1G          disks smaller are left out (K, M, G, T: units of 1000); max_size likewise
//   method = best          best (the strongest Purge the drive offers, else zero-fill), zero-fill, quick,
//                          or a method of `sanitize --method` (erase_method.h); any other is refused
//   verify = default       default, full or none (the read-back of a zero-fill; full also after a drive erase)
//   auto = no              yes: every chosen disk is wiped at once, without a question
//   end = wait             wait: the summary stays until Enter; poweroff: the station ends with it
//   reports = reports      the reports' folder, relative to the configuration's folder
//   resume = yes           a full zero-fill interrupted on this disk (its journal beside its reports) goes on
//                          where it stopped, if the journal's checks find the same disk; no: always from the start
//   server =               also send every report there: http(s)://... (PUT) or tftp://...
//   server_retries = 3

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "certificate/certificate_fields.h"

namespace bramlex::station {

enum class DiskScope { Internal, All, Named };
enum class VerifyChoice { Default, Full, None };
enum class StationEnd { Wait, PowerOff };

struct StationConfig {
  bool startStation = false;  // start = station
  DiskScope scope = DiskScope::Internal;
  QStringList names;  // scope Named
  QStringList buses;  // empty: any
  std::optional<int64_t> minBytes, maxBytes;
  QString method = QStringLiteral("best");  // best, zero-fill, quick, or a drive-erase method's key
  VerifyChoice verify = VerifyChoice::Default;
  bool autoStart = false;
  bool resume = true;
  StationEnd end = StationEnd::Wait;
  QString reportsFolder;  // absolute once loaded
  QString server;         // empty: none
  int serverRetries = 3;
  certificate::CertificateFields fields;

  bool operator==(const StationConfig&) const = default;
};

struct LoadedStationConfig {
  StationConfig config;
  QStringList errors;  // "строка 3: ...", one a problem; the configuration is unusable when there is any
};

// `text` read as station.conf lying in `folder` (where relative paths start).
LoadedStationConfig ParseStationConfig(const QString& text, const QString& folder);

// The file at `path`; a missing file is an error, as is one that is not UTF-8 text.
LoadedStationConfig LoadStationConfig(const QString& path);

// The keys and values of `config` in the order documented above, as a file
// lying in `folder` says them (the reports' folder relative to it where it lies
// inside): what ParseStationConfig reads back to the same configuration.
using StationConfigLines = std::vector<std::pair<QString, QString>>;
StationConfigLines StationConfigValues(const StationConfig& config, const QString& folder);

// The file's text: a comment line, then one `key = value` a line.
QString StationConfigText(const StationConfigLines& lines);

// Writes `text` to `path` whole or not at all (a file beside it, renamed over
// it once on the medium). Empty when it was written, otherwise why not.
QString SaveStationConfig(const QString& path, const QString& text);

// The methods `method` takes besides the drive's own (erase_method.h): best, zero-fill, quick.
QStringList StationZeroFillMethods();

// "1G", "500M", "2000000000" in bytes (units of 1000); none when it is no size.
std::optional<int64_t> ParseSize(const QString& text);

}  // namespace bramlex::station
