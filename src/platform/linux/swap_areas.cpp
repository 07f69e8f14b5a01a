#include "platform/linux/swap_areas.h"

#include <QFile>

namespace bramlex::platform::linuxbackend {

std::vector<SwapArea> ActiveSwapAreas(const QString& procRoot) {
  std::vector<SwapArea> areas;
  QFile swaps(procRoot + QStringLiteral("/swaps"));
  if (!swaps.open(QIODevice::ReadOnly)) return areas;
  const QList<QByteArray> lines = swaps.readAll().split('\n');
  // The first line names the columns: Filename Type Size Used Priority.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    if (fields.size() >= 2) areas.push_back({QFile::decodeName(fields[0]), fields[1] == "partition"});
  }
  return areas;
}

}  // namespace bramlex::platform::linuxbackend
