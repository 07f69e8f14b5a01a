#pragma once
// The desktop's style, with a keyboard focus ring that can be seen: a dotted
// rectangle in the text colour around the focused tab, button, check box or
// list row, as Windows draws it.

#include <QProxyStyle>

namespace bramlex::app {

class FocusRingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

// Gives the application the style above, over the style it has.
void UseFocusRingStyle();

}  // namespace bramlex::app
