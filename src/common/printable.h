#pragma once
// A text as it may go to a terminal. A device's strings may hold any byte:
// C0 controls and DEL become their visible symbols (U+2400 ... U+241F, U+2421)
// and C1 controls (U+0080 to U+009F, which some terminals act on) their code
// ("\u009b"), so that nothing a disk reports can move the cursor, clear the
// screen or end a line.

#include <QString>

namespace bramlex {

QString Printable(const QString& text);

}  // namespace bramlex
