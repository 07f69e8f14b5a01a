#pragma once
// A StartupView that records what the start-up set, for the tests.

#include <QMap>
#include <QString>

#include "app/startup.h"

namespace bramlex::app::testing {

struct RecordingStartupView final : StartupView {
  QMap<QString, QString> texts;  // target -> last text set
  QStringList order;             // targets in the order they were set
  int debugWindowShown = 0;

  void SetChooserCaption(const QString& t) override { Set("chooser caption", t); }
  void SetChooserProgramName(const QString& t) override { Set("chooser lbProgramName", t); }
  void SetMainCaption(const QString& t) override { Set("main caption", t); }
  void SetApplicationTitle(const QString& t) override { Set("application title", t); }
  void SetMainStatusText(const QString& t) override { Set("main status", t); }
  void SetChooserCopyright(const QString& t) override { Set("chooser lbCopyright", t); }
  void SetMainCopyright(const QString& t) override { Set("main lbCopyright", t); }
  void SetChooserStatusText(const QString& t) override { Set("chooser status", t); }
  void ShowDebugWindow() override { ++debugWindowShown; }

 private:
  void Set(const QString& target, const QString& text) {
    texts[target] = text;
    order << target;
  }
};

}  // namespace bramlex::app::testing
