#pragma once
// The wipe station's configuration (station.conf) edited in a window: every
// key the station reads, checked by the station's own reader before the file
// is written whole to the place the user chooses (the stick's BRAMLEX
// partition, for one).

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <functional>
#include <map>

#include "app/station/station_config.h"

namespace bramlex::app {

class TFmStationConfig : public QDialog {
 public:
  explicit TFmStationConfig(QWidget* parent = nullptr);

  // The form shows `config` as a file in `folder` says it.
  void ShowConfig(const station::StationConfig& config, const QString& folder);
  // What the form says, key by key, in the file's order.
  station::StationConfigLines FormValues() const;
  // Reads the file at `path` into the form; false (with a box) when the station would refuse it.
  bool OpenFile(const QString& path);
  // Checks the form with the station's reader and writes it to `path`; false
  // (with a box saying why, nothing written) when it is refused or cannot be written.
  bool SaveTo(const QString& path);

  // Where to save and what to open; the file dialogs by default (tests give their own).
  std::function<QString()> askSavePath, askOpenPath;

  QComboBox* cbStart;
  QComboBox* cbDisks;
  QLineEdit* edNames;
  QLineEdit* edBuses;
  QLineEdit* edMinSize;
  QLineEdit* edMaxSize;
  QComboBox* cbMethod;
  QComboBox* cbVerify;
  QCheckBox* chAuto;
  QCheckBox* chResume;
  QComboBox* cbEnd;
  QLineEdit* edReports;
  QLineEdit* edServer;
  QSpinBox* seRetries;
  std::map<QString, QLineEdit*> edFields;  // by certificate.conf key
  QPushButton* btOpen;
  QPushButton* btSave;
  QPushButton* btClose;

 private:
  QString folder_;  // where the file last opened or saved lies: relative reports folders start there
};

}  // namespace bramlex::app
