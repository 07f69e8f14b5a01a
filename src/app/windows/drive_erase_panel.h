#pragma once
// The drive's own erase on the format tab: the choice of the methods this disk
// offers, strongest first, the button that starts the chosen one, and the
// tick box of the full read-back (on only for the methods whose result is
// known, its tooltip saying why not; the window places it in a row of its own). Without any method the choice and the
// button are off and their tooltip says why.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "erase/drive_erase_facts.h"
#include "erase/erase_method.h"

namespace bramlex::app {

class DriveErasePanel : public QWidget {
 public:
  explicit DriveErasePanel(QWidget* parent = nullptr);

  // Lists the methods `facts` offer now.
  void ShowMethods(const erase::DriveEraseFacts& facts);
  // The method chosen; none when the disk offers none.
  std::optional<erase::EraseMethod> ChosenMethod() const;
  // The full read-back is ticked and the chosen method allows it.
  bool FullReadBackChosen() const;

  QComboBox* cbEraseMethod;
  QCheckBox* cbEraseFullCheck;
  QPushButton* btEraseDrive;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ShowFullCheckState();

  erase::DriveEraseFacts facts_;
};

// Why the drive offers no method of its own, in the user's words.
QString NoMethodReason(const erase::DriveEraseFacts& facts);

}  // namespace bramlex::app
