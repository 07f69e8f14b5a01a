// The format tab's speed graph on the simulated machine's drive 0 (40 MB):
// a full run with its read-back draws both phases over the whole disk, marks
// the sectors that could not be written, and a declined question leaves the
// graph of the run before.
#include "common/testing/qt_printers.h"
#include "platform/win_errors.h"
#include "program_fixture.h"

namespace bramlex::app::testing {
namespace {

using format::SpeedPhase;

// Which columns of the drawn graph, as a share of its width from the left, hold a pixel of `colour` (or near it).
std::vector<bool> ColumnsIn(QWidget* graph, const QColor& colour) {
  const QImage image = graph->grab().toImage();
  std::vector<bool> columns(static_cast<std::size_t>(image.width()), false);
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height() && !columns[static_cast<std::size_t>(x)]; ++y) {
      const QColor c = image.pixelColor(x, y);
      columns[static_cast<std::size_t>(x)] =
          std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) <
          60;
    }
  }
  return columns;
}

// The share of the columns in [from, to) of the width that hold the colour.
double Drawn(const std::vector<bool>& columns, double from, double to) {
  const auto first = static_cast<std::size_t>(from * static_cast<double>(columns.size()));
  const auto end = static_cast<std::size_t>(to * static_cast<double>(columns.size()));
  return static_cast<double>(std::count(columns.begin() + static_cast<std::ptrdiff_t>(first),
                                        columns.begin() + static_cast<std::ptrdiff_t>(end), true)) /
         static_cast<double>(std::max<std::size_t>(end - first, 1));
}

void StartFullRun(UiScript& script, int answer, std::function<void(TFmMain*)> afterRun) {
  ProgramTest::AfterStartup(script, [afterRun](TFmMain* m) {
    m->pages->setCurrentWidget(m->TabSheet1);
    m->cbQuickWipe->setChecked(false);
    m->cbVerify->setChecked(true);
    Click(m->btRunBenchmarks);  // returns when the run has ended
    afterRun(m);
  });
  script.OnWindow("TaskDialog", [answer](QWidget* w) { Press(w, static_cast<QMessageBox::StandardButton>(answer)); });
}

TEST_F(ProgramTest, TheSpeedGraphDrawsTheWritesAndTheReadBackOverTheDiskAndMarksFailedSectors) {
  AcceptedBefore();
  machine_->drives.front().writeFaults = {platform::sim::WriteFault{19'999'744, 20'000'256, platform::ERROR_CRC}};
  UiScript script;
  ChooseWithKeyboard(script, 0);
  StartFullRun(script, QMessageBox::Yes, [](TFmMain* m) {
    const SpeedGraphView* graph = m->SpeedGraph;
    const auto& writes = graph->Points(SpeedPhase::Write);
    const auto& reads = graph->Points(SpeedPhase::ReadBack);
    EXPECT_FALSE(writes.empty());
    EXPECT_FALSE(reads.empty());
    if (!writes.empty() && !reads.empty()) {
      EXPECT_EQ(writes.back().position, 40'000'000);
      EXPECT_EQ(reads.back().position, 40'000'000);
    }
    EXPECT_LE(writes.size(), static_cast<std::size_t>(format::kSpeedPoints));
    EXPECT_EQ(graph->Failed(), (std::vector<format::ByteRange>{{19'999'744, 20'000'256}}));
    // Drawn as lines over the whole disk, though each block of this small disk spans many stretches.
    m->SpeedGraph->resize(400, m->SpeedGraph->height());
    // (The read-back's line lies over the writes' where their speeds agree; it begins at the end of its first
    // block, a fifth of this disk.)
    const std::vector<bool> written = ColumnsIn(m->SpeedGraph, kGraphWriteColour);
    std::vector<bool> either = ColumnsIn(m->SpeedGraph, kGraphReadBackColour);
    const double readBack = Drawn(either, 0.25, 0.95);
    for (std::size_t x = 0; x < either.size(); ++x) either[x] = either[x] || written[x];
    EXPECT_GT(Drawn(either, 0.05, 0.95), 0.8);
    EXPECT_GT(Drawn(written, 0.05, 0.95), 0.1);
    EXPECT_GT(readBack, 0.1);
    EXPECT_GT(Drawn(ColumnsIn(m->SpeedGraph, kGraphFailedColour), 0.49, 0.51), 0.0);
    m->close();
  });
  EXPECT_EQ(Run(script), 0);
}

// A quick run writes the disk's first 10,240,000 bytes and its last 1,048,576: no line over the middle.
TEST_F(ProgramTest, AQuickRunsGraphLeavesTheMiddleOfTheDiskEmpty) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  ProgramTest::AfterStartup(script, [](TFmMain* m) {
    m->pages->setCurrentWidget(m->TabSheet1);
    m->cbQuickWipe->setChecked(true);
    m->cbVerify->setChecked(false);
    Click(m->btRunBenchmarks);
    m->SpeedGraph->resize(400, m->SpeedGraph->height());
    const std::vector<bool> writes = ColumnsIn(m->SpeedGraph, kGraphWriteColour);
    // The points' speeds come from the real clock: most of the first range is drawn, how much depends on the machine.
    EXPECT_GT(Drawn(writes, 0.03, 0.24), 0.5);
    EXPECT_EQ(Drawn(writes, 0.3, 0.95), 0.0);
    m->close();
  });
  script.OnWindow("TaskDialog", [](QWidget* w) { Press(w, QMessageBox::Yes); });
  EXPECT_EQ(Run(script), 0);
}

TEST_F(ProgramTest, ADeclinedQuestionLeavesTheGraphOfTheRunBefore) {
  AcceptedBefore();
  UiScript script;
  ChooseWithKeyboard(script, 0);
  std::size_t pointsBefore = 0;
  StartFullRun(script, QMessageBox::Yes, [&pointsBefore](TFmMain* m) {
    pointsBefore = m->SpeedGraph->Points(SpeedPhase::Write).size();
    EXPECT_GT(pointsBefore, 0U);
    Click(m->btRunBenchmarks);  // asked again; answered Cancel below
    EXPECT_EQ(m->SpeedGraph->Points(SpeedPhase::Write).size(), pointsBefore);
    m->close();
  });
  script.OnWindow("TaskDialog", [](QWidget* w) { Press(w, QMessageBox::Cancel); });
  EXPECT_EQ(Run(script), 0);
}

}  // namespace
}  // namespace bramlex::app::testing
