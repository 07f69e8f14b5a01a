#include "format/failed_sectors.h"

#include <algorithm>

#include "common/formatters.h"
#include "format/read_sense.h"

namespace bramlex::format {

FailedRange SectorsOfBytes(int64_t begin, int64_t end, int64_t sectorSize, uint32_t error) {
  const int64_t first = begin / sectorSize;
  const int64_t last = (end + sectorSize - 1) / sectorSize;
  return {first, last - first, error};
}

void AddFailedRange(std::vector<FailedRange>& ranges, const FailedRange& range) {
  if (range.sectors <= 0) return;
  if (!ranges.empty()) {
    FailedRange& last = ranges.back();
    if (range.firstLba <= last.firstLba + last.sectors && range.sense == last.sense) {
      last.sectors = std::max(last.firstLba + last.sectors, range.firstLba + range.sectors) - last.firstLba;
      return;
    }
  }
  ranges.push_back(range);
}

int64_t FailedSectorCount(const std::vector<FailedRange>& ranges) {
  int64_t sectors = 0;
  for (const FailedRange& range : ranges) sectors += range.sectors;
  return sectors;
}

QString SectorRangeText(const FailedRange& range) {
  return QStringLiteral("LBA ") + FormatThousands(range.firstLba) + QStringLiteral("–") +
         FormatThousands(range.firstLba + range.sectors - 1) + QStringLiteral(" (") + FormatThousands(range.sectors) +
         QStringLiteral(")");
}

QString FailedRangeLine(const FailedRange& range) {
  return QStringLiteral("    не записаны секторы ") + SectorRangeText(range);
}

QString UnreadRangeLine(const FailedRange& range) {
  return QStringLiteral("    не прочитаны секторы ") + SectorRangeText(range) + SenseSuffix(range);
}

QString UnwrittenSummaryLine(const std::vector<FailedRange>& ranges, int64_t sectorSize, const QString& reportPath) {
  const int64_t sectors = FailedSectorCount(ranges);
  QString line = QStringLiteral("Не записано секторов: ") + FormatThousands(sectors) + QStringLiteral(" (") +
                 FormatThousands(sectors * sectorSize) + QStringLiteral(" байт), диапазонов: ") +
                 FormatThousands(static_cast<int64_t>(ranges.size())) + QStringLiteral(".");
  if (!reportPath.isEmpty()) line += QStringLiteral(" Отчёт: ") + reportPath;
  return line;
}

}  // namespace bramlex::format
