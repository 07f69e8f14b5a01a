#pragma once
// A label that acts as a link: hand cursor, and colours for pressing,
// releasing, entering and leaving that its window chooses.

#include <QColor>
#include <QLabel>
#include <functional>
#include <optional>

namespace bramlex::app {

class LinkLabel : public QLabel {
 public:
  LinkLabel(const QString& objectName, QWidget* parent = nullptr);

  void SetTextColor(const QColor& color);
  QColor TextColor() const;

  // Colour changes; an unset one leaves the colour as it is.
  std::optional<QColor> pressedColor, releasedColor, enterColor, leaveColor;
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

}  // namespace bramlex::app
