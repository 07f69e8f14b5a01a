#pragma once
// Native look for the windows: the version test, the font functions, the list
// style and the task dialog with its fallback message dialog.

#include <QString>

#include "format/task_dialog.h"

class QFont;
class QWidget;

namespace bramlex::app {

// True on every system this program runs on here; the fallback path of
// ShowTaskDialog stays for systems where it answers false.
bool IsVistaOrLater();

void UseStockGuiFont(QFont& font);
// The desktop's general font (the stock GUI font when there is none).
void UseIconTitleFont(QFont& font);
// "Calibri", two points larger, where that font is installed and the font is not Calibri yet.
void UseContentFont(QFont& font);
// The native look of a report-style list.
void SetExplorerTheme(QWidget* list);

// A modal question: window title, main instruction (bold), content, the
// buttons and icon given by the flags and codes of format/task_dialog.h.
// Returns the pressed button as a number (kIdYes, kIdCancel, ...). Each text is cut to 1024
// characters; CR LF is one line break. `defaultButton` (one of the flags; 0
// leaves the choice to the box: its affirmative button) has the focus, and
// Enter presses it.
int ShowTaskDialog(QWidget* owner, const QString& title, const QString& description, const QString& content, int icon,
                   int buttons, int defaultButton = 0);

// The dialog of older systems: the content alone, the icon's dialog kind, the
// buttons (the Close flag becomes Abort). Returns the same numbers.
int ShowFallbackMessageDialog(QWidget* owner, const QString& content, int icon, int buttons, int defaultButton = 0);

}  // namespace bramlex::app
