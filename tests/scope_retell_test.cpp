// The story told anew for other limits a slice at a time: in History, the same entries as a
// whole telling however it is sliced and whatever comes in between; in the real window, the
// Tolerances dialog's quick changes told once, the event loop turning between the slices, the
// list and the jumps on the story shown until the new one is whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "core/recording/format.h"
#include "core/recording/story.h"
#include "scope/reading/history.h"
#include "scope/ring/mounting_panel.h"
#include "scope/scope_window.h"
#include "scope/story/events_panel.h"
#include "tests/scope_fixture.h"

namespace {

using Time = std::chrono::system_clock::time_point;

Time Ms(int64_t ms) {
  return Time(std::chrono::milliseconds(ms));
}

constexpr int64_t kStart = 1'800'000'000'000;

// Record `i` of a run polled every 10 ms: the signal level swinging about 1000 by 100, the air
// gap about 250 by 20, a flag on now and then.
recording::Record Reading(int64_t i) {
  recording::Record r;
  r.utc = Ms(kStart + 10 * i);
  r.elapsedMs = static_cast<uint64_t>(10 * i);
  r.degrees = std::fmod(static_cast<double>(i) * 3.6, 360.0);
  r.signalLevel = static_cast<uint32_t>(1000 + std::lround(100 * std::sin(i / 40.0)));
  r.airGap = 250 + 20 * std::cos(i / 70.0);
  r.status = i % 5000 < 30 ? 0x0100 : 0;
  return r;
}

// `records` of them with events among them: found at the start, lost and found again, and the
// clock set back part way through (a seam in the store).
recording::Recording Polled(int64_t records) {
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  const recording::Found encoder{"sim0", 115200, "A12345", "QRA03-1B18M"};
  file.events.push_back({Ms(kStart), std::nullopt, encoder});
  file.recordsBefore.push_back(0);
  for (int64_t i = 0; i < records; ++i) {
    if (i == records / 3) {
      file.events.push_back({Ms(kStart + 10 * i), std::nullopt, recording::Lost{"gone"}});
      file.recordsBefore.push_back(file.records.size());
      file.events.push_back({Ms(kStart + 10 * i + 5), std::nullopt, encoder});
      file.recordsBefore.push_back(file.records.size());
    }
    recording::Record r = Reading(i);
    if (i > records / 2) r.utc -= std::chrono::hours(1);  // the clock set back
    file.records.push_back(r);
  }
  return file;
}

const recording::Limits kOther{1050, std::pair(240.0, 265.0)};

// The entries a list shows: those not withdrawn (gathered into an entry before them).
size_t Listed(const std::vector<recording::StoryEvent>& entries) {
  return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) {
    return e.kind != recording::StoryKind::kWithdrawn;
  }));
}

// Told whole, at once, over `file` and `more` after it.
std::vector<recording::StoryEvent> Whole(const recording::Recording& file,
                                         const recording::Limits& limits,
                                         const std::vector<recording::Record>& more = {}) {
  scope::History history;
  history.Load(file);
  for (const recording::Record& r : more) history.Add(r);
  history.SetLimits(limits);
  return history.Story().Events();
}

