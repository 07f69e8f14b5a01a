#include "app/cli/text_table.h"

#include <algorithm>

namespace bramlex::cli {

QStringList AlignedTable(const QList<QStringList>& rows) {
  QList<qsizetype> widths;
  for (const QStringList& row : rows) {
    for (qsizetype column = 0; column < row.size(); ++column) {
      if (widths.size() <= column) widths << 0;
      widths[column] = std::max(widths[column], row[column].size());
    }
  }
  QStringList lines;
  for (const QStringList& row : rows) {
    QString line;
    for (qsizetype column = 0; column < row.size(); ++column) {
      if (column > 0) line += QStringLiteral("  ");
      line += column + 1 < row.size() ? row[column].leftJustified(widths[column]) : row[column];
    }
    lines << line;
  }
  return lines;
}

}  // namespace bramlex::cli
