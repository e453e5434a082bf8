// A recording opened as a reference over the one shown, in the real window offscreen: a ring
// mounted 60 µm off centre at 200° before, 20 µm at 90° after. The Ring tab draws the reference's
// profile under the shown one and says the change (−40 µm, the angles); the Time tab draws its
// lines paler, at its start or at an event chosen; without a reference nothing of it is drawn or
// done. --reference given, and a reference that cannot be read.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mounting/mounting_judgement.h"
#include "core/recording/format.h"
#include "scope/options.h"
#include "scope/reading/reference.h"
#include "scope/ring/mounting_panel.h"
#include "scope/ring/ring_view.h"
#include "scope/scope_window.h"
#include "scope/time/ab_cursors.h"
#include "scope/time/charts.h"
#include "system/locale.h"
#include "tests/scope_fixture.h"

namespace {

using namespace std::chrono;
using scope::ScopeWindow;

constexpr int kWaitMs = 10000;  // a guard against a hang, not a figure
// 2027-01-15 08:00:00 UTC, after; the day before, before.
const system_clock::time_point kAfter(milliseconds(1'800'000'000'000));
const system_clock::time_point kBefore = kAfter - hours(24);
constexpr size_t kAirGapLane = 4;

// A recording of a shaft turning 1.5° a reading, read every 10 ms from `start`, past a ring
// `eccentricity` µm off centre, widest at `angle` (as the ring view's tests read one): the
// encoder found before its first reading, a zero started before reading `operationAt`.
std::string Ring(system_clock::time_point start, int readings, double eccentricity, double angle,
                 int operationAt) {
  std::string text = recording::EventJsonLine({start - milliseconds(50), 0,
                                               recording::Found{"sim0", 115200, "A1", "P"}}) +
                     "\n";
  for (int i = 0; i < readings; ++i) {
    recording::Record r;
    r.utc = start + milliseconds(10 * i);
    r.elapsedMs = static_cast<uint64_t>(10 * i);
    r.degrees = 0.35 + 1.5 * i;
    r.airGap = 250 + eccentricity * std::cos((r.degrees - angle) * std::numbers::pi / 180);
    r.signalLevel = 1000;
    if (i == operationAt)
      text += recording::EventJsonLine(
                  {r.utc - milliseconds(5), 0, recording::Operation{"zero", {}, {}}}) +
              "\n";
    text += recording::JsonLine(r) + "\n";
  }
  return text;
}

class ReferenceTest : public ScopeFolderTest {
 protected:
  void SetUp() override {
    ScopeFolderTest::SetUp();
    QLocale::setDefault(QLocale::c());
    // 20 turns after, 10 before; a zero at 30 s after and at 12 s before.
    Write("after.jsonl", Ring(kAfter, 4800, 20, 90, 3000));
    // Before, with a line the program does not write at its end.
    Write("before.jsonl", Ring(kBefore, 2400, 60, 200, 1200) + "{\"utc\": torn\n");
  }
  void TearDown() override {
    ScopeFolderTest::TearDown();
    QLocale::setDefault(locale_);
  }

