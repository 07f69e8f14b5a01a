#include "app/windows/terms_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/terms_marker.h"
#include "app/windows/window_geometry.h"

namespace bramlex::app {

TfmLicenseAgreement::TfmLicenseAgreement(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fmLicenseAgreement"));
  setWindowTitle(QStringLiteral("Лицензионное соглашение"));
  setFont(DesignFont(QStringLiteral("Tahoma"), 8));
  setModal(true);

  Memo1 = new Memo(QStringLiteral("Memo1"), this);
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setPlainText(TermsOfUseText());

  Button1 = new QPushButton(QStringLiteral("Согласен"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Не согласен"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Neither button is the default: Enter presses only the one that has the
  // keyboard focus (keyPressEvent), never one while the text has it.
  for (QPushButton* b : {Button1, Button2}) {
    b->setMinimumSize(75, 25);
    b->setAutoDefault(false);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(Memo1);
  layout->addLayout(buttons);
  setTabOrder(Memo1, Button1);
  setTabOrder(Button1, Button2);

  setFixedSize(SizeOnScreen(this, {612, 383}));
  CenterOnScreen(this);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { close(); });
}

void TfmLicenseAgreement::FormCreate() {
  if (TermsAcceptedBefore()) return;
  exec();
}

void TfmLicenseAgreement::Button1Click() {
  RecordTermsAcceptance();
  termsAccepted_ = true;
  accept();
}

void TfmLicenseAgreement::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) focused->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Every way of closing ends here: a button, the close box, Escape.
void TfmLicenseAgreement::done(int result) {
  if (!termsAccepted_) declined_ = true;
  QDialog::done(result);
}

}  // namespace bramlex::app
