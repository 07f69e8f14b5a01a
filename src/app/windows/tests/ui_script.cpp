#include "ui_script.h"

#include <QAbstractButton>
#include <QTest>

namespace bramlex::app::testing {

UiScript::UiScript() {
  timer_.setInterval(2);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

UiScript& UiScript::Step(const QString& what, std::function<bool()> ready, std::function<void()> act) {
  steps_.push_back({what, std::move(ready), std::move(act)});
  return *this;
}

UiScript& UiScript::OnWindow(const QString& objectName, std::function<void(QWidget*)> act) {
  return Step(
      objectName, [objectName] { return VisibleWindow(objectName) != nullptr; },
      [objectName, act] { act(VisibleWindow(objectName)); });
}

void UiScript::Poll() {
  // A step may open a modal window whose event loop calls Poll again: take it off first.
  if (steps_.empty() || !steps_.front().ready()) return;
  Entry step = std::move(steps_.front());
  steps_.pop_front();
  step.act();
}

QWidget* VisibleWindow(const QString& objectName) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == objectName && w->isVisible()) return w;
  }
  return nullptr;
}

ShownWindows::ShownWindows() { qApp->installEventFilter(this); }

bool ShownWindows::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
    names << watched->objectName();
  }
  return false;
}

void Press(QWidget* box, QMessageBox::StandardButton button) {
  auto* messageBox = qobject_cast<QMessageBox*>(box);
  Q_ASSERT(messageBox != nullptr && messageBox->button(button) != nullptr);
  messageBox->button(button)->click();
}

void Click(QWidget* widget, QPoint pos) {
  if (pos.isNull()) pos = widget->rect().center();
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

void DoubleClick(QWidget* widget, QPoint pos) {
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

void Key(QWidget* widget, int key) { QTest::keyClick(widget, static_cast<Qt::Key>(key)); }

}  // namespace bramlex::app::testing