  void Write(const QString& name, const std::string& text) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())),
              static_cast<qint64>(text.size()));
  }

  // `window` showing after.jsonl, read whole.
  void Show(ScopeWindow& window) {
    window.resize(960, 720);
    window.show();
    QSignalSpy shown(&window, &ScopeWindow::FileShown);
    window.LoadRecording(Path("after.jsonl"));
    ASSERT_TRUE(shown.wait(kWaitMs));
  }

  // before.jsonl opened over it, read whole.
  void Open(ScopeWindow& window) {
    ASSERT_TRUE(window.OpenReference(Path("before.jsonl")));
    const scope::Reference* reference = window.ReferenceShown();
    ASSERT_NE(reference, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reference->Loading(); }, kWaitMs));
    QApplication::processEvents();
  }

  // The charts drawn as they stand.
  static void Draw(ScopeWindow& window) {
    window.Chart().Refresh();
    window.Chart().Plot().replot(QCustomPlot::rpImmediateRefresh);
  }

  // The columns of the air gap's chart in which the layer of `colour` strokes anything: the
  // first and the last; nothing without such a layer.
  static std::optional<std::pair<int, int>> Stroked(ScopeWindow& window, QColor colour) {
    for (const scope::ColumnCanvas::Layer& layer : window.Chart().Canvas().Layers()) {
      if (layer.colour != colour) continue;
      std::optional<std::pair<int, int>> found;
      for (size_t c = 0; c < layer.strokes.size(); ++c)
        if (!layer.strokes[c].Empty()) {
          if (!found) found = std::pair(static_cast<int>(c), static_cast<int>(c));
          found->second = static_cast<int>(c);
        }
      return found;
    }
    return std::nullopt;
  }

  // The column of the air gap's chart that the time `at` falls in.
  static int ColumnOf(ScopeWindow& window, system_clock::time_point at) {
    QCPAxisRect* rect = window.Chart().Plot().axisRects()[1 + kAirGapLane];
    const double seconds = static_cast<double>(scope::EpochMs(at)) / 1000;
    return static_cast<int>(std::floor(rect->axis(QCPAxis::atBottom)->coordToPixel(seconds))) -
           rect->rect().left();
  }

  // Pixels of `colour` in the charts as they show, in the columns [from, to] of the air gap's
  // chart and outside them.
  static std::pair<int, int> Pixels(ScopeWindow& window, QColor colour, int from, int to) {
    const QImage shot = window.Chart().grab().toImage();
    const QRect rect = window.Chart().Plot().axisRects()[1 + kAirGapLane]->rect();
    const qreal ratio = shot.devicePixelRatio();
    int inside = 0, outside = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const QPoint device(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
        if (shot.pixelColor(device).rgb() != colour.rgb()) continue;
        const int column = x - rect.left();
        ++(column >= from && column <= to ? inside : outside);
      }
    return {inside, outside};
  }

  const QLocale locale_;
};

