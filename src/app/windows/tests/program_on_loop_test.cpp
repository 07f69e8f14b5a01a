// The windowed program on a real block device: a loop device of the test's
// own, the only drive the Linux backend is allowed to list (needs root).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/windows/chooser_window.h"
#include "app/windows/main_window.h"
#include "app/windows/program.h"
#include "format/zero_fill.h"
#include "platform/linux/testing/loop_device.h"
#include "ui_script.h"

namespace bramlex::app {
namespace {

using format::kQuickWipeBytes;
using platform::linuxbackend::testing::AllBytes;
using platform::linuxbackend::testing::DrivesSetting;
using platform::linuxbackend::testing::LoopDevice;
using platform::linuxbackend::testing::LoopDevicesUnavailable;
using testing::UiScript;
using testing::VisibleWindow;

constexpr int64_t kImageBytes = 64 * 1024 * 1024;

// The program's settings and data in a folder of the test's own, the terms
// accepted before, and the real machine's backend (no simulated one), for the
// life of the object.
class OwnSettings {
 public:
  OwnSettings() {
    savedSim_ = qgetenv("BRAMLEX_SIM");
    qunsetenv("BRAMLEX_SIM");
    savedXdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
    savedState_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", data_.path().toLocal8Bit());
    savedKeys_ = qgetenv("BRAMLEX_KEY_DIR");
    qputenv("BRAMLEX_KEY_DIR", (data_.path() + QStringLiteral("/keys")).toLocal8Bit());
    QFile marker(data_.path() + QStringLiteral("/bramlex.4.40.agreement"));
    ok_ = marker.open(QIODevice::WriteOnly) && marker.write("1") == 1;
  }
  ~OwnSettings() {
    qputenv("XDG_DATA_HOME", savedXdg_);
    qputenv("XDG_STATE_HOME", savedState_);
    if (savedKeys_.isEmpty()) {
      qunsetenv("BRAMLEX_KEY_DIR");
    } else {
      qputenv("BRAMLEX_KEY_DIR", savedKeys_);
    }
    if (!savedSim_.isEmpty()) qputenv("BRAMLEX_SIM", savedSim_);
  }
  OwnSettings(const OwnSettings&) = delete;
  OwnSettings& operator=(const OwnSettings&) = delete;
  bool ok() const { return ok_; }

