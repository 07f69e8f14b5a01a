#include "app/windows/status_panels.h"

#include "app/windows/cut_text.h"

namespace bramlex::app {

StatusPanels::StatusPanels(const QList<int>& widths, bool lastRight, QWidget* parent)
    : QWidget(parent), widths_(widths) {
  setFixedHeight(20);
  for (int i = 0; i < widths.size(); ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setIndent(2);
    if (lastRight && i == widths.size() - 1) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TipWhenCut(label);
    panels_ << label;
  }
}

QSize StatusPanels::sizeHint() const { return {0, 20}; }

void StatusPanels::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  int x = 0;
  for (int i = 0; i < panels_.size(); ++i) {
    panels_[i]->setGeometry(x, 1, widths_[i] - 2, height() - 2);
    x += widths_[i];
  }
}

}  // namespace bramlex::app
