#include "app/windows/link_actions.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>

#include "common/settings.h"

namespace bramlex::app {
namespace {

void RunPlan(QWidget* parent, const LaunchPlan& plan) {
  if (plan.kind == LaunchPlan::Kind::Run) {
    QProcess::startDetached(plan.program, plan.arguments);
    return;
  }
  // Not modal: a click during a format run must not hold the run up.
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("LinkTextBox"));
  // The application title, as the start-up set it, heads the program's own boxes.
  const QString title = qApp->property("applicationTitle").toString();
  box->setWindowTitle(title.isEmpty() ? kProductTitle : title);
  box->setIcon(QMessageBox::Information);
  box->setTextFormat(Qt::PlainText);
  box->setText(plan.text);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

}  // namespace

PlanRunner& LinkPlanRunner() {
  static PlanRunner runner = RunPlan;
  return runner;
}

void OpenAddress(QWidget* parent, const QString& address) {
  LinkPlanRunner()(parent, PlanOpenAddress(address, CurrentLaunchContext()));
}

void RunDiskTool(QWidget* parent, const QString& toolPath) {
  LinkPlanRunner()(parent, PlanRunTool(toolPath, CurrentLaunchContext()));
}

}  // namespace bramlex::app