// The Ring tab: the reference's profile under the shown one, paler, the scales reaching both,
// and beside the report the change from it: −40 µm, from 200° to 90°.
TEST_F(ReferenceTest, TheRingSaysTheChangeFromTheReference) {
  ScopeWindow window(60);
  Show(window);
  window.ShowRing();
  Open(window);
  scope::RingView& ring = window.Ring();
  const recording::RingProfile& before = window.ReferenceShown()->Mounting().Profile();
  ASSERT_EQ(before.Count(), 2400u);
  ASSERT_EQ(ring.Profile().Count(), 4800u);

  const recording::MountingReport was = recording::Mounting(before);
  const recording::MountingReport is = recording::Mounting(ring.Profile());
  const recording::MountingChange change = recording::CompareMountings(was, is);
  ASSERT_TRUE(change.eccentricity && change.eccentricityDegrees);
  EXPECT_NEAR(*change.eccentricity, -40, 0.2);
  EXPECT_NEAR(*change.eccentricityDegrees, -110, 0.5);
  const QString said =
      "Against the reference before.jsonl\n" +
      QString::fromStdString(recording::ChangeText(was, is, platform::SeparatorsOf(QLocale::c())));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ring.ReferenceChange() == said; }, kWaitMs))
      << ring.ReferenceChange().toStdString();
  // The angle after as the records' whole micrometres give it, 90° within a tenth.
  EXPECT_TRUE(ring.ReferenceChange().contains(
      QString::fromUtf8("\nEccentricity 60.0 \u2192 20.0 µm (\u221240.0 µm), at 200.0° \u2192 ")))
      << ring.ReferenceChange().toStdString();
  EXPECT_NEAR(is.eccentricity->degrees, 90, 0.15);
  EXPECT_TRUE(ring.ReportText().endsWith(said));
  // Whole in the tab and clear of the report: under it at 960×720, beside it at 1920×1080.
  for (const auto& [size, beside] :
       {std::pair(QSize(960, 720), false), std::pair(QSize(1920, 1080), true)}) {
    SCOPED_TRACE(size.width());
    window.resize(size);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QLabel* label = nullptr;
    for (QLabel* l : ring.findChildren<QLabel*>())
      if (l->text() == said) label = l;
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->isVisible());
    const QRect box(label->mapTo(&ring, QPoint()), label->size());
    const auto* panel = ring.findChild<scope::MountingPanel*>();
    ASSERT_NE(panel, nullptr);
    const QRect report(panel->mapTo(&ring, QPoint()), panel->size());
    EXPECT_TRUE(ring.rect().contains(box));
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_GE(label->height(), label->sizeHint().height());
    EXPECT_FALSE(box.intersects(report));
    EXPECT_EQ(box.top() == report.top(), beside);
  }

  // Drawn under the shown one, paler: the reference's wider swing, 190 to 310 µm, inside the air
  // gap's scale and in its pictures.
  ring.Refresh();
  for (const scope::RingPicture* picture :
       {static_cast<const scope::RingPicture*>(&ring.Across(recording::RingQuantity::kAirGap)),
        static_cast<const scope::RingPicture*>(&ring.Polar(recording::RingQuantity::kAirGap))}) {
    ASSERT_TRUE(picture->Under().has_value());
    EXPECT_TRUE(picture->Scale().Holds({191, 309}));
    const QImage& image = picture->Image();
    const QColor pale = scope::Paler(scope::kRingAirGapColour);
    int pixels = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) pixels += image.pixelColor(x, y).rgb() == pale.rgb();
    EXPECT_GT(pixels, 200);
  }

  // A reading more: only its degree drawn again, the reference's kept as it is.
  recording::Record more;
  more.utc = kAfter + seconds(60);
  more.degrees = 100.5;
  more.airGap = 245;
  more.signalLevel = 1000;
  window.TakeRecord(more);
  ASSERT_TRUE(ring.Refresh());
  EXPECT_EQ(ring.Across(recording::RingQuantity::kAirGap).BinsRedrawn(), 1);
  EXPECT_EQ(ring.Polar(recording::RingQuantity::kAirGap).BinsRedrawn(), 1);

  // Closed: gone from the pictures and the report.
  window.CloseReference();
  ring.Refresh();
  EXPECT_FALSE(ring.Across(recording::RingQuantity::kAirGap).Under().has_value());
  EXPECT_EQ(ring.ReferenceChange(), QString());
  EXPECT_FALSE(ring.ReportText().contains("reference"));
}

