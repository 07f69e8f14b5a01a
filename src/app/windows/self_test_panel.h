#pragma once
// The self-test controls of the S.M.A.R.T. tab: short and extended test,
// abort, and a progress bar with a status line. Every device request runs on
// the main window's request thread while the window goes on handling its
// events; the progress is asked for once a second while a test runs and the
// outcome goes into the S.M.A.R.T. text.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "discovery/session.h"
#include "drive_report/self_test_report.h"

namespace bramlex::app {

class SelfTestPanel : public QWidget {
 public:
  // Runs a device request off the window's thread and returns when it is done.
  using DeviceRunner = std::function<void(const std::function<void()>&)>;

  SelfTestPanel(discovery::Session& session, DeviceRunner runDevice, QWidget* parent = nullptr);

  // True while one of its requests is on its way: the window starts no other.
  bool Busy() const { return busy_; }

  QPushButton* btShortTest;
  QPushButton* btLongTest;
  QPushButton* btAbortTest;
  QProgressBar* pbSelfTest;
  QLabel* lbSelfTest;

 private:
  void Start(report::SelfTestKind kind);
  void Poll();
  void SetButtonsEnabled(bool enabled);

  discovery::Session& session_;
  DeviceRunner runDevice_;
  QTimer poll_;
  bool busy_ = false;
};

}  // namespace bramlex::app
