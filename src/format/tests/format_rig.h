#pragma once
// A format run on a simulated machine: drive 0 chosen and open, a recording
// view whose message pump can act like the user, and a hand-driven clock.

#include <QStringList>
#include <functional>
#include <ostream>

#include "common/testing/recording_views.h"
#include "common/user_locale.h"
#include "discovery/session.h"
#include "format/format_view.h"
#include "format/monotonic_clock.h"
#include "platform/sim/sim_machine.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace bramlex::format::testing {

struct FakeClock final : MonotonicClock {
  int64_t now = 5'000;
  int64_t NowMs() const override { return now; }
};

struct RecordingFormatView final : FormatView {
  // What the user does.
  bool quick = false;
  bool verify = false;
  int answer = kIdYes;
  // Called on every pump with its 1-based count; the pump of pass n is call n + 1.
  std::function<void(int)> onPump;
  FakeClock* clock = nullptr;
  int64_t msPerPump = 0;  // the clock advances this much on every pump

  // What the run did.
  QStringList dialog;    // title, description, content, icon, buttons
  QStringList controls;  // "actions off", "stop on", "focus stop", "normal", "paused", ...
  QList<int> positions;
  QStringList percentTexts, positionTexts;
  QString speed;
  int pumps = 0;
  bool stop = false;
  bool closing = false;

  bool QuickWipeChecked() const override { return quick; }
  bool VerifyChecked() const override { return verify; }
  int AskConfirmation(const QString& title, const QString& description, const QString& content, int icon,
                      int buttons) override {
    dialog = {title, description, content, QString::number(icon), QString::number(buttons)};
    return answer;
  }
  void SetActionsEnabled(bool on) override { controls << (on ? "actions on" : "actions off"); }
  void SetStopEnabled(bool on) override { controls << (on ? "stop on" : "stop off"); }
  void FocusStop() override { controls << "focus stop"; }
  void SetProgressState(ProgressState state) override {
    controls << (state == ProgressState::Normal ? "normal" : state == ProgressState::Paused ? "paused" : "error");
  }
  void SetProgressPosition(int position) override { positions << position; }
  void SetPercentText(const QString& text) override { percentTexts << text; }
  void SetPositionText(const QString& text) override { positionTexts << text; }
  void SetSpeedText(const QString& text) override { speed = text; }
  QString SpeedText() const override { return speed; }
  void ProcessMessages() override {
    pumps += 1;
    if (clock != nullptr) clock->now += msPerPump;
    if (onPump) onPump(pumps);
  }
  bool StopRequested() const override { return stop; }
  void ClearStopRequest() override { stop = false; }
  bool WindowClosing() const override { return closing; }
};

struct FormatRig {
  explicit FormatRig(int64_t length, int64_t lba = -1, int64_t sectorSize = 512, uint32_t driveSector = 512) {
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    machine.AddDrive(0, length, driveSector);
    auto& entry = session.DeviceTable[1];
    entry.DevicePath = QStringLiteral("\\\\.\\PhysicalDrive0");
    entry.DeviceNumber = 0;
    entry.IdentifyData.SectorSize = sectorSize;
    entry.IdentifyData.LBA = lba >= 0 ? lba : length / sectorSize;
    session.DeviceCount = 1;
    session.SelectedDevice = 1;
    session.DeviceChosen = true;
    session.DeviceHandle = machine.CreateFile(entry.DevicePath, platform::kGenericReadWrite, platform::kShareNone);
    view.clock = &clock;
  }

  platform::sim::SimDrive& drive() { return machine.drives.front(); }
  int64_t total() const {
    const auto& id = session.Selected().IdentifyData;
    return id.LBA * id.SectorSize;
  }
  // The format log without its time stamps; a line that had none is marked "(bare) ".
  QStringList Log() const {
    QStringList out;
    const QString stamp = bramlex::testing::LogHarness::Stamped(QString());
    for (const QString& line : log.view.format) {
      out << (line.startsWith(stamp) ? line.mid(stamp.size()) : QStringLiteral("(bare) ") + line);
    }
    return out;
  }

  platform::sim::SimMachine machine;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  discovery::Session session{machine, log.logs, errors};
  FakeClock clock;
  RecordingFormatView view;
};

}  // namespace bramlex::format::testing
