#pragma once
// The device chooser: a modal dialog listing the machine's disks, from which
// the user confirms the one device the run works on. While it is open, disks
// plugged in or pulled out come and go in its list (discovery/listed_devices.h).

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <optional>

#include "app/windows/link_label.h"
#include "discovery/listed_devices.h"
#include "discovery/session.h"

namespace bramlex::app {

class TFmChoose : public QDialog {
 public:
  explicit TFmChoose(discovery::Session& session, QWidget* parent = nullptr);

  // How often the open chooser looks at the machine's disks.
  static constexpr int kRefreshMs = 2000;

  // Lists the device table, shows the chooser modally and returns DeviceChosen.
  bool ChooseDevice();
  // The chooser again, once a device is chosen and open: true when another
  // choice was confirmed (SelectedDevice is then the new one). Leaving it in
  // any other way keeps the choice as it was and ends nothing.
  bool ChooseAnotherDevice();

  // Set by the start-up sequence: the status bar's single panel.
  void SetStatusText(const QString& text);
  // True when the user left the chooser in a way that ends the program.
  bool ApplicationEnded() const { return ended_; }
  // The position of the selected row, counted from 0; -1 when none is.
  int SelectedRow() const;
  // Looks at the machine's disks now (the timer does every kRefreshMs) and
  // shows the list again when they changed, the selection on the same disk.
  void RefreshList();

  QLabel* lbProgramName;
  LinkLabel* Label1;
  QLabel* lbCopyright;
  QLabel* Label2;
  LinkLabel* lbDiskManagement;
  QPushButton* btStationConfig;  // the wipe station's configuration (station_config_dialog.h)
  QPushButton* btContinue;
  QTreeWidget* DriveList;
  QStatusBar* StatusBar;
  QLabel* StatusText;
  QLabel* SelectedPath;  // the selected row's /dev path and stable name, at the status bar's right

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void ShowSelectedPath();
  void FillList();
  void DriveListClick();
  void btContinueClick();
  void EndApplication();

  discovery::Session& session_;
  std::optional<discovery::ListedDevices> listed_;  // while the chooser is asked
  QTimer refreshTimer_;
  QString diskTool_;
  bool ended_ = false;
  bool again_ = false;
};

}  // namespace bramlex::app
