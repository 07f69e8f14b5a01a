#pragma once
// The drive's own erase on the format tab: the choice of the methods this disk
// offers, strongest first, and the button that starts the chosen one. Without
// any method the choice and the button are off and their tooltip says why.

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

  QComboBox* cbEraseMethod;
  QPushButton* btEraseDrive;
};

// Why the drive offers no method of its own, in the user's words.
QString NoMethodReason(const erase::DriveEraseFacts& facts);

}  // namespace bramlex::app