// The Time tab: the reference's lines paler under the shown ones, its first record at the shown's
// first record; aligned with the chooser at its zero (12 s in) and the shown one's (30 s in), 18 s
// later.
TEST_F(ReferenceTest, DrawnOnTheTimeTabWhereAligned) {
  ScopeWindow window(60);
  Show(window);
  Open(window);
  EXPECT_TRUE(
      window.Status().contains("reference before.jsonl, at its start, 1 line of it not read"))
      << window.Status().toStdString();
  const QColor pale = scope::Paler(scope::kLanes[kAirGapLane].colour);
  const milliseconds lasts(10 * 2399);  // the reference's first to last record

  // Cursor A placed 6 s in, for the chooser to offer.
  window.Cursors().Place(scope::AbCursor::kA, static_cast<double>(scope::EpochMs(kAfter + 6s)));
  struct Case {
    const char* what;
    int its, at;                    // chosen in the chooser; -1: not asked
    scope::Alignment alignment;     // then
    system_clock::time_point from;  // where its first record is drawn
  };
  const Case cases[] = {
      {"at its start", -1, -1, {}, kAfter},
      // Its zero (its second event) at the shown's (the second event), 18 s on.
      {"at its zero", 2, 2, {1, 1, std::nullopt}, kAfter + 18s},
      {"at cursor A", 0, 3, {std::nullopt, std::nullopt, 1'800'000'006'000.0}, kAfter + 6s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.its >= 0) {
      QAction* align = nullptr;
      for (QAction* a : window.findChildren<QAction*>())
        if (a->text().remove('&') == QString::fromUtf8("Align reference…")) align = a;
      ASSERT_NE(align, nullptr);
      ASSERT_TRUE(align->isEnabled());
      align->trigger();
      QDialog* dialog = nullptr;
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            for (QDialog* d : window.findChildren<QDialog*>())
              if (d->isVisible() && d->findChild<QComboBox*>()) dialog = d;
            return dialog != nullptr;
          },
          kWaitMs));
      const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
      ASSERT_EQ(boxes.size(), 2);
      ASSERT_EQ(boxes[0]->count(), 3);  // its first record, its two events
      ASSERT_EQ(boxes[1]->count(), 4);  // the first record, the two events, cursor A
      EXPECT_TRUE(boxes[0]->itemText(2).contains("zero started"))
          << boxes[0]->itemText(2).toStdString();
      EXPECT_TRUE(boxes[1]->itemText(3).startsWith("Cursor A, 2027-01-15"))
          << boxes[1]->itemText(3).toStdString();
      boxes[0]->setCurrentIndex(c.its);
      boxes[1]->setCurrentIndex(c.at);
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    EXPECT_EQ(window.ReferenceAlignment(), c.alignment);
    Draw(window);
    ASSERT_TRUE(window.ReferenceOffsetMs().has_value());
    EXPECT_EQ(*window.ReferenceOffsetMs(),
              static_cast<double>(scope::EpochMs(c.from) - scope::EpochMs(kBefore)));
    const auto stroked = Stroked(window, pale);
    ASSERT_TRUE(stroked.has_value());
    const int first = ColumnOf(window, c.from), last = ColumnOf(window, c.from + lasts);
    EXPECT_NEAR(stroked->first, first, 1);
    EXPECT_NEAR(stroked->second, last, 1);
    // Under the shown line, which strokes every column of the shown records.
    const auto shown = Stroked(window, scope::kLanes[kAirGapLane].colour);
    ASSERT_TRUE(shown.has_value());
    EXPECT_LT(shown->first, stroked->first + 2);
    // Its pixels in those columns alone.
    const auto [inside, outside] = Pixels(window, pale, first - 1, last + 1);
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
  }
}

// Without a reference nothing of one is drawn or worked out; closed, it is gone again.
TEST_F(ReferenceTest, WithoutOneNothingIsDrawnOrDone) {
  ScopeWindow window(60);
  Show(window);
  Draw(window);
  const auto none = [&] {
    for (size_t lane = 0; lane < scope::kLanes.size(); ++lane) {
      EXPECT_TRUE(window.Chart().ReferenceLine(lane).empty()) << lane;
      EXPECT_FALSE(Stroked(window, scope::Paler(scope::kLanes[lane].colour))) << lane;
    }
    for (const auto q : {recording::RingQuantity::kSignalLevel, recording::RingQuantity::kAirGap}) {
      EXPECT_FALSE(window.Ring().Across(q).Under().has_value());
      EXPECT_FALSE(window.Ring().Polar(q).Under().has_value());
    }
    EXPECT_EQ(window.Ring().ReferenceChange(), QString());
    EXPECT_FALSE(window.Status().contains("reference"));
    EXPECT_EQ(window.ReferenceShown(), nullptr);
    EXPECT_FALSE(window.ReferenceOffsetMs().has_value());
  };
  none();
  const size_t layers = window.Chart().Canvas().Layers().size();
  Open(window);
  Draw(window);
  // A pale layer for each chart shown, under the others.
  EXPECT_EQ(window.Chart().Canvas().Layers().size(), layers + scope::kLanes.size());
  EXPECT_EQ(window.Chart().Canvas().Layers().front().colour, scope::Paler(scope::kLanes[0].colour));
  window.CloseReference();
  Draw(window);
  none();
  EXPECT_EQ(window.Chart().Canvas().Layers().size(), layers);
}

