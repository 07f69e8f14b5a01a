#pragma once
// Carries out the launch plans of link_launch.h from the windows.

#include <QString>
#include <functional>

#include "app/link_launch.h"

class QWidget;

namespace bramlex::app {

// Starts the planned program detached, or shows the planned text in a box
// where it can be selected and copied. Replaceable (tests record the plans).
using PlanRunner = std::function<void(QWidget* parent, const LaunchPlan& plan)>;
PlanRunner& LinkPlanRunner();

void OpenAddress(QWidget* parent, const QString& address);
void RunDiskTool(QWidget* parent, const QString& toolPath);

}  // namespace bramlex::app
