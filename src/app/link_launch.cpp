#include "app/link_launch.h"

#include <pwd.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QtGlobal>

namespace bramlex::app {
namespace {

// Runs `command` as the invoking user, with the session's display and bus.
LaunchPlan AsInvokingUser(const QStringList& command, const LaunchContext& c) {
  LaunchPlan plan{LaunchPlan::Kind::Run, QStringLiteral("runuser"), {}, {}};
  plan.arguments << QStringLiteral("-u") << c.invokingUser << QStringLiteral("--") << QStringLiteral("env");
  if (!c.display.isEmpty()) plan.arguments << QStringLiteral("DISPLAY=") + c.display;
  if (!c.waylandDisplay.isEmpty()) plan.arguments << QStringLiteral("WAYLAND_DISPLAY=") + c.waylandDisplay;
  if (!c.xauthority.isEmpty()) plan.arguments << QStringLiteral("XAUTHORITY=") + c.xauthority;
  const QString runtime = QStringLiteral("/run/user/") + QString::number(c.invokingUid);
  plan.arguments << QStringLiteral("XDG_RUNTIME_DIR=") + runtime
                 << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + runtime + QStringLiteral("/bus");
  plan.arguments << command;
  return plan;
}

LaunchPlan Plan(const QStringList& command, const QString& shown, const LaunchContext& c) {
  if (c.euid != 0) return {LaunchPlan::Kind::Run, command.front(), command.mid(1), {}};
  if (!c.invokingUser.isEmpty() && c.invokingUid != 0) return AsInvokingUser(command, c);
  return {LaunchPlan::Kind::ShowText, {}, {}, shown};
}

}  // namespace

LaunchContext CurrentLaunchContext() {
  LaunchContext c;
  c.euid = static_cast<uint32_t>(geteuid());
  const QString sudoUser = qEnvironmentVariable("SUDO_USER");
  const QString pkexecUid = qEnvironmentVariable("PKEXEC_UID");
  const passwd* pw = nullptr;
  if (!sudoUser.isEmpty()) {
    pw = getpwnam(sudoUser.toLocal8Bit().constData());
  } else if (!pkexecUid.isEmpty()) {
    bool ok = false;
    const uint uid = pkexecUid.toUInt(&ok);
    if (ok) pw = getpwuid(static_cast<uid_t>(uid));
  }
  if (pw != nullptr) {
    c.invokingUser = QString::fromLocal8Bit(pw->pw_name);
    c.invokingUid = static_cast<uint32_t>(pw->pw_uid);
  }
  c.display = qEnvironmentVariable("DISPLAY");
  c.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  c.xauthority = qEnvironmentVariable("XAUTHORITY");
  c.xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  return c;
}

QString FullWebAddress(const QString& address) {
  if (address.contains(QStringLiteral("://"))) return address;
  return QStringLiteral("https://") + address;
}

LaunchPlan PlanOpenAddress(const QString& address, const LaunchContext& context) {
  const QString url = FullWebAddress(address);
  if (context.xdgOpen.isEmpty()) return {LaunchPlan::Kind::ShowText, {}, {}, url};
  return Plan({context.xdgOpen, url}, url, context);
}

LaunchPlan PlanRunTool(const QString& toolPath, const LaunchContext& context) {
  return Plan({toolPath}, toolPath, context);
}

QString FindDiskTool() {
  for (const char* name : {"gnome-disks", "partitionmanager"}) {
    QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!path.isEmpty()) return path;
  }
  return {};
}

}  // namespace bramlex::app