// However it is sliced, and with records, events and another encoder coming in between the
// slices, the story told anew has the entries of one told whole; the one shown stays as it was
// until then.
TEST(RetellTest, ASliceAtATimeTellsWhatAWholeTellingTells) {
  const recording::Recording file = Polled(3000);
  for (const size_t slice : {size_t{1}, size_t{7}, size_t{1000}, size_t{2999}, size_t{1} << 40}) {
    SCOPED_TRACE(slice);
    scope::History history;
    history.Load(file);
    const std::vector<recording::StoryEvent> before = history.Story().Events();
    history.BeginLimits(kOther);
    ASSERT_EQ(history.LimitsTelling(), kOther);
    std::vector<recording::Record> more;
    int64_t next = 3000;
    int turns = 0;
    bool whole = false;
    while (!whole) {
      whole = history.TellOn(slice);
      if (whole) break;
      ++turns;
      // The story shown is the one before, and grows as before.
      EXPECT_EQ(history.Story().LimitsJudged(), recording::Limits{});
      if (more.empty()) {
        EXPECT_EQ(history.Story().Events(), before);
      }
      // Live, more comes meanwhile: a record, now and then an event.
      if (turns % 50 == 1) {
        more.push_back(Reading(next++));
        history.Add(more.back());
      }
    }
    EXPECT_FALSE(history.LimitsTelling());
    EXPECT_EQ(history.Story().LimitsJudged(), kOther);
    EXPECT_EQ(history.Story().Events(), Whole(file, kOther, more));
    if (slice < 3000) {
      EXPECT_GE(turns, static_cast<int>(3000 / slice));
    }
  }

  // Events and another encoder between slices, in the order they came.
  scope::History history;
  history.Load(file);
  scope::History whole;
  whole.Load(file);
  history.BeginLimits(kOther);
  ASSERT_FALSE(history.TellOn(100));
  const recording::Lost lost{"gone again"};
  const recording::Found other{"sim1", 115200, "B22222", "QRA03-1B18M"};
  for (scope::History* h : {&history, &whole}) {
    h->Add({Ms(kStart + 10 * 3000), std::nullopt, lost});
    h->Add({Ms(kStart + 10 * 3000 + 5), std::nullopt,
            recording::Another{other, recording::Another::Stage::kSeen}});
    h->Add(Reading(3001));
  }
  while (!history.TellOn(100)) {
  }
  whole.SetLimits(kOther);
  EXPECT_EQ(history.Story().Events(), whole.Story().Events());
}

// Limits asked again before a telling is whole: the last ones told; back to those shown, none.
TEST(RetellTest, TheLastLimitsAskedAreTold) {
  const recording::Recording file = Polled(2000);
  scope::History history;
  history.Load(file);
  const std::vector<recording::StoryEvent> before = history.Story().Events();
  history.BeginLimits({900, std::nullopt});
  ASSERT_FALSE(history.TellOn(500));
  EXPECT_GT(history.ShareTold(), 0.2);
  history.BeginLimits(kOther);  // afresh
  EXPECT_EQ(history.ShareTold(), 0);
  ASSERT_FALSE(history.TellOn(500));
  history.BeginLimits(kOther);  // the same: goes on
  EXPECT_GT(history.ShareTold(), 0.2);
  while (!history.TellOn(500)) {
  }
  EXPECT_EQ(history.Story().Events(), Whole(file, kOther));
  // Asked for, then the ones shown asked again: nothing to tell.
  history.BeginLimits({});
  history.BeginLimits(kOther);
  EXPECT_FALSE(history.LimitsTelling());
  EXPECT_TRUE(history.TellOn(1));
  EXPECT_EQ(history.Story().Events(), Whole(file, kOther));
}

class RetellWindowTest : public ScopeFolderTest {};

