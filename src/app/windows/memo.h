#pragma once
// A memo of the program's windows: a text box that takes one line per call,
// never wraps and never loses a line.

#include <QPlainTextEdit>

namespace bramlex::app {

class Memo : public QPlainTextEdit {
 public:
  explicit Memo(const QString& objectName, QWidget* parent = nullptr);
  void AppendLine(const QString& line);
  // Scrolls so that line `line` (counted from 0) is the first one shown.
  void ShowFromLine(int line);
  // Every line, in order.
  QStringList Lines() const;
  // White, read-only, vertical scroll bar: the program's output memos.
  void MakeOutputMemo();
};

}  // namespace bramlex::app
