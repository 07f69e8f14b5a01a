#pragma once
// Small helpers the windows share: placement and design fonts.

#include <QFont>
#include <QString>

class QWidget;

namespace bramlex::app {

// Centres a top-level window on its screen's available area.
void CenterOnScreen(QWidget* window);

// A design font: the named family where installed, otherwise the nearest
// sans-serif (or fixed-pitch for "Courier New") at the same size.
QFont DesignFont(const QString& family, int pointSize);

}  // namespace bramlex::app