// The Tolerances dialog's spin box stepped several times in a row (an arrow held): the story is
// told anew once, a slice at each turn of the event loop, the list and ] on the story shown until
// the new one is whole; then the list is the new story's, the one a whole telling gives, records
// that came meanwhile in it.
TEST_F(RetellWindowTest, QuickChangesAreToldOnceASliceAtATurn) {
  const int64_t records = 3 * static_cast<int64_t>(scope::kRetellSlice) + 123;
  const recording::Recording file = Polled(records);
  scope::ScopeWindow window(60);
  window.resize(960, 720);
  window.ShowRecording(Path("run.jsonl"), file);
  window.show();
  window.Events().toggleViewAction()->trigger();
  ASSERT_FALSE(window.Retelling());
  scope::EventsPanel& panel = window.Events();
  const auto* count = panel.findChild<QLabel*>("count");
  ASSERT_NE(count, nullptr);
  const std::vector<recording::StoryEvent> before = window.Read().Story().Events();
  const int rowsBefore = panel.Model().rowCount();
  ASSERT_EQ(static_cast<size_t>(rowsBefore), before.size());

  QSignalSpy retold(&window, &scope::ScopeWindow::StoryRetold);
  scope::TolerancesDialog& dialog = *window.ShowTolerances();
  dialog.Signal().setValue(1040);
  dialog.SignalGiven().setChecked(true);
  dialog.AirGapMin().setValue(240);
  dialog.AirGapMax().setValue(265);
  dialog.AirGapGiven().setChecked(true);
  for (int step = 0; step < 10; ++step) dialog.Signal().stepUp();
  ASSERT_EQ(dialog.Signal().value(), 1050);
  // Taken at once where it costs nothing; the story not yet.
  EXPECT_EQ(window.Ring().Limits().minSignal, 1050u);
  EXPECT_TRUE(window.Retelling());
  EXPECT_EQ(window.Read().ShareTold(), 0);  // nothing told for each step
  EXPECT_EQ(window.Read().Story().Events(), before);
  EXPECT_EQ(panel.Model().rowCount(), rowsBefore);
  EXPECT_TRUE(count->text().endsWith("telling anew\u2026")) << count->text().toStdString();

  // Each turn of the event loop while it is told: the story shown, and what the list and ]
  // show, the one before; a record comes in once.
  int turnsTelling = 0;
  bool consistent = true;
  std::vector<recording::Record> more;
  QTimer turn;
  QObject::connect(&turn, &QTimer::timeout, [&] {
    if (!window.Retelling() || window.Read().ShareTold() == 0) return;
    ++turnsTelling;
    // The list's rows are entries of the story shown, judged as before.
    const recording::Story& shown = window.Read().Story();
    consistent &= shown.LimitsJudged() == recording::Limits{} &&
                  static_cast<size_t>(panel.Model().rowCount()) <= shown.Events().size() &&
                  (!more.empty() || shown.Events() == before);
    if (more.empty()) {
      // Kept as a recording of it keeps it.
      more.push_back(recording::AsWritten(Reading(records)));
      window.TakeRecord(more.back());
    }
  });
  turn.start(0);
  ASSERT_TRUE(retold.wait(120'000));  // a guard against a hang, not a figure
  turn.stop();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(retold.count(), 1);
  EXPECT_FALSE(window.Retelling());
  // A slice at a turn: the loop turned between them.
  EXPECT_GE(turnsTelling, 3);
  EXPECT_TRUE(consistent);
  ASSERT_EQ(more.size(), 1u);

  const std::vector<recording::StoryEvent> told = Whole(file, kOther, more);
  EXPECT_NE(told, before);
  EXPECT_EQ(window.Read().Story().Events(), told);
  EXPECT_EQ(static_cast<size_t>(panel.Model().rowCount()), Listed(told));
  EXPECT_FALSE(count->text().contains("telling")) << count->text().toStdString();
  // ] goes through the new story.
  window.ShowAll();
  ASSERT_TRUE(window.NextEvent());
  ASSERT_TRUE(panel.Selected().has_value());
  EXPECT_LT(*panel.Selected(), told.size());
}

// Limits set by the program (a window opened, the command line's) are told at once where the
// story is small, and a slice at a turn where it is not.
TEST_F(RetellWindowTest, LimitsSetAreToldAtOnceWhereTheStoryIsSmall) {
  scope::ScopeWindow small(60);
  const recording::Recording few = Polled(1000);
  small.ShowRecording(Path("few.jsonl"), few);
  small.SetLimits({kOther.minSignal, kOther.airGap});
  EXPECT_FALSE(small.Retelling());
  EXPECT_EQ(small.Read().Story().Events(), Whole(few, kOther));
  EXPECT_EQ(static_cast<size_t>(small.Events().Model().rowCount()),
            Listed(small.Read().Story().Events()));

  scope::ScopeWindow large(60);
  const recording::Recording many = Polled(2 * static_cast<int64_t>(scope::kRetellSlice) + 1);
  large.ShowRecording(Path("many.jsonl"), many);
  QSignalSpy retold(&large, &scope::ScopeWindow::StoryRetold);
  large.SetLimits({kOther.minSignal, kOther.airGap});
  EXPECT_TRUE(large.Retelling());
  EXPECT_EQ(large.Read().Story().LimitsJudged(), recording::Limits{});
  ASSERT_TRUE(retold.wait(120'000));
  EXPECT_EQ(large.Read().Story().Events(), Whole(many, kOther));
}

}  // namespace
