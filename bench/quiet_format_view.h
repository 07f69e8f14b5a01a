#pragma once
// The format tab of a benchmark: nobody looks, nobody stops, nothing closes;
// only the speed caption is kept for the closing line.

#include "format/format_view.h"

namespace bramlex::bench {

class QuietFormatView : public format::FormatView {
 public:
  bool QuickWipeChecked() const override { return false; }
  bool VerifyChecked() const override { return false; }
  int AskConfirmation(const QString&, const QString&, const QString&, int, int) override { return 0; }
  void SetActionsEnabled(bool) override {}
  void SetStopEnabled(bool) override {}
  void FocusStop() override {}
  void SetProgressState(format::ProgressState) override {}
  void SetProgressPosition(int) override {}
  void SetPercentText(const QString&) override {}
  void SetPositionText(const QString&) override {}
  void SetSpeedText(const QString& text) override { speed_ = text; }
  QString SpeedText() const override { return speed_; }
  void ProcessMessages() override {}
  bool StopRequested() const override { return false; }
  void ClearStopRequest() override {}
  bool WindowClosing() const override { return false; }

 private:
  QString speed_;
};

}  // namespace bramlex::bench
