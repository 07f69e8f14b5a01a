#pragma once
// How the program opens a web address or the desktop's disk tool. It runs as
// root to reach the disks and must never start a browser or a file manager
// as root: started through sudo or pkexec it starts them as the user who
// asked for it; otherwise it only shows the address so it can be copied.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace bramlex::app {

struct LaunchContext {
  uint32_t euid = 0;
  QString invokingUser;  // from SUDO_USER or PKEXEC_UID; empty when neither names a user
  uint32_t invokingUid = 0;
  QString display, waylandDisplay, xauthority;  // of this process's environment
  QString xdgOpen;                              // path of xdg-open; empty when not installed
};

// The context of this process.
LaunchContext CurrentLaunchContext();

struct LaunchPlan {
  enum class Kind { Run, ShowText } kind = Kind::ShowText;
  QString program;
  QStringList arguments;
  QString text;  // what to show for ShowText

  bool operator==(const LaunchPlan&) const = default;
};

// The address with its scheme: a bare host name ("bramlex.example.org") is
// opened as "https://bramlex.example.org", never taken for a file name.
QString FullWebAddress(const QString& address);

// Opening `address` (made full) with the desktop's default handler.
LaunchPlan PlanOpenAddress(const QString& address, const LaunchContext& context);

// Starting the desktop tool at `toolPath`.
LaunchPlan PlanRunTool(const QString& toolPath, const LaunchContext& context);

// The installed disk tool (gnome-disks, KDE Partition Manager); empty when none is.
QString FindDiskTool();

}  // namespace bramlex::app
