#pragma once
// The debug window: one memo, the debug log, shown only in debug mode.

#include <QDialog>

#include "app/windows/memo.h"

namespace bramlex::app {

class TFmDebug : public QDialog {
 public:
  explicit TFmDebug(QWidget* parent = nullptr);
  Memo* Memo1;
};

}  // namespace bramlex::app
