/*
 * Gives widgets the desktop's fonts and list look, and asks modal questions through message boxes.
 * ShowTaskDialog builds a rich-text box from cut and escaped texts, ShowFallbackMessageDialog a
 * plain-text one from the content alone. Both hand their box to RunBox, which turns the caller's
 * flags into buttons through kButtons, waits for an answer and has ResultOf translate it into a
 * number. The functions share no changing state; only the steps that build a dialog have a fixed
 * order.
 */
#include "app/windows/visual_style.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace bramlex::app {
namespace {

const QString kCalibri = QStringLiteral("Calibri");
constexpr qsizetype kTaskDialogTextLimit = 1024;

struct ButtonFlag {
  int flag;
  QMessageBox::StandardButton taskButton;
  QMessageBox::StandardButton fallbackButton;
};

// RunBox looks up both the shown buttons and the default here, so a flag without a row gets no
// button. Only the Close flag has different buttons in the two dialogs. A new button needs a case
// in ResultOf too, or it is reported as kIdOk.
constexpr ButtonFlag kButtons[] = {
    {format::kTdOk, QMessageBox::Ok, QMessageBox::Ok},
    {format::kTdYes, QMessageBox::Yes, QMessageBox::Yes},
    {format::kTdNo, QMessageBox::No, QMessageBox::No},
    {format::kTdCancel, QMessageBox::Cancel, QMessageBox::Cancel},
    {format::kTdRetry, QMessageBox::Retry, QMessageBox::Retry},
    {format::kTdClose, QMessageBox::Close, QMessageBox::Abort},
};

QMessageBox::Icon IconOf(int icon) {
  switch (icon) {
    case format::kTdIconInformation: return QMessageBox::Information;
    case format::kTdIconWarning: return QMessageBox::Warning;
    case format::kTdIconError: return QMessageBox::Critical;
    case format::kTdIconQuestion: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

// Close and Abort share a number because both stand for the Close flag in kButtons, so a caller
// need not know which dialog was shown.
int ResultOf(QMessageBox::StandardButton pressed) {
  switch (pressed) {
    case QMessageBox::Cancel: return format::kIdCancel;
    case QMessageBox::Retry: return format::kIdRetry;
    case QMessageBox::Yes: return format::kIdYes;
    case QMessageBox::No: return format::kIdNo;
    case QMessageBox::Close:
    case QMessageBox::Abort: return format::kIdClose;
    default: return format::kIdOk;
  }
}

// Texts break lines as Windows does: CR LF, or a lone LF or CR, is one break.
QString UnixLineBreaks(QString text) {
  // The pair goes first: with the two steps swapped, "a\r\nb" would become "a\n\nb", two breaks
  // for one.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// Rich text that shows `text` as it stands: markup characters, runs of blanks and line breaks kept.
QString Html(const QString& text) {
  return QStringLiteral("<span style=\"white-space: pre-wrap\">") + UnixLineBreaks(text).toHtmlEscaped() +
         QStringLiteral("</span>");
}

// The box grows to its widest line, so that a line (a device name above all)
// breaks only where the screen is too narrow for it.
void KeepLinesWhole(QMessageBox& box, const QString& text) {
  // Qt creates this label when an informative text is set, so this function has to run after
  // setInformativeText.
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (label == nullptr) return;
  int widest = 0;
  for (const QString& line : UnixLineBreaks(text).split(QLatin1Char('\n'))) {
    widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
  }
  // The widest box the message box allows itself on this screen, less the
  // icon and the margins beside the text; wider lines still break.
  const QScreen* screen = box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
  const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : 1024;
  const int widestBox = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
  constexpr int kBesideText = 160;
  // On a screen 1920 wide the box may take min(1440, 1000) = 1000, so the label asks for at most
  // 840; on one 1024 wide the limit is 1024 - 160 = 864. A line of 300 asks for 308.
  label->setMinimumWidth(std::min(widest + 8, widestBox - kBesideText));
}

int RunBox(QMessageBox& box, int buttons, int defaultButton, bool fallback) {
  QMessageBox::StandardButtons set;
  for (const ButtonFlag& b : kButtons) {
    if (buttons & b.flag) set |= fallback ? b.fallbackButton : b.taskButton;
  }
  if (set == QMessageBox::NoButton) set = QMessageBox::Ok;
  box.setStandardButtons(set);
  for (const ButtonFlag& b : kButtons) {
    // A default counts only if its button is shown as well. It must already be in the box, so this
    // loop follows setStandardButtons.
    if ((buttons & defaultButton & b.flag) != 0) box.setDefaultButton(fallback ? b.fallbackButton : b.taskButton);
  }
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return ResultOf(box.standardButton(box.clickedButton()));
}

}  // namespace

bool IsVistaOrLater() { return true; }

void UseStockGuiFont(QFont& font) { font = QGuiApplication::font(); }

void UseIconTitleFont(QFont& font) {
  const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (general.family().isEmpty()) {
    UseStockGuiFont(font);
    return;
  }
  font = general;
}

void UseContentFont(QFont& font) {
  if (!IsVistaOrLater()) return;
  // Keeps a repeated call from enlarging the font again: 9 points become 11 in Calibri the first
  // time and stay 11 after that.
  if (font.family().compare(kCalibri, Qt::CaseInsensitive) == 0) return;
  if (!QFontDatabase::families().contains(kCalibri, Qt::CaseInsensitive)) return;
  // A font sized in pixels reports -1 points; it keeps its size and changes only its family.
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() + 2);
  font.setFamily(kCalibri);
}

void SetExplorerTheme(QWidget* list) {
  if (!IsVistaOrLater() || list == nullptr) return;
  if (auto* tree = qobject_cast<QTreeView*>(list)) {
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(list)) view->setAlternatingRowColors(false);
}

int ShowTaskDialog(QWidget* owner, const QString& title, const QString& description, const QString& content, int icon,
                   int buttons, int defaultButton) {
  if (!IsVistaOrLater()) return ShowFallbackMessageDialog(owner, content, icon, buttons, defaultButton);
  QMessageBox box(owner);
  box.setObjectName(QStringLiteral("TaskDialog"));
  box.setIcon(IconOf(icon));
  box.setWindowTitle(title.left(kTaskDialogTextLimit));
  box.setTextFormat(Qt::RichText);
  // The text is cut before it is escaped, so the limit counts the caller's characters and cannot
  // split an escape sequence or a closing tag.
  box.setText(QStringLiteral("<b>") + Html(description.left(kTaskDialogTextLimit)) + QStringLiteral("</b>"));
  box.setInformativeText(Html(content.left(kTaskDialogTextLimit)));
  KeepLinesWhole(box, content.left(kTaskDialogTextLimit));
  return RunBox(box, buttons, defaultButton, false);
}

int ShowFallbackMessageDialog(QWidget* owner, const QString& content, int icon, int buttons, int defaultButton) {
  QMessageBox box(owner);
  box.setObjectName(QStringLiteral("MessageDialog"));
  box.setIcon(IconOf(icon));
  box.setTextFormat(Qt::PlainText);
  box.setText(UnixLineBreaks(content));
  return RunBox(box, buttons, defaultButton, true);
}

}  // namespace bramlex::app
