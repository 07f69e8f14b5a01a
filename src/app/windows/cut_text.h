#pragma once
// Texts wider than the place they are shown in: a slightly smaller font where
// that makes them fit, and otherwise the full text as a tooltip.

#include <QFont>
#include <QString>

class QFontMetrics;
class QLabel;

namespace bramlex::app {

// A text is made at most this much smaller to fit.
inline constexpr double kSmallestFitScale = 0.8;

// A tooltip that shows `text` exactly, line breaks and markup characters included.
QString PlainToolTip(const QString& text);

bool TextIsCut(const QFontMetrics& metrics, const QString& text, int width);

// `font`, made smaller in half-point steps down to kSmallestFitScale of its
// size until `text` fits `width`; `font` itself when it fits already or when
// even the smallest step does not.
QFont FittingFont(const QFont& font, const QString& text, int width);

// From now on the label shows its full text as a tooltip whenever it cannot
// show all of it: too narrow, or cut by the edge of its window.
void TipWhenCut(QLabel* label);

}  // namespace bramlex::app
