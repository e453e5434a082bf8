// The scope's events panel offscreen, in the real window: the story of a recording whose events
// are known listed (kinds, order, durations), filtered by kind, jumped through with ] and [,
// a row centred with Enter or a click, a time typed in Go to time, the panel remembered, a live
// run's list growing, and a marker hovered reading its event.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/format.h"
#include "core/recording/story.h"
#include "scope/scope_window.h"
#include "scope/settings.h"
#include "scope/story/events_panel.h"
#include "scope/time/charts.h"
#include "scope/time/cursor.h"
#include "scope/time/statistics_panel.h"
#include "system/qt_comm.h"
#include "tests/local_zone.h"
#include "tests/scope_fixture.h"

namespace {

using namespace std::chrono_literals;
using recording::StoryKind;
using scope::EventsPanel;
using scope::ScopeWindow;
using scope::TimeSpan;

constexpr int kWaitMs = 10000;                 // a guard against a hang, not a figure
constexpr int64_t kStart = 1'800'000'000'000;  // 2027-01-15 08:00:00 UTC, 09:00:00 in Berlin

std::chrono::system_clock::time_point Ms(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// Record `i`, ten a second from kStart.
recording::Record RecordAt(int i, uint16_t status = 0, uint16_t signal = 1000, double gap = 250) {
  recording::Record r;
  r.utc = Ms(kStart + 100 * i);
  r.elapsedMs = static_cast<uint64_t>(100 * i);
  r.degrees = i % 360;
  r.speed = 65536;
  r.temperature = 30;
  r.status = status;
  r.signalLevel = signal;
  r.airGap = gap;
  return r;
}

recording::Event EventAt(int i, decltype(recording::Event::what) what) {
  return {Ms(kStart + 100 * i), static_cast<uint64_t>(100 * i), std::move(what)};
}

const recording::Found kFound{"sim0", 115200, "A12345", "QRA"};
const std::string kLostWhat = "no whole reply to \"s\" within 200 ms";

// Two minutes whose story is known: found; Warning on for 3 s; the signal level under 500 for
// 1.5 s; a zero of 500 ms; lost for 5 s; the air gap over 350 µm for 1 s; the clock set back;
// a gap of 2 s; Error on from 100 s to the end.
recording::Recording KnownRecording() {
  using Stage = recording::Operation::Stage;
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  const auto event = [&](int i, decltype(recording::Event::what) what) {
    file.events.push_back(EventAt(i, std::move(what)));
    file.recordsBefore.push_back(file.records.size());
  };
  for (int i = 0; i < 1200; ++i) {
    if (i == 0 || i == 450) event(i, kFound);
    if (i == 300) event(i, recording::Operation{"zero", Stage::kStarted, ""});
    if (i == 305) event(i, recording::Operation{"zero", Stage::kFinished, "done"});
    if (i == 400) event(i, recording::Lost{kLostWhat});
    if (i == 700) event(i, recording::ClockStep{0, -3'600'000});
    if (i == 800) event(i, recording::Gap{Ms(kStart + 80'000), Ms(kStart + 82'000)});
    if ((i >= 400 && i < 450) || (i >= 800 && i < 820)) continue;
    const uint16_t status = (i >= 100 && i < 130 ? 0x0100 : 0) | (i >= 1000 ? 0x0200 : 0);
    file.records.push_back(
        RecordAt(i, status, i >= 200 && i < 215 ? 400 : 1000, i >= 550 && i < 560 ? 400 : 250));
  }
  return file;
}

// The list as it reads: a row each, "time|kind|lasted|text".
std::vector<std::string> Rows(EventsPanel& panel) {
  std::vector<std::string> rows;
  const scope::StoryModel& model = panel.Model();
  for (int row = 0; row < model.rowCount(); ++row) {
    QStringList cells;
    for (int column : {scope::StoryModel::kTime, scope::StoryModel::kKind,
                       scope::StoryModel::kDuration, scope::StoryModel::kText})
      cells << model.data(model.index(row, column)).toString();
    rows.push_back(cells.join('|').toStdString());
  }
  return rows;
}

// Runs a test's part in a locale, the C library's and Qt's, and back.
class InLocale {
 public:
  explicit InLocale(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
    QLocale::setDefault(QLocale(QString(name).section('.', 0, 0)));
  }
  ~InLocale() {
    std::setlocale(LC_ALL, before_.c_str());
    QLocale::setDefault(QLocale::c());
  }
  bool ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_ = false;
};

class EventsTest : public ScopeFolderTest {
 protected:
  void SetUp() override {
    ScopeFolderTest::SetUp();
    // Local times in a zone of their own, away from UTC.
    if (const char* tz = std::getenv("TZ")) tz_ = tz;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    ScopeFolderTest::TearDown();
    if (before_) {
      platform::SetCommBackend(before_);
      platform::SystemComm().SetListSystemPorts(true);
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    if (tz_)
      ::setenv("TZ", tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  // A window in front showing the known recording, judged against a signal level of 500 and an
  // air gap of 150 to 350 µm.
  void ShowKnown(ScopeWindow& window) {
    window.SetLimits({500, std::pair(150.0, 350.0)});
    window.ShowRecording(Path("known.jsonl"), KnownRecording());
    Front(window);
  }

  static void Front(ScopeWindow& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  static QAction* ActionOf(ScopeWindow& window, const QString& text) {
    for (QAction* a : window.findChildren<QAction*>())
      if (a->text().remove('&') == text) return a;
    return nullptr;
  }

  // `window` reading live where no port is listed: searching again and again, finding nothing.
  void LiveWithoutPorts(ScopeWindow& window) {
    ::setenv("XDG_RUNTIME_DIR", qPrintable(folder_.path()), 1);
    platform::SystemComm().SetListSystemPorts(false);
    before_ = platform::SetCommBackend(&platform::SystemComm());
    window.ReadLive({});
  }

  platform::CommBackend* before_ = nullptr;
  std::optional<std::string> tz_;
};

// Every entry of the recording in its order, with its local time, kind, text and duration; the
// times and durations in the locale's numbers, the rest the same in any.
TEST_F(EventsTest, ListsEveryEntryWithItsTimeKindTextAndDuration) {
  ScopeWindow window(60);
  ShowKnown(window);
  EventsPanel& panel = window.Events();
  const std::string found = "found sim0 at 115200 baud, A12345";
  struct Row {
    const char* time;  // after "2027-01-15 09:0"
    const char* kind;
    const char* lasted;  // in C; in German with a decimal comma
    std::string text;
  };
  const std::vector<Row> expected = {
      {"0:00.000", "found", "", found},
      {"0:10.000", "flag on", "3.0 s", "Warning on"},
      {"0:13.000", "flag off", "", "Warning off"},
      {"0:20.000", "limit broken", "1.5 s", "signal level below 500"},
      {"0:21.500", "limit kept", "", "signal level 500 or above again"},
      {"0:30.000", "operation", "500 ms", "zero started"},
      {"0:30.500", "operation finished", "", "zero: done"},
      {"0:40.000", "lost", "5.0 s", "lost: " + kLostWhat},
      {"0:45.000", "found", "", found},
      {"0:55.000", "limit broken", "1.0 s", "air gap above 350 \u00B5m"},
      {"0:56.000", "limit kept", "", "air gap within 150\u2013350 \u00B5m again"},
      {"1:10.000", "clock step", "", "clock set back by 3600.0 s"},
      {"1:20.000", "gap", "2.0 s", "no records"},
      {"1:40.000", "flag on", "not ended", "Error on"},
  };
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    const InLocale in(locale);
    ASSERT_TRUE(in.ok());
    const bool german = std::string(locale) != "C";
    std::vector<std::string> rows;
    for (const Row& r : expected) {
      std::string time = std::string("2027-01-15 09:0") + r.time + " UTC+01:00";
      std::string lasted = r.lasted;
      if (german) {
        time[19] = ',';
        if (lasted.size() > 2 && lasted[1] == '.') lasted[1] = ',';
      }
      rows.push_back(time + "|" + r.kind + "|" + lasted + "|" + r.text);
    }
    EXPECT_EQ(Rows(panel), rows);
  }
  // The list's own view over the model; its rows laid out without asking each one.
  EXPECT_EQ(panel.List().model(), &panel.Model());
  EXPECT_TRUE(panel.List().uniformRowHeights());
  EXPECT_EQ(panel.Model().headerData(scope::StoryModel::kDuration, Qt::Horizontal), "Lasted");
  const auto* count = panel.findChild<QLabel*>("count");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->text(), "14 events");
  EXPECT_EQ(count->textFormat(), Qt::PlainText);

  // The limits changed: the story told anew, and the list with it.
  window.SetLimits({});
  EXPECT_EQ(Rows(panel).size(), expected.size() - 4);
}

// The kinds shown, chosen in the panel's menu: the rows of those kinds alone, the one selected
// staying selected; all of them again.
TEST_F(EventsTest, FiltersByKind) {
  ScopeWindow window(60);
  ShowKnown(window);
  EventsPanel& panel = window.Events();
  ASSERT_EQ(panel.Model().rowCount(), 14);
  panel.Select(7);  // the loss
  EXPECT_EQ(panel.Selected(), 7u);
  const auto kinds = panel.KindActions();
  for (StoryKind kind : {StoryKind::kFlagOn, StoryKind::kFlagOff, StoryKind::kLimitBroken,
                         StoryKind::kLimitKept, StoryKind::kClock, StoryKind::kGap})
    kinds[static_cast<size_t>(kind)]->trigger();
  EXPECT_FALSE(kinds[static_cast<size_t>(StoryKind::kFlagOn)]->isChecked());
  std::vector<std::string> shown;
  for (int row = 0; row < panel.Model().rowCount(); ++row)
    shown.push_back(panel.Model()
                        .data(panel.Model().index(row, scope::StoryModel::kKind))
                        .toString()
                        .toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{"found", "operation", "operation finished", "lost",
                                             "found"}));
  EXPECT_EQ(panel.Selected(), 7u);
  EXPECT_EQ(panel.Model().EntryOf(3), 7u);
  const auto* button = panel.findChild<QToolButton*>("kinds");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->text(), "Kinds: 5 of 11");

  // Every kind again, from the menu.
  ASSERT_TRUE(button->menu());
  button->menu()->actions().front()->trigger();
  EXPECT_EQ(panel.Model().rowCount(), 14);
  EXPECT_TRUE(kinds[static_cast<size_t>(StoryKind::kFlagOn)]->isChecked());
  EXPECT_EQ(panel.Selected(), 7u);
}

// ] from the start lands the view on each entry in turn, zoomed so that it and its neighbourhood
// fill the view, and selects it in the list; [ goes back through them; past the last, the view
// stays and the status line says so. Of the kinds listed alone.
TEST_F(EventsTest, JumpsToEachEntryInTurn) {
  ScopeWindow window(60);
  ShowKnown(window);
  const std::vector<recording::StoryEvent>& entries = window.Read().Story().Events();
  ASSERT_EQ(entries.size(), 14u);
  // At the start, ten seconds long: the found event is in its middle's past.
  window.Chart().SetView(
      {static_cast<double>(kStart) - 5'000, static_cast<double>(kStart) + 5'000});
  const TimeSpan bounds{static_cast<double>(kStart), static_cast<double>(kStart) + 119'901};
  const auto landed = [&](size_t entry) {
    SCOPED_TRACE(entry);
    const TimeSpan view = window.Chart().View();
    const recording::StoryEvent& e = entries[entry];
    const double end = e.endMs ? static_cast<double>(*e.endMs) : bounds.toMs;
    const auto at = static_cast<double>(e.atMs);
    EXPECT_LE(view.fromMs, at);
    EXPECT_GE(view.toMs, scope::Lasts(e) ? end : at);
    EXPECT_DOUBLE_EQ(view.Length(),
                     std::max(scope::kLeastJumpMs, 1.5 * ((scope::Lasts(e) ? end : at) - at)));
    // About its middle, where the recording's ends leave room.
    EXPECT_EQ(view, scope::Within(scope::EntryView(e, bounds.toMs), bounds));
    EXPECT_EQ(window.Events().Selected(), entry);
    EXPECT_FALSE(window.Following());
  };
  for (size_t entry = 1; entry < entries.size(); ++entry) {
    QTest::keyClick(&window, Qt::Key_BracketRight);
    landed(entry);
  }
  const TimeSpan last = window.Chart().View();
  QTest::keyClick(&window, Qt::Key_BracketRight);
  EXPECT_EQ(window.Chart().View(), last);
  EXPECT_EQ(window.statusBar()->currentMessage(), "No later event of the kinds listed");
  for (size_t entry = entries.size() - 1; entry-- > 0;) {
    QTest::keyClick(&window, Qt::Key_BracketLeft);
    landed(entry);
  }
  EXPECT_FALSE(window.PreviousEvent());

  // Losses alone, from the view's middle, and the menu's items.
  window.Events().SetKinds(recording::StoryMask(StoryKind::kLost));
  window.ShowAll();  // its middle at 60 s: the loss before it
  QAction* next = ActionOf(window, "Next event");
  QAction* previous = ActionOf(window, "Previous event");
  ASSERT_TRUE(next && previous);
  EXPECT_EQ(next->shortcut(), QKeySequence(Qt::Key_BracketRight));
  EXPECT_EQ(previous->shortcut(), QKeySequence(Qt::Key_BracketLeft));
  next->trigger();
  EXPECT_EQ(window.Events().Selected(), std::nullopt);
  previous->trigger();
  landed(7);
  next->trigger();
  landed(7);
}

// Enter on a row, or a click, centres the view on its entry at the length shown, paused.
TEST_F(EventsTest, EnterOrAClickCentresTheViewOnARow) {
  ScopeWindow window(60);
  ShowKnown(window);
  QAction* shown = window.Events().toggleViewAction();
  shown->trigger();
  ASSERT_TRUE(window.Events().isVisible());
  QTreeView& list = window.Events().List();
  window.Chart().SetView({static_cast<double>(kStart), static_cast<double>(kStart) + 20'000});
  const auto middle = [&] {
    const TimeSpan view = window.Chart().View();
    EXPECT_DOUBLE_EQ(view.Length(), 20'000);
    return (view.fromMs + view.toMs) / 2;
  };

  list.setFocus();
  list.setCurrentIndex(window.Events().Model().index(7, 0));
  QTest::keyClick(&list, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(middle(), static_cast<double>(kStart) + 40'000);
  EXPECT_FALSE(window.Following());

  const QModelIndex row = window.Events().Model().index(9, scope::StoryModel::kKind);
  list.scrollTo(row);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(row).center());
  EXPECT_DOUBLE_EQ(middle(), static_cast<double>(kStart) + 55'000);
  EXPECT_EQ(window.Events().Selected(), 9u);
  // ] with the list in focus: the next one, not a search in the list.
  ASSERT_TRUE(list.hasFocus());
  QTest::keyClick(&list, Qt::Key_BracketRight);
  EXPECT_EQ(window.Events().Selected(), 10u);
  EXPECT_DOUBLE_EQ(window.Chart().View().fromMs, static_cast<double>(kStart) + 51'000);
}

// Go to time takes what a person types, local or UTC, resolved within the recording (which runs
// past midnight here), and centres the view there, paused; a text that is not a time, or one
// outside the recording, is said in the dialog as plain text and the view stays. The same in C
// and in German.
TEST_F(EventsTest, GoesToATimeTyped) {
  // 2026-12-11 23:00 to 2026-12-12 04:00 in Berlin, a record a second.
  const int64_t from = QDateTime(QDate(2026, 12, 11), QTime(23, 0)).toMSecsSinceEpoch();
  recording::Recording file;
  file.format = recording::FileFormat::kCsv;
  for (int64_t s = 0; s <= 5 * 3600; ++s) {
    recording::Record r = RecordAt(0);
    r.utc = Ms(from + 1000 * s);
    r.elapsedMs = static_cast<uint64_t>(1000 * s);
    file.records.push_back(r);
  }
  ScopeWindow window(60);
  window.ShowRecording(Path("night.csv"), file);
  Front(window);
  QAction* go = ActionOf(window, "Go to time…");
  ASSERT_TRUE(go);
  EXPECT_EQ(go->shortcut(), QKeySequence("Ctrl+G"));
  const auto local = [](int day, int h, int m, int s, int ms = 0) {
    return static_cast<double>(
        QDateTime(QDate(2026, 12, day), QTime(h, m, s, ms)).toMSecsSinceEpoch());
  };
  struct Case {
    const char* typed;
    std::optional<double> at;  // none: refused
    const char* said;          // what the dialog says, at its start
  };
  const std::vector<Case> cases = {
      {"03:12", local(12, 3, 12, 0), ""},
      {"23:30:15.250", local(11, 23, 30, 15, 250), ""},
      {"00:10", local(12, 0, 10, 0), ""},  // after midnight: the next day
      {"  2026-12-12 00:05  ", local(12, 0, 5, 0), ""},
      {"2026-12-12 03:12:05", local(12, 3, 12, 5), ""},
      {"2026-12-12T01:00:00Z", local(12, 2, 0, 0), ""},
      {"25:00", std::nullopt, "\u201C25:00\u201D is not a time: type a time such as 03:12"},
      {"<b>03:12</b>", std::nullopt, "\u201C<b>03:12</b>\u201D is not a time"},
      {"2026-12-13 03:12", std::nullopt,
       "2026-12-13 03:12:00{.}000 UTC+01:00 is outside the time read, 2026-12-11 23:00:00"},
  };
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    const InLocale in(locale);
    ASSERT_TRUE(in.ok());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      // The dialog before gone, and the window active again, as a window manager makes it (the
      // offscreen platform has none).
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      Front(window);
      window.Chart().SetView({local(12, 1, 0, 0), local(12, 1, 1, 0)});  // a minute
      const TimeSpan before = window.Chart().View();
      QTest::keyClick(&window, Qt::Key_G, Qt::ControlModifier);
      scope::GoToTime* dialog = window.findChild<scope::GoToTime*>();
      ASSERT_TRUE(dialog);
      ASSERT_TRUE(dialog->isVisible());
      EXPECT_FALSE(dialog->isModal());
      dialog->Field().setText(c.typed);
      QTest::keyClick(&dialog->Field(), Qt::Key_Return);
      const TimeSpan view = window.Chart().View();
      if (c.at) {
        EXPECT_DOUBLE_EQ((view.fromMs + view.toMs) / 2, *c.at);
        EXPECT_DOUBLE_EQ(view.Length(), 60'000);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(window.Following());
        continue;
      }
      EXPECT_EQ(view, before);
      EXPECT_TRUE(dialog->isVisible());
      const QString said = QString::fromUtf8(c.said).replace("{.}", QLocale().decimalPoint());
      EXPECT_TRUE(dialog->Said().startsWith(said)) << dialog->Said().toStdString();
      for (const QLabel* label : dialog->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
      dialog->close();
    }
  }
}

// Go to time by the records' own times: on two runs added to one file with the clock set back
// 20 minutes between them (09:10 to 09:20, then 09:00 to 09:10), where the axis placed those
// stamped then; and on the night the clock goes back, the time offered (the view's middle) goes
// back to the same instant in either pass of the hour that comes twice.
TEST_F(EventsTest, GoesToTheTimeItsRecordsWereStamped) {
  const auto utc = [](const char* text) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   recording::ParseIsoUtc(text)->time_since_epoch())
                                   .count());
  };
  const auto runs = [](const std::vector<std::pair<double, int>>& firsts) {
    recording::Recording file;
    file.format = recording::FileFormat::kCsv;
    for (const auto& [first, count] : firsts)
      for (int k = 0; k < count; ++k) {
        recording::Record r = RecordAt(0);
        r.utc = Ms(static_cast<int64_t>(first) + 10'000 * k);
        r.elapsedMs = static_cast<uint64_t>(10'000 * k);
        file.records.push_back(r);
      }
    return file;
  };
  const auto go = [](ScopeWindow& window, const QString& typed) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Front(window);
    QTest::keyClick(&window, Qt::Key_G, Qt::ControlModifier);
    scope::GoToTime* dialog = window.findChild<scope::GoToTime*>();
    EXPECT_TRUE(dialog);
    if (!dialog) return QString("no dialog");
    const QString offered = dialog->Field().text();
    if (!typed.isEmpty()) dialog->Field().setText(typed);
    QTest::keyClick(&dialog->Field(), Qt::Key_Return);
    const QString said = dialog->isVisible() ? dialog->Said() : QString();
    dialog->close();
    return said.isEmpty() ? offered : said;
  };
  const auto middle = [](ScopeWindow& window) {
    return (window.Chart().View().fromMs + window.Chart().View().toMs) / 2;
  };
  {
    ScopeWindow window(60);
    window.ShowRecording(Path("back.csv"), runs({std::pair(utc("2027-01-15T08:10:00.000Z"), 61),
                                                 std::pair(utc("2027-01-15T08:00:00.000Z"), 61)}));
    window.Chart().SetView({utc("2027-01-15T08:00:00.000Z"), utc("2027-01-15T08:01:00.000Z")});
    go(window, "09:05");
    EXPECT_DOUBLE_EQ(middle(window), utc("2027-01-15T08:25:00.000Z"));
    go(window, "09:15");
    EXPECT_DOUBLE_EQ(middle(window), utc("2027-01-15T08:15:00.000Z"));
    // Offered as stamped: the view's middle is where 09:15 was, then where 09:05 was.
    EXPECT_EQ(go(window, ""), "2027-01-15 09:15:00");
    go(window, "09:05:30");
    EXPECT_EQ(go(window, ""), "2027-01-15 09:05:30");
    EXPECT_DOUBLE_EQ(middle(window), utc("2027-01-15T08:25:30.000Z"));
    EXPECT_TRUE(go(window, "09:30")
                    .startsWith("2027-01-15 09:30:00.000 UTC+01:00 is outside the "
                                "time read, 2027-01-15 09:00:00\u201309:20:00"));
  }
  {
    // 01:30 CEST to 03:30 CET.
    ScopeWindow window(60);
    window.ShowRecording(Path("night.csv"),
                         runs({std::pair(utc("2027-10-30T23:30:00.000Z"), 1081)}));
    window.Chart().SetView({utc("2027-10-30T23:30:00.000Z"), utc("2027-10-30T23:31:00.000Z")});
    go(window, "02:30");  // the first pass
    EXPECT_DOUBLE_EQ(middle(window), utc("2027-10-31T00:30:00.000Z"));
    EXPECT_EQ(go(window, ""), "2027-10-31 02:30:00");
    EXPECT_DOUBLE_EQ(middle(window), utc("2027-10-31T00:30:00.000Z"));
    go(window, "01:20Z");  // the second pass
    EXPECT_DOUBLE_EQ(middle(window), utc("2027-10-31T01:20:00.000Z"));
    EXPECT_EQ(go(window, ""), "2027-10-31T01:20:00Z");
    EXPECT_DOUBLE_EQ(middle(window), utc("2027-10-31T01:20:00.000Z"));
  }
}

// The night the clock goes back, in two zones: a flag on at the same local time in each pass
// of the hour that comes twice; the events list and the cursor's readout give each its own
// instant, in local time with its offset from UTC.
TEST_F(EventsTest, TimesInEachPassOfTheRepeatedHourAreTheirOwn) {
  struct Case {
    const char* zone;
    int64_t firstPass;  // its start, UTC; the second pass an hour on
    const char* first;  // the flag's time in each pass, as shown
    const char* second;
  };
  const Case cases[] = {
      {"Europe/Berlin", 1'824'940'800'000, "2027-10-31 02:30:00.000 UTC+02:00",
       "2027-10-31 02:30:00.000 UTC+01:00"},
      {"America/New_York", 1'825'563'600'000, "2027-11-07 01:30:00.000 UTC-04:00",
       "2027-11-07 01:30:00.000 UTC-05:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const LocalZone zone(c.zone);
    // A record a minute from half an hour before the first pass to its end's hour after; the
    // Warning flag on for a minute half an hour into each pass.
    recording::Recording file;
    file.format = recording::FileFormat::kCsv;
    for (int64_t m = -30; m <= 150; ++m) {
      recording::Record r = RecordAt(0, m == 30 || m == 90 ? 0x0100 : 0);
      r.utc = Ms(c.firstPass + 60'000 * m);
      r.elapsedMs = static_cast<uint64_t>(60'000 * (m + 30));
      file.records.push_back(r);
    }
    ScopeWindow window(60);
    window.ShowRecording(Path("night.csv"), file);
    std::vector<std::string> on;
    for (const std::string& row : Rows(window.Events()))
      if (row.find("|flag on|") != std::string::npos) on.push_back(row.substr(0, row.find('|')));
    EXPECT_EQ(on, (std::vector<std::string>{c.first, c.second}));
    for (const auto& [at, shown] : {std::pair(c.firstPass + 30 * 60'000 + 500, c.first),
                                    std::pair(c.firstPass + 90 * 60'000 + 500, c.second)}) {
      const QStringList readout =
          scope::CursorLines(window.Read(), static_cast<double>(at), QLocale::c());
      ASSERT_FALSE(readout.isEmpty());
      EXPECT_EQ(readout.front().toStdString(), std::string(shown).replace(20, 3, "500"));
      EXPECT_TRUE(readout.contains("Flags: Warning")) << readout.join(" | ").toStdString();
    }
    window.close();
  }
}

// Shown or hidden from the View menu, the panel is so in the next window; hidden at first.
TEST_F(EventsTest, RemembersThePanelShownBetweenWindows) {
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show);
    {
      ScopeWindow window(60);
      Front(window);
      EXPECT_EQ(window.Events().isVisible(), !show);
      QAction* action = ActionOf(window, "Events");
      ASSERT_TRUE(action);
      EXPECT_TRUE(action->isCheckable());
      action->trigger();
      EXPECT_EQ(window.Events().isVisible(), show);
      window.close();
    }
    EXPECT_EQ(scope::settings::EventsShown(), show);
    ScopeWindow next(60);
    Front(next);
    EXPECT_EQ(next.Events().isVisible(), show);
    next.close();
  }
}

// Live, the list grows as entries come, the row selected and the scroll staying where they
// were, and an entry's duration shown once it ends.
TEST_F(EventsTest, ALiveRunsListGrows) {
  ScopeWindow window(60);
  LiveWithoutPorts(window);
  Front(window);
  window.Events().toggleViewAction()->trigger();
  EventsPanel& panel = window.Events();
  QTreeView& list = panel.List();
  const auto rows = [&](int n) {
    return QTest::qWaitFor([&] { return panel.Model().rowCount() == n; }, kWaitMs);
  };
  int i = 0;
  window.TakeEvent(EventAt(i, kFound));
  // A flag on and off every other record: two rows a time.
  const auto toggling = [&](int records) {
    for (int n = 0; n < records; ++n, ++i) window.TakeRecord(RecordAt(i, i % 2 ? 0x0100 : 0));
  };
  toggling(100);
  ASSERT_TRUE(rows(100));
  EXPECT_EQ(Rows(panel)[1], "2027-01-15 09:00:00.100 UTC+01:00|flag on|100 ms|Warning on");
  list.scrollTo(panel.Model().index(40, 0), QAbstractItemView::PositionAtTop);
  panel.Select(45);
  const int scrolled = list.verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);

  window.TakeEvent(EventAt(i, recording::Lost{kLostWhat}));
  ASSERT_TRUE(rows(101));
  EXPECT_EQ(Rows(panel).back(),
            "2027-01-15 09:00:10.000 UTC+01:00|lost|not ended|lost: " + kLostWhat);
  i += 50;
  window.TakeEvent(EventAt(i, kFound));
  toggling(300);
  ASSERT_TRUE(rows(102 + 299));
  EXPECT_EQ(Rows(panel)[100], "2027-01-15 09:00:10.000 UTC+01:00|lost|5.0 s|lost: " + kLostWhat);
  EXPECT_EQ(panel.Selected(), 45u);
  EXPECT_EQ(list.verticalScrollBar()->value(), scrolled);
  EXPECT_TRUE(window.Following());
}

// A recording of a shaft turning 10° a record (a turn in 3.6 s), the signal level below 500 in
// [4.0, 4.5), [6.0, 6.5) and [8.0, 8.5) s; lost at 10 s, another encoder seen on sim1 at 11 s and
// gone at 13 s, the encoder found again at 14 s and read from 14.5 s.
recording::Recording TurningRecording() {
  using Stage = recording::Another::Stage;
  const recording::Found other{"sim1", 115200, "B22222", "QRA03-1B16M-CC14"};
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  const auto event = [&](int i, decltype(recording::Event::what) what) {
    file.events.push_back(EventAt(i, std::move(what)));
    file.recordsBefore.push_back(file.records.size());
  };
  for (int i = 0; i < 160; ++i) {
    if (i == 0 || i == 140) event(i, kFound);
    if (i == 100) event(i, recording::Lost{kLostWhat});
    if (i == 110) event(i, recording::Another{other, Stage::kSeen});
    if (i == 130) event(i, recording::Another{other, Stage::kLeft});
    if (i >= 100 && i < 145) continue;
    const bool below = (i >= 40 && i < 45) || (i >= 60 && i < 65) || (i >= 80 && i < 85);
    recording::Record r = RecordAt(i, 0, below ? 400 : 1000);
    r.degrees = (i * 10) % 360;
    file.records.push_back(r);
  }
  return file;
}

// Another encoder met while searching is listed in a colour of its own, not the green of the
// encoder found, lasting while it was seen; a limit broken once a turn is one row saying how
// often and how long, the kept rows between taken out.
TEST_F(EventsTest, AnotherEncoderInItsOwnColourAndBreaksATurnApartInOneRow) {
  ScopeWindow window(60);
  window.SetLimits({500, std::nullopt});
  window.ShowRecording(Path("turning.jsonl"), TurningRecording());
  Front(window);
  EventsPanel& panel = window.Events();
  const std::string found = "found sim0 at 115200 baud, A12345";
  EXPECT_EQ(Rows(panel),
            (std::vector<std::string>{
                "2027-01-15 09:00:00.000 UTC+01:00|found||" + found,
                "2027-01-15 09:00:04.000 UTC+01:00|limit broken|4.5 s|signal level below 500, "
                "broken 3 times over 4.5 s, 1.5 s in all",
                "2027-01-15 09:00:08.500 UTC+01:00|limit kept||signal level 500 or above again",
                "2027-01-15 09:00:10.000 UTC+01:00|lost|4.5 s|lost: " + kLostWhat,
                "2027-01-15 09:00:11.000 UTC+01:00|another encoder|2.0 s|another encoder: B22222 "
                "(QRA03-1B16M-CC14) on sim1, not read",
                "2027-01-15 09:00:14.000 UTC+01:00|found||" + found,
            }));
  const scope::StoryModel& model = panel.Model();
  const auto colour = [&](int row) {
    return model.data(model.index(row, scope::StoryModel::kKind), Qt::ForegroundRole)
        .value<QColor>();
  };
  EXPECT_EQ(colour(0), scope::kFoundColour);
  EXPECT_EQ(colour(4), scope::kAnotherColour);
  EXPECT_NE(colour(4), scope::kFoundColour);
  EXPECT_EQ(panel.findChild<QLabel*>("count")->text(), "6 events");
  // ] and [ step over the kept entries taken out, from the break to its last kept and back.
  const std::vector<recording::StoryEvent>& entries = window.Read().Story().Events();
  window.Chart().SetView({static_cast<double>(kStart), static_cast<double>(kStart) + 1'000});
  ASSERT_TRUE(window.NextEvent());
  ASSERT_EQ(panel.Selected(), 1u);
  ASSERT_TRUE(window.NextEvent());
  ASSERT_TRUE(panel.Selected());
  EXPECT_EQ(entries[*panel.Selected()].kind, StoryKind::kLimitKept);
  EXPECT_EQ(entries[*panel.Selected()].atMs, kStart + 8'500);
  ASSERT_TRUE(window.PreviousEvent());
  EXPECT_EQ(panel.Selected(), 1u);
}

// Live, a kept row is taken out of the list when the limit is broken again within a turn, and
// the row of the first break goes on, not ended, saying how often so far.
TEST_F(EventsTest, ALiveListTakesOutAKeptRowBrokenAgainWithinATurn) {
  ScopeWindow window(60);
  LiveWithoutPorts(window);
  window.SetLimits({500, std::nullopt});
  Front(window);
  window.Events().toggleViewAction()->trigger();
  EventsPanel& panel = window.Events();
  const recording::Recording turning = TurningRecording();
  window.TakeEvent(turning.events[0]);
  size_t i = 0;
  const auto upTo = [&](int64_t ms) {
    for (; i < turning.records.size() && turning.records[i].elapsedMs < static_cast<uint64_t>(ms);
         ++i)
      window.TakeRecord(turning.records[i]);
  };
  const auto rows = [&](size_t n) {
    return QTest::qWaitFor([&] { return Rows(panel).size() == n; }, kWaitMs);
  };
  upTo(5000);
  ASSERT_TRUE(rows(3));
  EXPECT_EQ(Rows(panel)[2],
            "2027-01-15 09:00:04.500 UTC+01:00|limit kept||signal level 500 or above again");
  upTo(6100);
  ASSERT_TRUE(rows(2));
  EXPECT_EQ(Rows(panel)[1],
            "2027-01-15 09:00:04.000 UTC+01:00|limit broken|not ended|signal level below 500, "
            "broken 2 times so far");
  upTo(7000);
  ASSERT_TRUE(rows(3));
  EXPECT_EQ(Rows(panel)[1],
            "2027-01-15 09:00:04.000 UTC+01:00|limit broken|2.5 s|signal level below 500, "
            "broken 2 times over 2.5 s, 1.0 s in all");
}

// Live, the statistics count a loss going on up to now, the figure growing while it goes on; once
// readings come again, the loss lasts from it to the first record, as the events list has it.
TEST_F(EventsTest, TheLiveStatisticsCountALossGoingOnUpToNow) {
  ScopeWindow window(60);
  LiveWithoutPorts(window);
  Front(window);
  window.Statistics().toggleViewAction()->trigger();
  const scope::StatisticsPanel& panel = window.Statistics();
  // Read until a second ago, lost since.
  const int64_t start = scope::EpochMs(std::chrono::system_clock::now()) - 2'000;
  const auto at = [&](int64_t ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
  };
  window.TakeEvent({at(start), 0, kFound});
  for (int i = 0; i < 10; ++i) {
    recording::Record r = RecordAt(i);
    r.utc = at(start + 100 * i);
    window.TakeRecord(r);
  }
  const int64_t lostAt = start + 1'000;
  window.TakeEvent({at(lostAt), 1'000, recording::Lost{kLostWhat}});
  const auto without = [&] {
    return panel.Result() ? panel.Result()->withoutEncoder.ms : int64_t{-1};
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return without() >= 1'000; }, kWaitMs)) << without();
  const int64_t first = without();
  EXPECT_EQ(panel.Result()->withoutEncoder.count, 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return without() > first; }, kWaitMs));
  EXPECT_EQ(panel.TimeTable().item(0, 1)->text(), scope::LengthText(without(), QLocale()));

  // Readings again: from the loss to this record, and no more.
  window.TakeEvent({std::chrono::system_clock::now(), std::nullopt, kFound});
  recording::Record again = RecordAt(10);
  again.utc = std::chrono::system_clock::now();
  window.TakeRecord(again);
  const auto& entries = window.Read().Story().Events();
  const auto lost = std::find_if(entries.begin(), entries.end(),
                                 [](const auto& e) { return e.kind == StoryKind::kLost; });
  ASSERT_NE(lost, entries.end());
  ASSERT_TRUE(lost->endMs);
  const int64_t lasted = *lost->endMs - lost->atMs;
  EXPECT_EQ(lasted, scope::EpochMs(again.utc) - lostAt);
  EXPECT_TRUE(QTest::qWaitFor([&] { return without() == lasted; }, kWaitMs)) << without();
}

// The mouse over an event's marker, on its line or over its label, reads its event after the
// time, in place of "No record" where none is near.
TEST_F(EventsTest, HoveringAMarkerShowsItsEvent) {
  ScopeWindow window(60);
  ShowKnown(window);
  window.ShowTime({static_cast<double>(kStart) + 38'000, static_cast<double>(kStart) + 48'000});
  scope::Charts& charts = window.Chart();
  QCustomPlot& plot = charts.Plot();
  charts.Refresh();
  plot.replot(QCustomPlot::rpImmediateRefresh);
  QCPAxisRect* strip = plot.axisRects()[0];
  QCPAxisRect* angle = plot.axisRects()[1];
  const auto pixel = [&](int64_t ms) {
    return static_cast<int>(std::floor(angle->axis(QCPAxis::atBottom)->coordToPixel(ms / 1000.0)));
  };
  const auto readout = [&](QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&plot, &move);
    return charts.Readout();
  };
  const QString lost = QString::fromStdString("lost: " + kLostWhat);
  const QString found = "found sim0 at 115200 baud, A12345";
  const int lostX = pixel(kStart + 40'000), foundX = pixel(kStart + 45'000);
  const int middle = angle->center().y();
  // Just after the loss, on its line or over its label: the loss in place of "No record".
  for (const QPoint at : {QPoint(lostX + 2, middle), QPoint(lostX + 20, strip->top() + 4)})
    EXPECT_EQ(readout(at), QStringList({readout(at).front(), lost}));
  // Just before it: the loss, then the records there.
  const QStringList before = readout({lostX - 2, middle});
  ASSERT_EQ(before.size(), 9) << before.join('|').toStdString();
  EXPECT_EQ(before[1], lost);
  EXPECT_TRUE(before[2].startsWith("Angle ")) << before.join('|').toStdString();
  // Between the loss and the finding: no record, and no marker.
  EXPECT_EQ(readout({(lostX + foundX) / 2, middle}).last(), "No record");
  // The finding, with the records from there.
  const QStringList lines = readout({foundX + 2, middle});
  ASSERT_GT(lines.size(), 3);
  EXPECT_EQ(lines[1], found);
  EXPECT_TRUE(lines[2].startsWith("Angle ")) << lines.join('|').toStdString();
}

}  // namespace
