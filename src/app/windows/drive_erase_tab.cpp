#include "app/windows/drive_erase_tab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStringList>
#include <QVBoxLayout>

#include "app/windows/fitting_cell_delegate.h"
#include "common/sanitization_table.h"
#include "erase/full_read_back.h"
#include "format/progress_times.h"

namespace bramlex::app {
namespace {

const QString kFullCheckTip =
    QStringLiteral("После стирания прочитать все секторы диска и проверить, что они содержат нули");
constexpr int kMethodRole = Qt::UserRole;
enum Column { kMethodColumn, kCategoryColumn, kEstimateColumn, kAvailableColumn };

QString EstimateText(const erase::DriveEraseFacts& facts, erase::EraseMethod method) {
  const std::optional<uint32_t> seconds = facts.EstimateSeconds(method);
  return seconds ? format::ClockDuration(int64_t{*seconds} * 1000) : QStringLiteral("не сообщает");
}

}  // namespace

QString CategoryText(erase::EraseMethod method) {
  const std::optional<SanitizationBasis> basis = SanitizationOf(erase::MethodKey(method));
  return basis ? SanitizationTitle(*basis) : QStringLiteral("не известна");
}

QString CategoryLine(erase::EraseMethod method) {
  const std::optional<SanitizationBasis> basis = SanitizationOf(erase::MethodKey(method));
  return basis ? SanitizationLine(*basis) : QStringLiteral("не известна");
}

DriveEraseTab::DriveEraseTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TabSheet4"));
  twMethods = new QTreeWidget(this);
  twMethods->setObjectName(QStringLiteral("twMethods"));
  twMethods->setHeaderLabels({QStringLiteral("Способ"), QStringLiteral("Категория"),
                              QStringLiteral("Оценка накопителя"), QStringLiteral("Доступность")});
  twMethods->setRootIsDecorated(false);
  twMethods->setUniformRowHeights(true);
  twMethods->setSelectionMode(QAbstractItemView::SingleSelection);
  twMethods->setItemDelegate(new FittingCellDelegate(twMethods));
  twMethods->header()->setStretchLastSection(true);
  twMethods->setAccessibleName(QStringLiteral("Способы стирания накопителем"));
  lbMethodDetails = new QLabel(this);
  lbMethodDetails->setObjectName(QStringLiteral("lbMethodDetails"));
  lbMethodDetails->setWordWrap(true);
  lbMethodDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
  cbEraseFullCheck = new QCheckBox(QStringLiteral("Полная проверка после стирания"), this);
  cbEraseFullCheck->setObjectName(QStringLiteral("cbEraseFullCheck"));

  gbEraseProgress = new QGroupBox(QStringLiteral("Ход стирания"), this);
  gbEraseProgress->setObjectName(QStringLiteral("gbEraseProgress"));
  pbErase = new QProgressBar(gbEraseProgress);
  pbErase->setObjectName(QStringLiteral("pbErase"));
  pbErase->setRange(0, 100);
  pbErase->setValue(0);
  pbErase->setTextVisible(false);
  lbErasePhase = new QLabel(gbEraseProgress);
  lbErasePhase->setObjectName(QStringLiteral("lbErasePhase"));
  lbErasePercent = new QLabel(gbEraseProgress);
  lbErasePercent->setObjectName(QStringLiteral("lbErasePercent"));
  lbEraseTime = new QLabel(gbEraseProgress);
  lbEraseTime->setObjectName(QStringLiteral("lbEraseTime"));
  lbEraseTime->setWordWrap(true);
  EraseGraph = new DriveProgressGraphView(gbEraseProgress);
  lbEraseResult = new QLabel(gbEraseProgress);
  lbEraseResult->setObjectName(QStringLiteral("lbEraseResult"));
  lbEraseResult->setWordWrap(true);
  lbEraseResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* barRow = new QHBoxLayout;
  barRow->addWidget(pbErase, 1);
  barRow->addWidget(lbErasePhase);
  auto* figures = new QHBoxLayout;
  figures->addWidget(lbErasePercent);
  figures->addSpacing(16);
  figures->addWidget(lbEraseTime, 1);
  auto* progress = new QVBoxLayout(gbEraseProgress);
  progress->setContentsMargins(8, 4, 8, 8);
  progress->addLayout(barRow);
  progress->addLayout(figures);
  progress->addWidget(EraseGraph);
  progress->addWidget(lbEraseResult);

  btSaveEraseCertificate = new QPushButton(QStringLiteral("Сохранить сертификат…"), this);
  btSaveEraseCertificate->setObjectName(QStringLiteral("btSaveEraseCertificate"));
  btSaveEraseCertificate->setEnabled(false);
  btEraseStop = new QPushButton(QStringLiteral("Остановить"), this);
  btEraseStop->setObjectName(QStringLiteral("btEraseStop"));
  btEraseStop->setEnabled(false);
  btEraseDrive = new QPushButton(QStringLiteral("Стереть накопителем"), this);
  btEraseDrive->setObjectName(QStringLiteral("btEraseDrive"));
  // Enter on the tab never erases: only a click or Space on the button, then the question.
  btEraseDrive->setAutoDefault(false);
  for (QPushButton* b : {btSaveEraseCertificate, btEraseStop, btEraseDrive}) {
    b->setMinimumHeight(25);
    b->setAutoDefault(false);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbEraseFullCheck);
  buttons->addStretch();
  buttons->addWidget(btSaveEraseCertificate);
  buttons->addWidget(btEraseStop);
  buttons->addWidget(btEraseDrive);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(twMethods, 1);
  layout->addWidget(lbMethodDetails);
  layout->addWidget(gbEraseProgress);
  layout->addLayout(buttons);

