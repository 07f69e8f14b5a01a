#include "app/visual_style.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

namespace bramlex::app {
namespace {

const QString kCalibri = QStringLiteral("Calibri");
constexpr qsizetype kTaskDialogTextLimit = 1024;

struct ButtonFlag {
  int flag;
  QMessageBox::StandardButton taskButton;
  QMessageBox::StandardButton fallbackButton;
};

constexpr ButtonFlag kButtons[] = {
    {kTdOk, QMessageBox::Ok, QMessageBox::Ok},
    {kTdYes, QMessageBox::Yes, QMessageBox::Yes},
    {kTdNo, QMessageBox::No, QMessageBox::No},
    {kTdCancel, QMessageBox::Cancel, QMessageBox::Cancel},
    {kTdRetry, QMessageBox::Retry, QMessageBox::Retry},
    {kTdClose, QMessageBox::Close, QMessageBox::Abort},
};

QMessageBox::Icon IconOf(int icon) {
  switch (icon) {
    case kTdIconInformation: return QMessageBox::Information;
    case kTdIconWarning: return QMessageBox::Warning;
    case kTdIconError: return QMessageBox::Critical;
    case kTdIconQuestion: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

int ResultOf(QMessageBox::StandardButton pressed) {
  switch (pressed) {
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Retry: return kIdRetry;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    case QMessageBox::Close:
    case QMessageBox::Abort: return kIdClose;
    default: return kIdOk;
  }
}

QString Html(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }

int RunBox(QMessageBox& box, int buttons, bool fallback) {
  QMessageBox::StandardButtons set;
  for (const ButtonFlag& b : kButtons) {
    if (buttons & b.flag) set |= fallback ? b.fallbackButton : b.taskButton;
  }
  if (set == QMessageBox::NoButton) set = QMessageBox::Ok;
  box.setStandardButtons(set);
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
  if (font.family().compare(kCalibri, Qt::CaseInsensitive) == 0) return;
  if (!QFontDatabase::families().contains(kCalibri, Qt::CaseInsensitive)) return;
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

int ShowTaskDialog(QWidget* owner, const QString& title, const QString& description, const QString& content,
                   int icon, int buttons) {
  if (!IsVistaOrLater()) return ShowFallbackMessageDialog(owner, content, icon, buttons);
  QMessageBox box(owner);
  box.setObjectName(QStringLiteral("TaskDialog"));
  box.setIcon(IconOf(icon));
  box.setWindowTitle(title.left(kTaskDialogTextLimit));
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<b>") + Html(description.left(kTaskDialogTextLimit)) + QStringLiteral("</b>"));
  box.setInformativeText(Html(content.left(kTaskDialogTextLimit)));
  return RunBox(box, buttons, false);
}

int ShowFallbackMessageDialog(QWidget* owner, const QString& content, int icon, int buttons) {
  QMessageBox box(owner);
  box.setObjectName(QStringLiteral("MessageDialog"));
  box.setIcon(IconOf(icon));
  box.setTextFormat(Qt::PlainText);
  box.setText(content);
  return RunBox(box, buttons, true);
}

}  // namespace bramlex::app
