#pragma once
// Drives the program's windows from inside its event loop, the way a user
// would: each step waits until its condition holds, then acts. Modal windows
// are answered from here too, since the loop keeps running under them.

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace bramlex::app::testing {

class UiScript : public QObject {
 public:
  UiScript();
  // Adds a step; `what` names it in failure messages.
  UiScript& Step(const QString& what, std::function<bool()> ready, std::function<void()> act);
  // Adds a step that waits for the visible top-level window `objectName`.
  UiScript& OnWindow(const QString& objectName, std::function<void(QWidget*)> act);
  bool Done() const { return steps_.empty() && !starting_; }
  // The step still waiting, for failure messages.
  QString Pending() const { return steps_.empty() ? QString() : steps_.front().what; }

 private:
  struct Entry {
    QString what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  void Poll();
  std::deque<Entry> steps_;
  bool starting_ = false;
  QTimer timer_;
};

// The visible top-level window with this object name, or null.
QWidget* VisibleWindow(const QString& objectName);
// True when the window `objectName` is visible and the modal window on top.
bool IsModal(const QString& objectName);
// Every window with this object name that was shown since Track() began.
class ShownWindows : public QObject {
 public:
  ShownWindows();
  QStringList names;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Handles the layout requests that a change has posted, and those that their
// handling posts in turn, one level of nested widgets after the other.
void SettleLayouts();
// Presses the standard button of a message box.
void Press(QWidget* box, QMessageBox::StandardButton button);
// A full left click (press, release) on a widget's centre, or at `pos`.
void Click(QWidget* widget, QPoint pos = {});
void DoubleClick(QWidget* widget, QPoint pos);
void Key(QWidget* widget, int key);

}  // namespace bramlex::app::testing
