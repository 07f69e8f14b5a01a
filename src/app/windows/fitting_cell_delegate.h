#pragma once
// Draws a list's cells in a slightly smaller font where that makes a text fit
// its column; a cell that is cut all the same puts its full text at the head
// of the row's tooltip.

#include <QStyledItemDelegate>

namespace bramlex::app {

class FittingCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace bramlex::app
