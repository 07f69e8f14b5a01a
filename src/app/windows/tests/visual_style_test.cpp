#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "app/windows/visual_style.h"
#include "ui_script.h"

namespace bramlex::app {
namespace {

using testing::UiScript;

struct Seen {
  QString title, text, informative;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
};

// The markup of a text shown as it stands (blanks and line breaks kept), bold for the main instruction.
QString Pre(const QString& escaped, bool bold = false) {
  const QString span = QStringLiteral("<span style=\"white-space: pre-wrap\">") + escaped + QStringLiteral("</span>");
  return bold ? QStringLiteral("<b>") + span + QStringLiteral("</b>") : span;
}

// Shows the dialog, records what it shows and presses `press`.
int Answer(const std::function<int()>& show, const QString& objectName, QMessageBox::StandardButton press,
           Seen* seen = nullptr) {
  UiScript script;
  script.OnWindow(objectName, [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (seen != nullptr) {
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->informative = box->informativeText();
      seen->icon = box->icon();
      for (QAbstractButton* b : box->buttons()) seen->buttons << box->standardButton(b);
    }
    testing::Press(box, press);
  });
  const int result = show();
  EXPECT_TRUE(script.Done()) << script.Pending().toStdString();
  return result;
}

TEST(ShowTaskDialog, TitleBoldInstructionContentIconAndTheAnswerNumbers) {
  const auto show = [] {
    return ShowTaskDialog(nullptr, "Bramlex 4.40", "Форматировать?", "Все данные\nбудут стерты", format::kTdIconWarning,
                          format::kTdYes | format::kTdCancel);
  };
  Seen seen;
  EXPECT_EQ(Answer(show, "TaskDialog", QMessageBox::Yes, &seen), format::kIdYes);
  EXPECT_EQ(seen.title, QStringLiteral("Bramlex 4.40"));
  EXPECT_EQ(seen.text, Pre("Форматировать?", true));
  EXPECT_EQ(seen.informative, Pre("Все данные\nбудут стерты"));
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.buttons.size(), 2);
  EXPECT_TRUE(seen.buttons.contains(QMessageBox::Yes) && seen.buttons.contains(QMessageBox::Cancel));