 private:
  QTemporaryDir data_;
  QByteArray savedSim_, savedXdg_, savedState_, savedKeys_;
  bool ok_ = false;
};

TEST(ProgramOnLoopDevice, AQuickFormatChosenInTheWindowsZeroesTheStartOfTheDiskOnly) {
  const std::string unavailable = LoopDevicesUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  LoopDevice loop(kImageBytes);
  ASSERT_TRUE(loop.ok());
  loop.Fill(0x5A);
  DrivesSetting drives({loop.path()});
  OwnSettings settings;
  ASSERT_TRUE(settings.ok());

  UiScript script;
  script.OnWindow("FmChoose", [](QWidget* w) {
    auto* c = dynamic_cast<TFmChoose*>(w);
    ASSERT_EQ(c->DriveList->topLevelItemCount(), 1);
    EXPECT_EQ(c->DriveList->topLevelItem(0)->text(4), QString::number(kImageBytes / 512));
    c->btContinue->click();
  });
  script.Step(
      "details",
      [] {
        return VisibleWindow("FmMain") &&
               !dynamic_cast<TFmMain*>(VisibleWindow("FmMain"))->Log_Details->Lines().isEmpty();
      },
      [] {
        auto* m = dynamic_cast<TFmMain*>(VisibleWindow("FmMain"));
        m->pages->setCurrentWidget(m->TabSheet1);
        m->cbQuickWipe->setChecked(true);
        m->btRunBenchmarks->click();  // returns when the run has ended
        EXPECT_TRUE(
            m->Log_BenchMark->Lines().join('\n').contains(QStringLiteral("Низкоуровневое форматирование завершено.")))
            << m->Log_BenchMark->Lines().join('\n').toStdString();
        EXPECT_EQ(m->pbCurrentTask->value(), 100);
        m->close();
      });
  script.OnWindow("TaskDialog", [](QWidget* w) { testing::Press(w, QMessageBox::Yes); });
  EXPECT_EQ(RunProgram({QStringLiteral("bramlex")}), 0);
  EXPECT_TRUE(script.Done()) << script.Pending().toStdString();

  // Quick mode: the first range and the disk's last mebibyte.
  const int64_t end = kImageBytes - format::kQuickEndBytes;
  EXPECT_TRUE(AllBytes(loop.Read(0, kQuickWipeBytes), 0));
  EXPECT_TRUE(AllBytes(loop.Read(kQuickWipeBytes, end - kQuickWipeBytes), 0x5A));
  EXPECT_TRUE(AllBytes(loop.Read(end, format::kQuickEndBytes), 0));
}

TEST(ProgramOnLoopDevice, ADiskArrivingWhileTheChooserIsOpenIsListedAndCanBeChosen) {
  const std::string unavailable = LoopDevicesUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  LoopDevice present(kImageBytes);
  LoopDevice later(0);  // an empty bay: its node is named in the list, no medium is in it yet
  ASSERT_TRUE(present.ok() && later.ok());
  DrivesSetting drives({present.path(), later.path()});
  OwnSettings settings;
  ASSERT_TRUE(settings.ok());
  constexpr int64_t kLaterBytes = 32 * 1024 * 1024;
  const QString laterSectors = QString::number(kLaterBytes / 512);
  const auto rowOfLater = [&](TFmChoose* c) {
    for (int r = 0; r < c->DriveList->topLevelItemCount(); ++r) {
      if (c->DriveList->topLevelItem(r)->text(4) == laterSectors) return r;
    }
    return -1;
  };

  UiScript script;
  script.OnWindow("FmChoose", [&](QWidget* w) {
    auto* c = dynamic_cast<TFmChoose*>(w);
    EXPECT_EQ(rowOfLater(c), -1);
    if (!later.Grow(kLaterBytes)) {
      ADD_FAILURE() << "the loop device did not grow";
      c->reject();
    }
  });
  // Looked for as the chooser's own timer would, a bounded number of times: a
  // disk never listed fails the test instead of holding its loop devices.
  int looks = 0;
  script.Step(
      "the disk attached, listed",
      [&] {
        auto* c = dynamic_cast<TFmChoose*>(VisibleWindow("FmChoose"));
        if (c == nullptr) return false;
        c->RefreshList();
        if (rowOfLater(c) >= 0) return true;
        if (++looks == 1000) {
          ADD_FAILURE() << "the disk was never listed";
          c->reject();
        }
        return false;
      },
      [&] {
        auto* c = dynamic_cast<TFmChoose*>(VisibleWindow("FmChoose"));
        c->DriveList->setCurrentItem(c->DriveList->topLevelItem(rowOfLater(c)));
        EXPECT_EQ(c->SelectedPath->text().section(QLatin1Char(' '), 0, 0), QStringLiteral("/dev/") + later.name());
        c->btContinue->click();
      });
  script.Step(
      "the attached disk, open",
      [] {
        return VisibleWindow("FmMain") &&
               !dynamic_cast<TFmMain*>(VisibleWindow("FmMain"))->Log_Details->Lines().isEmpty();
      },
      [&] {
        auto* m = dynamic_cast<TFmMain*>(VisibleWindow("FmMain"));
        EXPECT_EQ(m->StatusBar->Panel(2)->text(), QStringLiteral("/dev/") + later.name());
        m->close();
      });
  EXPECT_EQ(RunProgram({QStringLiteral("bramlex")}), 0);
  EXPECT_TRUE(script.Done()) << script.Pending().toStdString();
}

}  // namespace
}  // namespace bramlex::app
