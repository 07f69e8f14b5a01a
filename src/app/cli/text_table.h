#pragma once
// Rows of cells as aligned text lines: every column as wide as its widest
// cell, two blanks between columns, the last column not padded.

#include <QList>
#include <QStringList>

namespace bramlex::cli {

QStringList AlignedTable(const QList<QStringList>& rows);

}  // namespace bramlex::cli
