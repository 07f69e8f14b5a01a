#include "app/windows/memo.h"

#include <QScrollBar>
#include <QTextBlock>

namespace bramlex::app {

Memo::Memo(const QString& objectName, QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(objectName);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
}

void Memo::AppendLine(const QString& line) {
  // One call, one line at the end; the view follows the newest line.
  appendPlainText(line);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void Memo::ShowFromLine(int line) {
  QTextCursor cursor(document()->findBlockByNumber(line));
  setTextCursor(cursor);
  verticalScrollBar()->setValue(line);
}

QStringList Memo::Lines() const {
  QStringList lines;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
  return lines;
}

void Memo::MakeOutputMemo() {
  setReadOnly(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  setPalette(p);
}

}  // namespace bramlex::app
