#pragma once
// Where the report of a format run is saved, under what name, and the saving
// itself (through the safe user-file helpers: no link followed, nothing
// replaced, files in the invoking user's home given to them).

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "common/user_files.h"
#include "format/run_report.h"

namespace bramlex::format {

struct ReportTarget {
  enum class Kind {
    None,        // no report
    UserFolder,  // JSON and text in ReportsFolder()
    JsonFile,    // the JSON alone, at `jsonPath`
  };
  Kind kind = Kind::None;
  QString jsonPath;
  // Called once the JSON report is saved, with its path and its exact bytes
  // (the front ends sign it and keep it for the certificate).
  std::function<void(const QString& savedJsonPath, const QByteArray& json)> onJsonSaved;

  static ReportTarget Nowhere() { return {}; }
  static ReportTarget InUserFolder() { return {Kind::UserFolder, {}, {}}; }
  static ReportTarget JsonFileAt(const QString& path) { return {Kind::JsonFile, path, {}}; }
};

// $XDG_STATE_HOME/bramlex/reports when that is an absolute path, otherwise
// ~/.local/state/bramlex/reports; empty when there is no home folder either.
QString ReportsFolder();

// "2026-12-16_06-11-27_<serial>": the local start time and the serial number,
// reduced to letters, digits, '-', '_' and '.' ("без-номера" when empty).
QString ReportBaseName(const QDateTime& started, const QString& serial);

// The file the log will name: the text report in the user folder (the JSON
// lies beside it under the same name), or the JSON file. Empty for none, or
// when the user folder is unknown. A name already taken gets "-2", "-3" ...
QString PlannedReportPath(const ReportTarget& target, const QDateTime& started, const QString& serial);

// Saves the report as planned and returns the log line that tells where it
// went, or why it could not be saved; empty when there is no report to save.
QString SaveRunReport(const ReportTarget& target, const QString& plannedPath, const ReportedDevice& device,
                      const RunResult& result, const std::optional<InvokingUser>& user);

}  // namespace bramlex::format
