#include "app/windows/cut_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

namespace bramlex::app {
namespace {

// The width the label has for its text, less what its window cuts off.
int ShownTextWidth(const QLabel* label) {
  const QRect shown = label->visibleRegion().boundingRect() & label->contentsRect();
  return shown.width() - std::max(label->indent(), 0);
}

class CutLabelTip final : public QObject {
 public:
  explicit CutLabelTip(QLabel* label) : QObject(label) { label->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* label = static_cast<QLabel*>(watched);
    if (!TextIsCut(label->fontMetrics(), label->text(), ShownTextWidth(label))) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), PlainToolTip(label->text()), label);
    return true;
  }
};

}  // namespace

QString PlainToolTip(const QString& text) {
  return QStringLiteral("<p style=\"white-space: pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

bool TextIsCut(const QFontMetrics& metrics, const QString& text, int width) {
  return metrics.horizontalAdvance(text) > width;
}

QFont FittingFont(const QFont& font, const QString& text, int width) {
  if (!TextIsCut(QFontMetrics(font), text, width)) return font;
  const bool inPoints = font.pointSizeF() > 0;
  const double size = inPoints ? font.pointSizeF() : font.pixelSize();
  const double step = inPoints ? 0.5 : 1.0;
  for (double smaller = size - step; smaller >= size * kSmallestFitScale; smaller -= step) {
    QFont candidate = font;
    if (inPoints) {
      candidate.setPointSizeF(smaller);
    } else {
      candidate.setPixelSize(static_cast<int>(smaller));
    }
    if (!TextIsCut(QFontMetrics(candidate), text, width)) return candidate;
  }
  return font;
}

void TipWhenCut(QLabel* label) { new CutLabelTip(label); }

}  // namespace bramlex::app
