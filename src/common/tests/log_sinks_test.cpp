#include <gtest/gtest.h>

#include "common/testing/recording_views.h"

namespace bramlex {
namespace {

using testing::LogHarness;

TEST(Logs, StampsFormatAndDebugLinesWithTheLocalesDateAndLongTime) {
  LogHarness h;
  h.logs.AddFormatLog("Форматирование... ");
  h.logs.AddFormatLog("");
  EXPECT_EQ(h.view.format, QStringList({"14.12.2013 13:52:07   Форматирование... ", "14.12.2013 13:52:07   "}));

  h.logs.AddDebugLog("не видно");
  EXPECT_TRUE(h.view.debug.isEmpty());
  h.logs.DebugMode = true;
  h.logs.AddDebugLog("видно");
  EXPECT_EQ(h.view.debug, QStringList({"14.12.2013 13:52:07   видно"}));
}

TEST(Logs, FirstSecondAfterMidnightShowsTheDateAlone) {
  LogHarness h;
  h.clock.now = QDateTime(QDate(2013, 12, 14), QTime(0, 0, 0, 999));
  h.logs.AddFormatLog("x");
  h.clock.now = QDateTime(QDate(2013, 12, 14), QTime(0, 0, 1));
  h.logs.AddFormatLog("y");
  EXPECT_EQ(h.view.format, QStringList({"14.12.2013   x", "14.12.2013 00:00:01   y"}));
}

TEST(Logs, DetailsAndSmartLinesAndBareLinesAreUnchanged) {
  LogHarness h;
  h.logs.AddDetailsLine(" a ");
  h.logs.AddSmartLine("b");
  h.logs.AddBareFormatLine("Недопустимый дескриптор");
  EXPECT_EQ(h.view.details, QStringList({" a "}));
  EXPECT_EQ(h.view.smart, QStringList({"b"}));
  EXPECT_EQ(h.view.format, QStringList({"Недопустимый дескриптор"}));
}

// Lines written while held keep the time they were written at and come out in order when handed over.
TEST(Logs, HeldLinesKeepTheirStampsUntilTheyAreHandedOver) {
  LogHarness h;
  h.logs.DebugMode = true;
  HeldLogLines held;
  Logs heldLogs = h.logs.HeldIn(held);
  heldLogs.AddFormatLog("a");
  heldLogs.AddDebugLog("b");
  heldLogs.AddBareFormatLine("c");
  EXPECT_TRUE(h.view.format.isEmpty());
  h.clock.now = h.clock.now.addSecs(5);
  h.logs.HandOver(held);
  EXPECT_EQ(h.view.format, QStringList({"14.12.2013 13:52:07   a", "c"}));
  EXPECT_EQ(h.view.debug, QStringList({"14.12.2013 13:52:07   b"}));
  h.logs.HandOver(held);
  EXPECT_EQ(h.view.format.size(), 2);
}

TEST(Logs, EnglishLocaleUsesItsOwnDateAndTime) {
  testing::RecordingLogView view;
  testing::FixedWallClock clock;
  Logs logs(view, clock, QLocale(QLocale::English, QLocale::UnitedStates));
  logs.AddFormatLog("x");
  ASSERT_EQ(view.format.size(), 1);
  EXPECT_TRUE(view.format[0].startsWith("12/14/13 1:52:07")) << view.format[0].toStdString();
}

}  // namespace
}  // namespace bramlex