  EXPECT_EQ(Answer(show, "TaskDialog", QMessageBox::Cancel), format::kIdCancel);
}

TEST(ShowTaskDialog, EachButtonFlagAndItsResult) {
  const struct {
    int flag;
    QMessageBox::StandardButton task, fallback;
    int result;
  } cases[] = {
      {format::kTdOk, QMessageBox::Ok, QMessageBox::Ok, format::kIdOk},
      {format::kTdYes, QMessageBox::Yes, QMessageBox::Yes, format::kIdYes},
      {format::kTdNo, QMessageBox::No, QMessageBox::No, format::kIdNo},
      {format::kTdCancel, QMessageBox::Cancel, QMessageBox::Cancel, format::kIdCancel},
      {format::kTdRetry, QMessageBox::Retry, QMessageBox::Retry, format::kIdRetry},
      {format::kTdClose, QMessageBox::Close, QMessageBox::Abort, format::kIdClose},
  };
  for (const auto& c : cases) {
    const auto task = [&] { return ShowTaskDialog(nullptr, "t", "d", "c", format::kTdIconQuestion, c.flag); };
    EXPECT_EQ(Answer(task, "TaskDialog", c.task), c.result) << c.flag;
    const auto fallback = [&] { return ShowFallbackMessageDialog(nullptr, "c", format::kTdIconQuestion, c.flag); };
    EXPECT_EQ(Answer(fallback, "MessageDialog", c.fallback), c.result) << c.flag;
  }
}

TEST(ShowTaskDialog, IconCodesAndTheFallbackShowsTheContentAlone) {
  const struct {
    int code;
    QMessageBox::Icon icon;
  } icons[] = {{format::kTdIconInformation, QMessageBox::Information},
               {format::kTdIconWarning, QMessageBox::Warning},
               {format::kTdIconError, QMessageBox::Critical},
               {format::kTdIconQuestion, QMessageBox::Question},
               {0, QMessageBox::NoIcon},
               {85, QMessageBox::NoIcon}};
  for (const auto& i : icons) {
    Seen task, fallback;
    Answer([&] { return ShowTaskDialog(nullptr, "t", "d", "c", i.code, format::kTdOk); }, "TaskDialog", QMessageBox::Ok,
           &task);
    Answer([&] { return ShowFallbackMessageDialog(nullptr, "Только это", i.code, format::kTdOk); }, "MessageDialog",
           QMessageBox::Ok, &fallback);
    EXPECT_EQ(task.icon, i.icon) << i.code;
    EXPECT_EQ(fallback.icon, i.icon) << i.code;
    EXPECT_EQ(fallback.text, QStringLiteral("Только это"));
    EXPECT_EQ(fallback.informative, QString());
  }
}

TEST(ShowTaskDialog, TextsAreCutTo1024CharactersAndMarkupIsShownAsText) {
  Seen seen;
  const QString longText = QString(1500, QLatin1Char('x'));
  Answer([&] { return ShowTaskDialog(nullptr, longText, "<i>a  &  b</i>", longText, 0, format::kTdOk); }, "TaskDialog",
         QMessageBox::Ok, &seen);
  EXPECT_EQ(seen.title.size(), 1024);
  EXPECT_EQ(seen.informative, Pre(QString(1024, QLatin1Char('x'))));
  EXPECT_EQ(seen.text, Pre("&lt;i&gt;a  &amp;  b&lt;/i&gt;", true));
}

TEST(ShowTaskDialog, CrLfIsOneLineBreakAndALongDeviceLineIsNotBroken) {
  const QString name =
      QStringLiteral("[0]  SIM WINDOW DISK WITH A LONG MODEL NAME    1.0    [64 Мб]    (131072 512-байт секторы)");
  UiScript script;
  QString informative;
  int labelWidth = 0, nameWidth = 0;
  script.OnWindow("TaskDialog", [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    informative = box->informativeText();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    labelWidth = label->contentsRect().width();
    nameWidth = label->fontMetrics().horizontalAdvance(name);
    testing::Press(box, QMessageBox::Cancel);
  });
  ShowTaskDialog(nullptr, "Внимание", "d", QStringLiteral("Вы уверены?\r\n\r\n") + name, format::kTdIconWarning,
                 format::kTdYes | format::kTdCancel, format::kTdCancel);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(informative, Pre(QStringLiteral("Вы уверены?\n\n") + name.toHtmlEscaped()));
  EXPECT_GE(labelWidth, nameWidth);

  Seen fallback;
  Answer([] { return ShowFallbackMessageDialog(nullptr, "a\r\n\r\nb", format::kTdIconWarning, format::kTdOk); },
         "MessageDialog", QMessageBox::Ok, &fallback);
  EXPECT_EQ(fallback.text, QStringLiteral("a\n\nb"));
}

TEST(ShowTaskDialog, TheDefaultButtonHasTheFocusAndTakesEnter) {
  UiScript script;
  script.OnWindow("TaskDialog", [](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    EXPECT_EQ(box->focusWidget(), box->button(QMessageBox::Cancel));
    QTest::keyClick(box->focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(ShowTaskDialog(nullptr, "t", "d", "c", format::kTdIconWarning, format::kTdYes | format::kTdCancel,
                           format::kTdCancel),
            format::kIdCancel);
  EXPECT_TRUE(script.Done());
}

TEST(ContentFont, CalibriIsLeftAloneAndAMissingCalibriChangesNothing) {
  QFont calibri(QStringLiteral("calibri"), 11);
  UseContentFont(calibri);
  EXPECT_EQ(calibri.family(), QStringLiteral("calibri"));
  EXPECT_EQ(calibri.pointSize(), 11);

  QFont other(QStringLiteral("DejaVu Sans"), 9);
  UseContentFont(other);
  UseContentFont(other);  // a second call changes nothing more
  if (QFontDatabase::families().contains(QStringLiteral("Calibri"), Qt::CaseInsensitive)) {
    EXPECT_EQ(other.family(), QStringLiteral("Calibri"));
    EXPECT_EQ(other.pointSize(), 11);
  } else {
    EXPECT_EQ(other.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(other.pointSize(), 9);
  }
}

TEST(IconTitleFont, TakesTheDesktopsGeneralFont) {
  QFont font(QStringLiteral("Tahoma"), 8);
  UseIconTitleFont(font);
  EXPECT_EQ(font, QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

}  // namespace
}  // namespace bramlex::app
