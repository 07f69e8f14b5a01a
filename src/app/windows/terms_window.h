#pragma once
// The terms-of-use window: shown modally at program entry until the user has
// accepted the terms once for this program version.

#include <QDialog>
#include <QPushButton>

#include "app/windows/memo.h"

namespace bramlex::app {

class TfmLicenseAgreement : public QDialog {
 public:
  explicit TfmLicenseAgreement(QWidget* parent = nullptr);

  // Reads the marker; unless it holds "1", shows the window modally and
  // returns when it has closed.
  void FormCreate();

  // True when the user accepted in this run.
  bool TermsAccepted() const { return termsAccepted_; }
  // True when the window was closed without acceptance: the program ends.
  bool Declined() const { return declined_; }

  Memo* Memo1;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Button1Click();
  bool termsAccepted_ = false;
  bool declined_ = false;
};

}  // namespace bramlex::app
