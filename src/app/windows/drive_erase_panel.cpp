#include "app/windows/drive_erase_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QStringList>

#include "erase/full_read_back.h"

namespace bramlex::app {
namespace {

const QString kChoiceName = QStringLiteral("Стирание средствами накопителя");
const QString kFullCheckTip =
    QStringLiteral("После стирания прочитать все секторы диска и проверить, что они содержат нули");

}  // namespace

DriveErasePanel::DriveErasePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DriveErasePanel"));
  cbEraseMethod = new QComboBox(this);
  cbEraseMethod->setObjectName(QStringLiteral("cbEraseMethod"));
  // The row is shared with the format buttons: the choice names itself in its tooltip and accessible name.
  cbEraseMethod->setAccessibleName(kChoiceName);
  // The long method names open in the list; the closed choice stays narrow.
  cbEraseMethod->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbEraseMethod->setMinimumContentsLength(8);
  // The window places the tick box beside its own verify box, where the row has room.
  cbEraseFullCheck = new QCheckBox(QStringLiteral("Полная проверка после стирания накопителем"), this);
  cbEraseFullCheck->setObjectName(QStringLiteral("cbEraseFullCheck"));
  btEraseDrive = new QPushButton(QStringLiteral("Стереть накопителем"), this);
  btEraseDrive->setObjectName(QStringLiteral("btEraseDrive"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(cbEraseMethod, 1);
  layout->addWidget(btEraseDrive);
  // Off until the chosen disk has said what it offers.
  cbEraseMethod->setEnabled(false);
  cbEraseFullCheck->setEnabled(false);
  btEraseDrive->setEnabled(false);
  connect(cbEraseMethod, &QComboBox::currentIndexChanged, this, [this] { ShowFullCheckState(); });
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
  cbEraseMethod->setEnabled(any);
  btEraseDrive->setEnabled(any);
  cbEraseMethod->setToolTip(any ? kChoiceName : kChoiceName + QStringLiteral(": ") + NoMethodReason(facts));
  btEraseDrive->setToolTip(any ? QString() : cbEraseMethod->toolTip());
  facts_ = facts;
  ShowFullCheckState();
}

void DriveErasePanel::ShowFullCheckState() {
  const std::optional<erase::EraseMethod> method = ChosenMethod();
  const QString refusal = method ? erase::FullReadBackRefusal(facts_, *method) : QString();
  cbEraseFullCheck->setEnabled(isEnabled() && method && refusal.isEmpty());
  cbEraseFullCheck->setToolTip(refusal.isEmpty() ? kFullCheckTip
                                                 : QStringLiteral("Полная проверка недоступна: ") + refusal);
}

void DriveErasePanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The tick box lives in another row: it follows the panel's state by hand.
  if (event->type() == QEvent::EnabledChange) ShowFullCheckState();
}

bool DriveErasePanel::FullReadBackChosen() const {
  return cbEraseFullCheck->isEnabled() && cbEraseFullCheck->isChecked();
}

std::optional<erase::EraseMethod> DriveErasePanel::ChosenMethod() const {
  if (cbEraseMethod->currentIndex() < 0) return std::nullopt;
  return static_cast<erase::EraseMethod>(cbEraseMethod->currentData().toInt());
}

}  // namespace bramlex::app
