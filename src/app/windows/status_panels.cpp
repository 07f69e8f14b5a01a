#include "app/windows/status_panels.h"

#include <algorithm>

#include "app/windows/cut_text.h"

namespace bramlex::app {

StatusPanels::StatusPanels(const QList<int>& widths, bool lastRight, QWidget* parent)
    : QWidget(parent), widths_(widths), lastRight_(lastRight) {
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

void StatusPanels::SetText(int index, const QString& text) {
  panels_.at(index)->setText(text);
  PlacePanels();
}

void StatusPanels::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlacePanels();
}

void StatusPanels::PlacePanels() {
  const qsizetype count = panels_.size();
  int end = width();
  if (lastRight_ && count > 0) {
    QLabel* last = panels_.back();
    const int needed = last->text().isEmpty() ? 0 : last->sizeHint().width() + 2;
    const int lastWidth = std::min(std::max(widths_.back(), needed), width());
    end = width() - lastWidth;
    last->setGeometry(end, 1, lastWidth - 2, height() - 2);
  }
  int x = 0;
  for (qsizetype i = 0; i < count - (lastRight_ ? 1 : 0); ++i) {
    const int w = lastRight_ ? std::max(std::min(widths_[i], end - x), 2) : widths_[i];
    panels_[i]->setGeometry(x, 1, w - 2, height() - 2);
    x += widths_[i];
  }
}

}  // namespace bramlex::app
