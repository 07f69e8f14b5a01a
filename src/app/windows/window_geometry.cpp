#include "app/windows/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace bramlex::app {

void CenterOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                          screen->availableGeometry()));
}

QFont DesignFont(const QString& family, int pointSize) {
  QFont font(family, pointSize);
  const bool fixedPitch = family.startsWith(QStringLiteral("Courier"));
  font.setStyleHint(fixedPitch ? QFont::TypeWriter : QFont::SansSerif);
  font.setFixedPitch(fixedPitch);
  return font;
}

}  // namespace bramlex::app
