#include "app/windows/focus_ring_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace bramlex::app {
namespace {

void DrawFocusRing(const QStyleOption& option, const QRect& rect, QPainter* painter) {
  painter->save();
  QPen pen(option.palette.color(QPalette::WindowText), 1, Qt::DotLine);
  pen.setCosmetic(true);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->drawRect(rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

}  // namespace

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  if (element != PE_FrameFocusRect || option == nullptr || painter == nullptr) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // Drawn whatever the desktop's style thinks of the last input: the focus
  // shows where Enter and the space bar act.
  DrawFocusRing(*option, option->rect, painter);
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (option == nullptr || painter == nullptr || !(option->state & State_HasFocus)) return;
  // Some styles draw no focus at all on buttons and tabs: the ring goes
  // inside the frame, around the caption.
  if (element == CE_PushButton || element == CE_TabBarTab) {
    DrawFocusRing(*option, option->rect.adjusted(3, 3, -3, -3), painter);
  }
}

void UseFocusRingStyle() {
  if (dynamic_cast<FocusRingStyle*>(QApplication::style()) != nullptr) return;
  QApplication::setStyle(new FocusRingStyle(QStyleFactory::create(QApplication::style()->name())));
}

}  // namespace bramlex::app
