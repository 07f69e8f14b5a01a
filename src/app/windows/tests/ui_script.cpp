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
  if (starting_ || steps_.empty() || !steps_.front().ready()) return;
  // The act runs from a timer of its own: a modal window it opens runs an
  // event loop in which this (busy) polling timer would never fire again.
  auto act = std::move(steps_.front().act);
  steps_.pop_front();
  starting_ = true;
  QTimer::singleShot(0, this, [this, act] {
    starting_ = false;
    act();
  });
}

QWidget* VisibleWindow(const QString& objectName) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == objectName && w->isVisible()) return w;
  }
  return nullptr;
}

bool IsModal(const QString& objectName) {
  QWidget* w = VisibleWindow(objectName);
  return w != nullptr && QApplication::activeModalWidget() == w;
}

ShownWindows::ShownWindows() { qApp->installEventFilter(this); }

bool ShownWindows::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
    names << watched->objectName();
  }
  return false;
}

void SettleLayouts() {
  constexpr int kDeepestNesting = 16;
  for (int level = 0; level < kDeepestNesting; ++level)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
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
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

void Key(QWidget* widget, int key) { QTest::keyClick(widget, static_cast<Qt::Key>(key)); }

}  // namespace bramlex::app::testing
