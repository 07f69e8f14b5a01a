#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

namespace bramlex::cli {
namespace {

struct GoodCase {
  QStringList arguments;
  Command command;
  uint32_t drive;
  bool quick, yes, acceptTerms, debug;
};

TEST(CliOptions, AcceptsEveryCommandWithOptionsAnywhere) {
  const GoodCase cases[] = {
      {{"list"}, Command::List, 0, false, false, false, false},
      {{"--debug", "list"}, Command::List, 0, false, false, false, true},
      {{"list", "--accept-terms"}, Command::List, 0, false, false, true, false},
      {{"details", "0"}, Command::Details, 0, false, false, false, false},
      {{"smart", "--debug", "12"}, Command::Smart, 12, false, false, false, true},
      {{"format", "3", "--quick", "--yes"}, Command::Format, 3, true, true, false, false},
      {{"--yes", "format", "--accept-terms", "4294967295"}, Command::Format, 4294967295u, false, true, true, false},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ParseResult r = ParseCommandLine(c.arguments);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.options.command, c.command);
    EXPECT_EQ(r.options.driveNumber, c.drive);
    EXPECT_EQ(r.options.quick, c.quick);
    EXPECT_EQ(r.options.yes, c.yes);
    EXPECT_EQ(r.options.acceptTerms, c.acceptTerms);
    EXPECT_EQ(r.options.debug, c.debug);
    EXPECT_FALSE(r.options.help);
  }
}

TEST(CliOptions, JsonVerifyAndReportBelongToTheirCommands) {
  const ParseResult list = ParseCommandLine({"list", "--json"});
  ASSERT_TRUE(list.ok()) << list.error.toStdString();
  EXPECT_TRUE(list.options.json);
  const ParseResult smart = ParseCommandLine({"--json", "smart", "2"});
  ASSERT_TRUE(smart.ok());
  EXPECT_TRUE(smart.options.json);
  for (const QStringList& arguments : {QStringList{"format", "1", "--verify", "--report", "/tmp/r.json"},
                                       QStringList{"--report=/tmp/r.json", "format", "--verify", "1"}}) {
    const ParseResult r = ParseCommandLine(arguments);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_TRUE(r.options.verify);
    EXPECT_EQ(r.options.reportPath, QStringLiteral("/tmp/r.json"));
    EXPECT_EQ(r.options.driveNumber, 1u);
  }
}

TEST(CliOptions, SelfTestTakesADriveAndAKind) {
  const ParseResult r = ParseCommandLine({"selftest", "3", "conveyance", "--wait", "--json"});
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.options.command, Command::SelfTest);
  EXPECT_EQ(r.options.driveNumber, 3u);
  EXPECT_EQ(r.options.selfTest, QStringLiteral("conveyance"));
  EXPECT_TRUE(r.options.wait);
  EXPECT_TRUE(r.options.json);
  for (const char* kind : {"short", "long", "abort"}) {
    EXPECT_TRUE(ParseCommandLine({"selftest", "0", kind}).ok()) << kind;
  }
}

TEST(CliOptions, HelpWinsOverEverythingElse) {
  for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"format", "--help"},
                                       QStringList{"bogus", "--help"}, QStringList{"format", "--report", "--help"}}) {
    const ParseResult r = ParseCommandLine(arguments);
    EXPECT_TRUE(r.ok()) << arguments.join(' ').toStdString();
    EXPECT_TRUE(r.options.help);
  }
}

TEST(CliOptions, RefusesBadCommandLines) {
  const QStringList cases[] = {
      {},
      {"--debug"},
      {"wipe", "1"},
      {"list", "1"},
      {"details"},
      {"details", "1", "2"},
      {"smart", "x"},
      {"smart", "-1"},
      {"smart", "1.5"},
      {"format", "4294967296"},
      {"format", "+3"},
      {"details", "1", "--quick"},
      {"list", "--yes"},
      {"smart", "1", "--verify"},
      {"format", "1", "--force"},
      {"format", "1", "-y"},
      {"format", "1", "--json"},
      {"list", "--verify"},
      {"details", "1", "--report", "r.json"},
      {"format", "1", "--report"},
      {"format", "1", "--report", ""},
      {"format", "1", "--report", "--yes"},
      {"format", "1", "--report="},
      {"selftest", "1"},
      {"selftest", "1", "offline"},
      {"selftest", "short", "1"},
      {"selftest", "1", "short", "2"},
      {"selftest", "1", "short", "--yes"},
      {"smart", "1", "--wait"},
  };
  for (const QStringList& arguments : cases) {
    const ParseResult r = ParseCommandLine(arguments);
    EXPECT_FALSE(r.ok()) << "accepted: " << arguments.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace bramlex::cli
