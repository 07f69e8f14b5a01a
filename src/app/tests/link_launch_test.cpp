#include <gtest/gtest.h>

#include "app/link_launch.h"

namespace bramlex::app {
namespace {

const QString kAddress = QStringLiteral("https://bramlex.example.org/");

LaunchContext Context(uint32_t euid, const char* user, uint32_t uid) {
  LaunchContext c;
  c.euid = euid;
  c.invokingUser = QString::fromUtf8(user);
  c.invokingUid = uid;
  c.display = QStringLiteral(":0");
  c.xauthority = QStringLiteral("/run/user/1000/gdm/Xauthority");
  c.xdgOpen = QStringLiteral("/usr/bin/xdg-open");
  return c;
}

TEST(PlanOpenAddress, NeverStartsABrowserAsRoot) {
  // An ordinary user opens the page directly.
  EXPECT_EQ(PlanOpenAddress(kAddress, Context(1000, "", 0)),
            (LaunchPlan{LaunchPlan::Kind::Run, "/usr/bin/xdg-open", {kAddress}, {}}));

  // Root through sudo or pkexec: the page opens as the invoking user, on the same display and session bus.
  EXPECT_EQ(PlanOpenAddress(kAddress, Context(0, "alice", 1000)),
            (LaunchPlan{LaunchPlan::Kind::Run,
                        "runuser",
                        {"-u", "alice", "--", "env", "DISPLAY=:0", "XAUTHORITY=/run/user/1000/gdm/Xauthority",
                         "XDG_RUNTIME_DIR=/run/user/1000", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                         "/usr/bin/xdg-open", kAddress},
                        {}}));

  // Root with nobody behind it, or "invoked" by root itself: the address is only shown.
  for (const LaunchContext& c : {Context(0, "", 0), Context(0, "root", 0)}) {
    EXPECT_EQ(PlanOpenAddress(kAddress, c), (LaunchPlan{LaunchPlan::Kind::ShowText, {}, {}, kAddress}));
  }

  // Without xdg-open there is nothing to open with.
  LaunchContext noOpener = Context(1000, "", 0);
  noOpener.xdgOpen.clear();
  EXPECT_EQ(PlanOpenAddress(kAddress, noOpener).kind, LaunchPlan::Kind::ShowText);
}

TEST(PlanOpenAddress, ABareHostNameIsOpenedAsAWebAddress) {
  const LaunchPlan bare = PlanOpenAddress(QStringLiteral("bramlex.example.org"), Context(1000, "", 0));
  EXPECT_EQ(bare.arguments, QStringList{QStringLiteral("https://bramlex.example.org")});
  LaunchContext noOpener = Context(1000, "", 0);
  noOpener.xdgOpen.clear();
  EXPECT_EQ(PlanOpenAddress(QStringLiteral("bramlex.example.org"), noOpener).text,
            QStringLiteral("https://bramlex.example.org"));
  // An address with its scheme stays as it is.
  EXPECT_EQ(FullWebAddress(QStringLiteral("http://bramlex.example.org/x")),
            QStringLiteral("http://bramlex.example.org/x"));
}

TEST(PlanRunTool, TheDiskToolFollowsTheSameRule) {
  const QString tool = QStringLiteral("/usr/bin/gnome-disks");
  EXPECT_EQ(PlanRunTool(tool, Context(1000, "", 0)), (LaunchPlan{LaunchPlan::Kind::Run, tool, {}, {}}));
  const LaunchPlan asUser = PlanRunTool(tool, Context(0, "bob", 1001));
  EXPECT_EQ(asUser.program, QStringLiteral("runuser"));
  EXPECT_EQ(asUser.arguments.mid(0, 2), QStringList({"-u", "bob"}));
  EXPECT_EQ(asUser.arguments.back(), tool);
  EXPECT_EQ(PlanRunTool(tool, Context(0, "", 0)), (LaunchPlan{LaunchPlan::Kind::ShowText, {}, {}, tool}));
}

}  // namespace
}  // namespace bramlex::app
