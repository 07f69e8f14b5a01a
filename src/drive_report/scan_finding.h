#pragma once
// What a recent surface scan of the same disk found, for the S.M.A.R.T.
// verdict: the scan reports saved in the reports folder are read, the disk's
// own by its model and serial number (a disk without a serial number cannot
// be told from another and is never cited): the newest within
// kScanFindingDays that found unreadable sectors is cited, unless a later scan
// read the whole disk without a failure. A month, because a sector that could not be read
// then may have been remapped by a full zero-fill since, and an older finding
// says too little of the disk today; the reason gives the scan's date, so that
// the reader can weigh it.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "format/run_report.h"

namespace bramlex::report {

inline constexpr int kScanFindingDays = 30;

struct ScanFinding {
  QDateTime finished;
  int64_t unreadableSectors = 0;
  std::optional<int64_t> firstUnreadableLba;
  QString reportPath;
};

// The newest scan of `device` in `folder` that ended within kScanFindingDays
// before `now` and found unreadable sectors; none when there is none or a
// later scan of the whole disk read every sector.
std::optional<ScanFinding> RecentScanFinding(const QString& folder, const format::ReportedDevice& device,
                                             const QDateTime& now);

// «нечитаемые секторы, найденные проверкой поверхности 2027-01-04 03:12: 8 (первый — LBA 90,890)».
QString ScanFindingReason(const ScanFinding& finding);

}  // namespace bramlex::report