// Where a reference goes: its first record or an event of it at the shown's first record, an
// event of it, or a time; nothing while a moment is not there.
TEST(AlignmentTest, PlacesAMomentOfTheReferenceAtOneOfTheShown) {
  scope::History shown, reference;
  const auto record = [](scope::History& history, int64_t ms) {
    recording::Record r;
    r.utc = system_clock::time_point(milliseconds(ms));
    history.Add(r);
  };
  const auto event = [](scope::History& history, int64_t ms) {
    history.Add(recording::Event{system_clock::time_point(milliseconds(ms)), std::nullopt,
                                 recording::Lost{"gone"}});
  };
  EXPECT_EQ(scope::AlignedOffsetMs(shown, reference, {}), std::nullopt) << "nothing read";
  record(shown, 50'000);
  event(shown, 60'000);
  record(shown, 70'000);
  EXPECT_EQ(scope::AlignedOffsetMs(shown, reference, {}), std::nullopt) << "no reference read";
  record(reference, 1'000);
  event(reference, 4'000);
  record(reference, 5'000);
  struct Case {
    const char* what;
    scope::Alignment alignment;
    std::optional<double> offset;
  };
  const Case cases[] = {
      {"start at start", {}, 49'000},
      {"its event at the shown's start", {0, std::nullopt, std::nullopt}, 46'000},
      {"start at the shown's event", {std::nullopt, 0, std::nullopt}, 59'000},
      {"event at event", {0, 0, std::nullopt}, 56'000},
      {"event at the cursor", {0, 0, 65'000.4}, 61'000},
      {"an event not held", {3, std::nullopt, std::nullopt}, std::nullopt},
      {"a shown event not held", {std::nullopt, 2, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scope::AlignedOffsetMs(shown, reference, c.alignment), c.offset) << c.what;
}

// --reference with a recording or live; a reference that cannot be read is said as a recording
// is: on standard error before any window, or in the window's status line.
TEST_F(ReferenceTest, GivenOnTheCommandLineOrRefused) {
  struct Case {
    QStringList arguments;
    const char* reference;
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {{"--reference", "before.jsonl", "after.jsonl"}, "before.jsonl", "after.jsonl", nullptr},
      {{"--reference", "before.jsonl", "--port", "sim0"}, "before.jsonl", "", nullptr},
      {{"--reference", ""}, "", "", "--reference: \"\" is not a file's name"},
      {{"--reference", "a", "--reference", "b"}, "", "", "--reference is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const auto parsed = scope::ParseOptions(c.arguments);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_EQ(std::get<std::string>(parsed), c.error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<scope::Options>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<scope::Options>(parsed).reference, c.reference);
    EXPECT_EQ(std::get<scope::Options>(parsed).file, c.file);
  }

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CONFIG_HOME", folder_.path());
  program.setProcessEnvironment(environment);
  program.start(TOVRA2_SCOPE, {"--reference", Path("nigth.jsonl"), Path("after.jsonl")});
  ASSERT_TRUE(program.waitForFinished(kWaitMs));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_EQ(program.readAllStandardError().toStdString(),
            "tovra2-scope: cannot open " + Path("nigth.jsonl").toStdString() + ": no such file\n");

  ScopeWindow window(60);
  Show(window);
  EXPECT_FALSE(window.OpenReference(Path("nigth.jsonl")));
  EXPECT_EQ(window.ReferenceShown(), nullptr);
  ASSERT_NE(window.Notice(), nullptr);
  EXPECT_EQ(window.Notice()->text().toStdString(),
            "Cannot open " + Path("nigth.jsonl").toStdString() + ": no such file");
}

}  // namespace