  // Off until the chosen disk has said what it offers.
  twMethods->setEnabled(false);
  cbEraseFullCheck->setEnabled(false);
  btEraseDrive->setEnabled(false);
  connect(twMethods, &QTreeWidget::currentItemChanged, this, [this] { ShowChosenState(); });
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

void DriveEraseTab::ShowMethods(const erase::DriveEraseFacts& facts) {
  const std::optional<erase::EraseMethod> before = ChosenMethod();
  twMethods->clear();
  QTreeWidgetItem* chosen = nullptr;
  QTreeWidgetItem* firstAvailable = nullptr;
  for (const erase::MethodOffer& offer : facts.offers) {
    auto* row = new QTreeWidgetItem(twMethods);
    row->setText(kMethodColumn, erase::MethodTitle(offer.method));
    row->setText(kCategoryColumn, CategoryText(offer.method));
    row->setText(kEstimateColumn, EstimateText(facts, offer.method));
    row->setText(kAvailableColumn,
                 offer.available ? QStringLiteral("доступен") : QStringLiteral("недоступен: ") + offer.reason);
    row->setData(kMethodColumn, kMethodRole, static_cast<int>(offer.method));
    row->setToolTip(kMethodColumn, erase::MethodReach(offer.method));
    if (!offer.available) {
      // Shown, never chosen.
      row->setFlags(row->flags() & ~Qt::ItemIsSelectable & ~Qt::ItemIsEnabled);
      continue;
    }
    if (firstAvailable == nullptr) firstAvailable = row;
    if (before && *before == offer.method) chosen = row;
  }
  facts_ = facts;
  const bool any = firstAvailable != nullptr;
  if (any) twMethods->setCurrentItem(chosen != nullptr ? chosen : firstAvailable);
  twMethods->setEnabled(actionsEnabled_ && twMethods->topLevelItemCount() > 0);
  btEraseDrive->setEnabled(actionsEnabled_ && any);
  for (int c = kMethodColumn; c < kAvailableColumn; ++c) twMethods->resizeColumnToContents(c);
  btEraseDrive->setToolTip(any ? QString() : NoMethodReason(facts));
  ShowChosenState();
}

void DriveEraseTab::ShowChosenState() {
  const std::optional<erase::EraseMethod> method = ChosenMethod();
  if (!method) {
    // Nothing offered: why, in the words of the drive's answers.
    lbMethodDetails->setText(NoMethodReason(facts_));
    cbEraseFullCheck->setEnabled(false);
    cbEraseFullCheck->setToolTip(kFullCheckTip);
    return;
  }
  QStringList details{QStringLiteral("Что стирается: ") + erase::MethodReach(*method),
                      QStringLiteral("Категория: ") + CategoryLine(*method)};
  // The unavailable methods, those with one reason together.
  QStringList reasons;
  QList<QStringList> methods;
  for (const erase::MethodOffer& offer : facts_.offers) {
    if (offer.available || offer.reason.isEmpty()) continue;
    const auto at = reasons.indexOf(offer.reason);
    if (at < 0) {
      reasons << offer.reason;
      methods << QStringList{erase::MethodTitle(offer.method)};
    } else {
      methods[at] << erase::MethodTitle(offer.method);
    }
  }
  for (qsizetype i = 0; i < reasons.size(); ++i) {
    details << (methods[i].size() == 1 ? QStringLiteral("Недоступен: ") : QStringLiteral("Недоступны: ")) +
                   methods[i].join(QStringLiteral("; ")) + QStringLiteral(" — ") + reasons[i];
  }
  lbMethodDetails->setText(details.join(QLatin1Char('\n')));
  const QString refusal = erase::FullReadBackRefusal(facts_, *method);
  cbEraseFullCheck->setEnabled(actionsEnabled_ && refusal.isEmpty());
  cbEraseFullCheck->setToolTip(refusal.isEmpty() ? kFullCheckTip
                                                 : QStringLiteral("Полная проверка недоступна: ") + refusal);
}

void DriveEraseTab::SetActionsEnabled(bool enabled) {
  actionsEnabled_ = enabled;
  twMethods->setEnabled(enabled && twMethods->topLevelItemCount() > 0);
  btEraseDrive->setEnabled(enabled && ChosenMethod().has_value());
  ShowChosenState();
}

bool DriveEraseTab::FullReadBackChosen() const {
  return cbEraseFullCheck->isEnabled() && cbEraseFullCheck->isChecked();
}

std::optional<erase::EraseMethod> DriveEraseTab::ChosenMethod() const {
  const QTreeWidgetItem* row = twMethods->currentItem();
  if (row == nullptr || !(row->flags() & Qt::ItemIsEnabled)) return std::nullopt;
  return static_cast<erase::EraseMethod>(row->data(kMethodColumn, kMethodRole).toInt());
}

void DriveEraseTab::ClearProgress() {
  pbErase->setValue(0);
  for (QLabel* label : {lbErasePhase, lbErasePercent, lbEraseTime, lbEraseResult}) label->clear();
  EraseGraph->Clear();
}

}  // namespace bramlex::app
