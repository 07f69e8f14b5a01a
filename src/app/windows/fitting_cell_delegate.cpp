#include "app/windows/fitting_cell_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

#include "app/windows/cut_text.h"

namespace bramlex::app {
namespace {

// The width a cell has for its text: the style keeps a margin at either side.
int TextWidth(const QStyleOptionViewItem& option) {
  const QStyle* style = option.widget != nullptr ? option.widget->style() : nullptr;
  const int margin =
      style != nullptr ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1 : 1;
  return option.rect.width() - 2 * margin;
}

}  // namespace

void FittingCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->font = FittingFont(option->font, option->text, TextWidth(*option));
  option->fontMetrics = QFontMetrics(option->font);
}

bool FittingCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  QStyleOptionViewItem shown = option;
  initStyleOption(&shown, index);
  QStringList lines;
  if (TextIsCut(shown.fontMetrics, shown.text, TextWidth(shown))) lines << shown.text;
  const QString rowTip = index.data(Qt::ToolTipRole).toString();
  if (!rowTip.isEmpty()) lines << rowTip;
  if (lines.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(event->globalPos(), PlainToolTip(lines.join(QLatin1Char('\n'))), view, option.rect);
  }
  return true;
}

}  // namespace bramlex::app
