#include "app/windows/drive_erase_panel.h"

#include <QHBoxLayout>
#include <QStringList>

namespace bramlex::app {

DriveErasePanel::DriveErasePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DriveErasePanel"));
  lbEraseMethod = new QLabel(QStringLiteral("Стирание средствами накопителя:"), this);
  lbEraseMethod->setObjectName(QStringLiteral("lbEraseMethod"));
  cbEraseMethod = new QComboBox(this);
  cbEraseMethod->setObjectName(QStringLiteral("cbEraseMethod"));
  cbEraseMethod->setAccessibleName(QStringLiteral("Стирание средствами накопителя"));
  // The long method names open in the list; the closed choice stays narrow.
  cbEraseMethod->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbEraseMethod->setMinimumContentsLength(18);
  lbEraseMethod->setBuddy(cbEraseMethod);
  btEraseDrive = new QPushButton(QStringLiteral("Стереть накопителем"), this);
  btEraseDrive->setObjectName(QStringLiteral("btEraseDrive"));
  btEraseDrive->setMinimumHeight(25);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lbEraseMethod);
  layout->addWidget(cbEraseMethod, 1);
  layout->addWidget(btEraseDrive);
  ShowMethods({});
}

QString NoMethodReason(const erase::DriveEraseFacts& facts) {
  if (facts.bridgeRefused) return erase::BridgeReason();
  QStringList reasons;
  for (const erase::MethodOffer& offer : facts.offers) {
    if (!offer.available && !offer.reason.isEmpty() && !reasons.contains(offer.reason)) reasons << offer.reason;
  }
  if (!reasons.isEmpty()) return reasons.join(QLatin1Char('\n'));
  return QStringLiteral("Накопитель не сообщает ни об одном способе стереть себя своими средствами.");
}

void DriveErasePanel::ShowMethods(const erase::DriveEraseFacts& facts) {
  cbEraseMethod->clear();
  for (const erase::EraseMethod method : facts.Available()) {
    cbEraseMethod->addItem(erase::MethodTitle(method), static_cast<int>(method));
    cbEraseMethod->setItemData(cbEraseMethod->count() - 1, erase::MethodReach(method), Qt::ToolTipRole);
  }
  const bool any = cbEraseMethod->count() > 0;
  const QString tip = any ? QString() : NoMethodReason(facts);
  cbEraseMethod->setEnabled(any);
  btEraseDrive->setEnabled(any);
  for (QWidget* w : {static_cast<QWidget*>(lbEraseMethod), static_cast<QWidget*>(cbEraseMethod),
                     static_cast<QWidget*>(btEraseDrive)}) {
    w->setToolTip(tip);
  }
}

std::optional<erase::EraseMethod> DriveErasePanel::ChosenMethod() const {
  if (cbEraseMethod->currentIndex() < 0) return std::nullopt;
  return static_cast<erase::EraseMethod>(cbEraseMethod->currentData().toInt());
}

}  // namespace bramlex::app
