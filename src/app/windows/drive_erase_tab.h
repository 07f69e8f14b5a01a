#pragma once
// The tab «Стирание накопителем»: every method of the drive's own erase the
// chosen disk knows of, as a list with what each reaches, its category, the
// drive's time estimate and why it is unavailable where it is; the tick box of
// the full read-back (on only for the methods whose result is known); the
// progress of an erase (bar, percent, phase, time, the drive's estimate
// counting down, the graph of what the drive reports over time), its ending line, and the buttons that save that
// erase's certificate, stop watching and start the chosen method. No key starts an erase without the question: the tab
// has no default button.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <optional>

#include "app/windows/drive_progress_graph_view.h"
#include "erase/drive_erase_facts.h"
#include "erase/erase_method.h"

namespace bramlex::app {

class DriveEraseTab : public QWidget {
 public:
  explicit DriveEraseTab(QWidget* parent = nullptr);

  // Lists the methods `facts` know of; the method chosen before stays chosen
  // while the drive still offers it.
  void ShowMethods(const erase::DriveEraseFacts& facts);
  // The method chosen; none when the disk offers none.
  std::optional<erase::EraseMethod> ChosenMethod() const;
  // The full read-back is ticked and the chosen method allows it.
  bool FullReadBackChosen() const;
  // Bar, percent, phase, time, graph and ending line as before any erase.
  void ClearProgress();
  // The list, the tick box and the erase button (a run or a report under way
  // turns them off); the stop button and the certificate's are the window's to set.
  void SetActionsEnabled(bool enabled);

  QTreeWidget* twMethods;   // columns: method, category, the drive's estimate, availability
  QLabel* lbMethodDetails;  // what the chosen row reaches, its category and basis, why not
  QCheckBox* cbEraseFullCheck;
  QGroupBox* gbEraseProgress;
  QProgressBar* pbErase;
  QLabel* lbErasePhase;
  QLabel* lbErasePercent;
  QLabel* lbEraseTime;
  DriveProgressGraphView* EraseGraph;
  QLabel* lbEraseResult;
  QPushButton* btSaveEraseCertificate;  // the certificate of the last erase that saved a report
  QPushButton* btEraseStop;
  QPushButton* btEraseDrive;

 private:
  void ShowChosenState();

  erase::DriveEraseFacts facts_;
  bool actionsEnabled_ = true;
};

// Why the drive offers no method of its own, in the user's words.
QString NoMethodReason(const erase::DriveEraseFacts& facts);
// «Purge», «Clear, возможен Purge»: the category a method reaches.
QString CategoryText(erase::EraseMethod method);
// The category with its basis and condition, as the reports give it.
QString CategoryLine(erase::EraseMethod method);

}  // namespace bramlex::app
