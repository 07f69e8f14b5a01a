/*
 * Places and sizes windows within their screen's available area, counting the frame, and picks
 * fonts with a fallback style.
 */
#include "app/windows/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace bramlex::app {
namespace {

const QScreen* ScreenOf(const QWidget* window) {
  return window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
}

// The window manager's frame around the window, where it is known yet.
QMargins FrameOf(const QWidget* window) {
  // Before the native window exists there is no handle, and the frame counts as zero.
  const QWindow* handle = window->windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

}  // namespace

void CenterOnScreen(QWidget* window) {
  const QScreen* screen = ScreenOf(window);
  if (screen == nullptr) return;
  const QMargins frame = FrameOf(window);
  const QRect framed =
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size().grownBy(frame), screen->availableGeometry());
  // setGeometry takes the area inside the frame. A 400 x 300 window with margins of 8, 30 on top,
  // is centred as 416 x 338; on 1280 x 1024 that starts at (432, 343), so the inside goes to (440,
  // 373).
  window->setGeometry(framed.marginsRemoved(frame));
}

QSize SizeOnScreen(const QWidget* window, QSize designSize) {
  const QScreen* screen = ScreenOf(window);
  if (screen == nullptr) return designSize;
  const QSize room = screen->availableGeometry().size().shrunkBy(FrameOf(window));
  // Width and height are limited separately, so the proportions may change.
  return designSize.boundedTo(room);
}

QFont DesignFont(const QString& family, int pointSize) {
  QFont font(family, pointSize);
  const bool fixedPitch = family.startsWith(QStringLiteral("Courier"));
  font.setStyleHint(fixedPitch ? QFont::TypeWriter : QFont::SansSerif);
  font.setFixedPitch(fixedPitch);
  return font;
}

}  // namespace bramlex::app
