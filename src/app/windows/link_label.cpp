#include "app/windows/link_label.h"

#include <QMouseEvent>

namespace bramlex::app {

LinkLabel::LinkLabel(const QString& objectName, QWidget* parent) : QLabel(parent) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::SetTextColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
}

QColor LinkLabel::TextColor() const { return palette().color(QPalette::WindowText); }

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressedColor) SetTextColor(*pressedColor);
  QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (releasedColor) SetTextColor(*releasedColor);
    if (rect().contains(event->position().toPoint()) && onClick) onClick();
  }
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  if (enterColor) SetTextColor(*enterColor);
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  if (leaveColor) SetTextColor(*leaveColor);
  QLabel::leaveEvent(event);
}

}  // namespace bramlex::app
