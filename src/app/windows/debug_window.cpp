#include "app/windows/debug_window.h"

#include <QVBoxLayout>

#include "app/windows/window_geometry.h"

namespace bramlex::app {

TFmDebug::TFmDebug(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FmDebug"));
  setWindowTitle(QStringLiteral("Отладка"));
  setFont(DesignFont(QStringLiteral("Tahoma"), 8));
  Memo1 = new Memo(QStringLiteral("Memo1"), this);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setPlainText(QStringLiteral("Debug window"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);
  resize(SizeOnScreen(this, {635, 337}));
  CenterOnScreen(this);
}

}  // namespace bramlex::app
