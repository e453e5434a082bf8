// Cursors A and B in the scope's window offscreen: placed by keys and clicks at the times under
// the mouse, drawn on every chart over the columns without the plot drawn anew, kept at their
// times as the view moves, and cleared; the statistics panel's figures between them (or over
// the view) as recording::Measure works them out, in the locale's numbers, copied and exported.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/recording/format.h"
#include "core/recording/statistics.h"
#include "scope/output/exports.h"
#include "scope/scope_window.h"
#include "scope/time/ab_cursors.h"
#include "scope/time/charts.h"
#include "scope/time/cursor.h"
#include "scope/time/statistics_panel.h"
#include "system/locale.h"
#include "tests/scope_fixture.h"

namespace {

using scope::AbCursor;
using scope::ScopeWindow;
using scope::StatisticsPanel;

constexpr int kWaitMs = 20000;                  // a guard against a hang, not a figure
constexpr int64_t kStart = 1'800'000'000'000;   // 2027-01-15 08:00:00 UTC
constexpr int kRecords = 120'000;               // 100 ms apart: more than a slice of the panel's
constexpr int kLost = 60'000, kFound = 60'050;  // lost after the one, found before the other

std::chrono::system_clock::time_point Ms(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

recording::Record RecordAt(int i) {
  recording::Record r;
  r.utc = Ms(kStart + 100 * int64_t{i});
  r.degrees = (i * 7) % 360 + 0.25;
  if (i % 11 != 0) r.speed = 1000 + i % 300;
  r.temperature = static_cast<int8_t>(30 + i % 5);
  r.signalLevel = static_cast<uint16_t>(i >= 20'000 && i < 20'100 ? 800 : 1000);
  r.airGap = 250 + i % 8;
  r.status = i >= 30'000 && i < 30'050 ? 0x0100 : 0;  // a warning for 5 s
  return r;
}

// A night: a record every 100 ms, the encoder lost for 5 s in the middle.
recording::Recording Night() {
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  for (int i = 0; i < kRecords; ++i) {
    if (i == kLost + 1) {
      file.events.push_back({Ms(kStart + 100 * int64_t{i} - 50), std::nullopt,
                             recording::Lost{"no whole reply to \"s\" within 200 ms"}});
      file.recordsBefore.push_back(file.records.size());
    }
    if (i == kFound) {
      file.events.push_back({Ms(kStart + 100 * int64_t{i} - 10), std::nullopt,
                             recording::Found{"sim0", 115200, "A12345", "QRA"}});
      file.recordsBefore.push_back(file.records.size());
    }
    if (i > kLost && i < kFound) continue;
    file.records.push_back(RecordAt(i));
  }
  return file;
}

const recording::Limits kLimits{900, std::pair(240.0, 256.0)};

class AbCursorsTest : public ScopeFolderTest {
 protected:
  // The window with the night shown, in front, the statistics panel open where `panel`, laid
  // out.
  void Open(bool panel = true) {
    window_ = std::make_unique<ScopeWindow>(60);
    window_->resize(1000, 700);
    window_->ShowRecording(Path("night.jsonl"), Night());
    window_->SetLimits({kLimits.minSignal, kLimits.airGap});
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    if (panel) window_->Statistics().toggleViewAction()->trigger();
    ASSERT_EQ(window_->Statistics().isVisible(), panel);
    QApplication::processEvents();
    window_->Chart().Refresh();
    Plot().replot();
    QApplication::processEvents();
  }
  void TearDown() override {
    window_.reset();
    ScopeFolderTest::TearDown();
  }
  QCustomPlot& Plot() { return window_->Chart().Plot(); }
  QCPAxis* Time() { return Plot().axisRects()[1]->axis(QCPAxis::atBottom); }
  // The whole ms at the middle of pixel column `x`.
  int64_t TimeAt(int x) { return std::llround(Time()->pixelToCoord(x + 0.5) * 1000); }
  void Mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers keys = {},
             Qt::MouseButtons held = Qt::LeftButton) {
    QMouseEvent event(type, at, Plot().mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, keys);
    QApplication::sendEvent(&Plot(), &event);
  }
  void Click(QPoint at, Qt::KeyboardModifiers keys) {
    Mouse(QEvent::MouseButtonPress, at, keys);
    Mouse(QEvent::MouseButtonRelease, at, keys, Qt::NoButton);
  }
  // The pixels of `colour` in the pixel column of time `ms`, in each chart shown (the lanes and
  // the flags' rows), as the charts show.
  std::vector<int> Column(int64_t ms, QColor colour) {
    const QImage shot = window_->Chart().grab().toImage();
    const double ratio = shot.devicePixelRatio();
    std::vector<int> found;
    const QList<QCPAxisRect*> rects = Plot().axisRects();
    for (qsizetype r = 1; r < rects.size(); ++r) {
      const QRect area = rects[r]->rect();
      const auto x =
          static_cast<int>(std::floor(Time()->coordToPixel(static_cast<double>(ms) / 1000)));
      int n = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        n += shot.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio)).rgb() ==
             colour.rgb();
      found.push_back(n);
    }
    return found;
  }
  // Every chart's height: its column wholly in the colour.
  std::vector<int> Heights() {
    std::vector<int> heights;
    const QList<QCPAxisRect*> rects = Plot().axisRects();
    for (qsizetype r = 1; r < rects.size(); ++r) heights.push_back(rects[r]->rect().height());
    return heights;
  }
  // The figures shown once they are those of [from, to).
  bool MeasuredOver(std::pair<int64_t, int64_t> stretch) {
    StatisticsPanel& panel = window_->Statistics();
    return QTest::qWaitFor(
        [&] {
          return !panel.Measuring() && panel.Result() &&
                 std::pair(panel.Result()->fromMs, panel.Result()->toMs) == stretch;
        },
        kWaitMs);
  }
  recording::Statistics Measured(std::pair<int64_t, int64_t> stretch) {
    const scope::History& history = window_->Read();
    return recording::Measure(history.Records(), history.Events(), history.EventPlacesMs(), kLimits,
                              stretch.first, stretch.second);
  }

  std::unique_ptr<ScopeWindow> window_;
};

// A and B by keys (at the mouse's time, or the view's middle without the mouse over the charts)
// and by Shift+click and Ctrl+click; each a line across every chart over the columns, the plot
// never drawn anew for them; a plain drag still drags the view; kept at their times as the view
// moves; cleared with Esc.
TEST_F(AbCursorsTest, PlacedByKeysAndClicksAndDrawnOnEveryChart) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  scope::AbCursors& cursors = window_->Cursors();
  QSignalSpy replots(&Plot(), &QCustomPlot::afterReplot);
  const QRect angle = Plot().axisRects()[1]->rect();
  const int y = angle.center().y();
  const int x1 = angle.left() + angle.width() / 5, x2 = angle.left() + angle.width() * 2 / 5,
            x3 = angle.left() + angle.width() * 4 / 5;

  Mouse(QEvent::MouseMove, {x1, y}, {}, Qt::NoButton);
  QTest::keyClick(window_.get(), Qt::Key_A);
  EXPECT_EQ(cursors.At(AbCursor::kA), TimeAt(x1));
  EXPECT_FALSE(cursors.At(AbCursor::kB));
  // Said in the status line, the panel hidden.
  EXPECT_EQ(window_->statusBar()->currentMessage(),
            "Cursors: A " + scope::TimeOfDayText(static_cast<double>(TimeAt(x1)), QLocale()) +
                ", B \u2014, B \u2212 A \u2014 \u00B7 View > Statistics");
  Click({x2, y}, Qt::ShiftModifier);
  EXPECT_EQ(cursors.At(AbCursor::kA), TimeAt(x2));
  Click({x3, y}, Qt::ControlModifier);
  EXPECT_EQ(cursors.At(AbCursor::kB), TimeAt(x3));
  // The mouse gone: B to the view's middle.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&Plot(), &leave);
  QTest::keyClick(window_.get(), Qt::Key_B);
  const scope::TimeSpan view = window_->Chart().View();
  EXPECT_EQ(cursors.At(AbCursor::kB), std::llround((view.fromMs + view.toMs) / 2));
  EXPECT_FALSE(window_->Chart().PointedMs());

  // Drawn whole on every chart, each in its colour, labelled above.
  const int64_t a = *cursors.At(AbCursor::kA), b = *cursors.At(AbCursor::kB);
  EXPECT_EQ(Column(a, scope::kCursorAColour), Heights());
  EXPECT_EQ(Column(b, scope::kCursorBColour), Heights());
  EXPECT_EQ(Column(a + 30'000, scope::kCursorAColour), std::vector<int>(Heights().size(), 0));
  ASSERT_EQ(window_->Chart().Marks().size(), 2u);
  EXPECT_EQ(window_->Chart().Marks()[0].label, "A");
  QApplication::processEvents();
  EXPECT_EQ(replots.count(), 0) << "the charts were drawn anew for the cursors";

  // Another view: each still at its time.
  window_->Chart().SetView({static_cast<double>(a) - 600'000, static_cast<double>(a) + 1'200'000});
  window_->Chart().Refresh();
  QApplication::processEvents();
  EXPECT_EQ(Column(a, scope::kCursorAColour), Heights());

  // A plain drag drags the view, and places nothing.
  const scope::TimeSpan zoomed = window_->Chart().View();
  const QPoint from(angle.center().x(), y), to = from + QPoint(120, 0);
  Mouse(QEvent::MouseButtonPress, from);
  Mouse(QEvent::MouseMove, to);
  Mouse(QEvent::MouseButtonRelease, to, {}, Qt::NoButton);
  EXPECT_LT(window_->Chart().View().fromMs, zoomed.fromMs);
  EXPECT_EQ(cursors.At(AbCursor::kA), a);
  EXPECT_EQ(cursors.At(AbCursor::kB), b);
  window_->Chart().Refresh();
  QApplication::processEvents();

  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_FALSE(cursors.Any());
  EXPECT_EQ(Column(a, scope::kCursorAColour), std::vector<int>(Heights().size(), 0));
  EXPECT_TRUE(window_->Chart().Marks().empty());
}

// The figures between A and B, then over the view once they are cleared, as Measure works them
// out; the values at the cursors and the time between them in the locale's numbers; worked out
// a slice at a time with its progress shown.
TEST_F(AbCursorsTest, ShowsTheFiguresMeasureWorksOut) {
  ASSERT_NO_FATAL_FAILURE(Open());
  scope::AbCursors& cursors = window_->Cursors();
  StatisticsPanel& panel = window_->Statistics();
  const int64_t a = kStart + 1'500'050, b = kStart + 7'262'300;  // records 15'000 to 72'623
  struct Case {
    const char* locale;
    QString delta, angleAtA, signalMean;
  };
  const QLocale before;
  for (const Case& c : {Case{"C", "1 h 36 min 02.250 s", "240.25", "999.7"},
                        Case{"de_DE", "1 h 36 min 02,250 s", "240,25", "999,7"}}) {
    SCOPED_TRACE(c.locale);
    QLocale::setDefault(QLocale(c.locale));
    cursors.Clear();
    cursors.Place(AbCursor::kB, static_cast<double>(b));
    cursors.Place(AbCursor::kA, static_cast<double>(a));
    // Not at once: a slice of records at a turn of the event loop, its progress shown.
    EXPECT_TRUE(panel.Measuring());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.Progress().isVisible(); }, kWaitMs));
    ASSERT_TRUE(MeasuredOver({a, b}));
    EXPECT_FALSE(panel.Progress().isVisible());
    const recording::Statistics expected = Measured({a, b});
    EXPECT_EQ(*panel.Result(), expected);
    EXPECT_EQ(panel.Heading(), "Between A and B");
    ASSERT_TRUE(expected.signalBelow);
    EXPECT_EQ(expected.signalBelow->count, 1u);

    const QTableWidget& at = panel.CursorTable();
    EXPECT_TRUE(at.isVisible());
    EXPECT_EQ(at.item(0, 1)->text(), scope::TimeOfDayText(static_cast<double>(a), QLocale()));
    EXPECT_EQ(at.item(0, 3)->text(), c.delta);
    EXPECT_EQ(at.item(1, 1)->text(), c.angleAtA);  // record 15'000: (15'000 × 7) mod 360 + 0.25
    const QTableWidget& series = panel.SeriesTable();
    EXPECT_EQ(series.item(4, 2)->text(), c.signalMean);
    EXPECT_EQ(series.item(4, 5)->text(), QLocale().toString(expected.series[4].count));
    // The times: the encoder's, the limits', the warning's (on for 5 s, once).
    QStringList times;
    for (int r = 0; r < panel.TimeTable().rowCount(); ++r)
      times << panel.TimeTable().item(r, 0)->text();
    const QString point = QLocale().decimalPoint();
    EXPECT_EQ(times.join('|').toStdString(),
              ("Without the encoder|Signal level below 900|Air gap outside 240" + point +
               "0\u2013256" + point + "0 \u00B5m|Warning on")
                  .toStdString());
    EXPECT_EQ(panel.TimeTable().item(0, 1)->text(), "4" + point + "950 s");
    EXPECT_EQ(panel.TimeTable().item(0, 2)->text(), "1");
    EXPECT_EQ(panel.TimeTable().item(3, 1)->text(), "5" + point + "000 s");
  }
  QLocale::setDefault(before);

  // None placed: over the view, said so.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  const scope::TimeSpan view = window_->Chart().View();
  const std::pair<int64_t, int64_t> shown{static_cast<int64_t>(std::floor(view.fromMs)),
                                          static_cast<int64_t>(std::ceil(view.toMs))};
  ASSERT_TRUE(MeasuredOver(shown));
  EXPECT_EQ(*panel.Result(), Measured(shown));
  EXPECT_TRUE(panel.Heading().startsWith("Over the view")) << panel.Heading().toStdString();
  EXPECT_FALSE(panel.CursorTable().isVisible());
}

// Copied as text to the clipboard: the cursors, then the figures as StatisticsText writes them;
// exported as JSON through the file dialog and as CSV, whole; an export that cannot be written
// is told and leaves no file.
TEST_F(AbCursorsTest, CopiesAndExportsTheFigures) {
  ASSERT_NO_FATAL_FAILURE(Open());
  StatisticsPanel& panel = window_->Statistics();
  const int64_t a = kStart + 600'000, b = kStart + 660'000;
  window_->Cursors().Place(AbCursor::kA, static_cast<double>(a));
  window_->Cursors().Place(AbCursor::kB, static_cast<double>(b));
  ASSERT_TRUE(MeasuredOver({a, b}));
  const recording::Statistics expected = Measured({a, b});

  QPushButton* copy = nullptr;
  for (QPushButton* button : panel.findChildren<QPushButton*>())
    if (button->text().remove('&') == "Copy") copy = button;
  ASSERT_TRUE(copy);
  QTest::mouseClick(copy, Qt::LeftButton);
  const QString text = QApplication::clipboard()->text();
  EXPECT_TRUE(text.startsWith("Time: A " + scope::TimeOfDayText(static_cast<double>(a), QLocale()) +
                              ", B " + scope::TimeOfDayText(static_cast<double>(b), QLocale()) +
                              ", B \u2212 A 1 min 00" + QLocale().decimalPoint() + "000 s\n"))
      << text.toStdString();
  EXPECT_TRUE(
      text.endsWith("Between A and B\n" + QString::fromStdString(recording::StatisticsText(
                                              expected, platform::SeparatorsOf(QLocale())))))
      << text.toStdString();

  // JSON by the panel's button and the dialog it opens.
  QPushButton* exporting = nullptr;
  for (QPushButton* button : panel.findChildren<QPushButton*>())
    if (button->text().remove('&') == "Export\u2026") exporting = button;
  ASSERT_TRUE(exporting);
  QTest::mouseClick(exporting, Qt::LeftButton);
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QFileDialog* d : window_->findChildren<QFileDialog*>())
          if (d->isVisible()) dialog = d;
        return dialog != nullptr;
      },
      kWaitMs));
  // The name offered: the recording's and the stretch's, in local time.
  const auto local = [](int64_t ms, const char* format) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(format);
  };
  ASSERT_EQ(dialog->selectedFiles().size(), 1);
  EXPECT_EQ(QFileInfo(dialog->selectedFiles()[0]).fileName(),
            "night-statistics-" + local(a, "yyyyMMdd-HHmmss") + "-" + local(b, "HHmmss") + ".csv");
  dialog->selectFile(Path("figures.json"));
  static_cast<QDialog*>(dialog)->accept();
  EXPECT_EQ(
      FileText(Path("figures.json")),
      QJsonDocument(recording::StatisticsJson(expected, "night.jsonl")).toJson().toStdString());
  ASSERT_TRUE(window_->ExportStatistics(Path("figures.csv")));
  const std::string csv = FileText(Path("figures.csv"));
  EXPECT_EQ(csv, recording::StatisticsCsv(expected, "night.jsonl"));
  // What the figures are of first (no encoder found before the stretch or in it); every line
  // ended.
  EXPECT_TRUE(csv.starts_with("source,night.jsonl\nserial_number\nfrom," +
                              recording::IsoUtc(Ms(a)) + "\nto," + recording::IsoUtc(Ms(b)) +
                              "\nlength_ms,60000\n"))
      << csv;
  EXPECT_NE(csv.find("\nmin_signal,900\nair_gap_min_um,240\nair_gap_max_um,256\n"),
            std::string::npos);
  EXPECT_TRUE(csv.ends_with(",0\n")) << csv;

  {
    QFile plain(Path("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  }
  const auto entries = [this] {
    return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  const QStringList there = entries();
  for (const QString& path : {Path("no such folder/figures.csv"), Path("plain.txt/figures.json")}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_FALSE(window_->ExportStatistics(path));
    ASSERT_TRUE(window_->Notice());
    EXPECT_TRUE(window_->Notice()->text().contains("cannot be written"))
        << window_->Notice()->text().toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(entries(), there);
  }
}

// A shaft at rest on 0°, read as 359.9° and 0.1° in turn: the panel's angle is circular, said
// on its row; least to greatest across 0°.
TEST_F(AbCursorsTest, TheAngleAtRestOnZeroIsCircular) {
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  for (int i = 0; i < 600; ++i) {
    recording::Record r = RecordAt(i);
    r.degrees = i % 2 ? 0.1 : 359.9;
    file.records.push_back(r);
  }
  window_ = std::make_unique<ScopeWindow>(60);
  window_->resize(1000, 700);
  window_->ShowRecording(Path("rest.csv"), file);
  window_->show();
  window_->Statistics().toggleViewAction()->trigger();
  window_->Cursors().Place(AbCursor::kA, static_cast<double>(kStart));
  window_->Cursors().Place(AbCursor::kB, static_cast<double>(kStart + 60'000));
  ASSERT_TRUE(MeasuredOver({kStart, kStart + 60'000}));
  const QTableWidget& series = window_->Statistics().SeriesTable();
  QStringList row;
  for (int c = 0; c < series.columnCount(); ++c) row << series.item(0, c)->text();
  const QString point = QLocale().decimalPoint();
  EXPECT_EQ(row,
            (QStringList{QString::fromUtf8("Angle (\u00B0, circular)"), "359" + point + "90",
                         "0" + point + "000", "0" + point + "10", "0" + point + "100", "600"}));
  EXPECT_TRUE(series.item(0, 0)->toolTip().contains("circular standard deviation sqrt("));
  // From A on a reading of 359.9° to B on one of 0.1°: 0.2° on, not 359.8° back.
  window_->Cursors().Place(AbCursor::kB, static_cast<double>(kStart + 100));
  const QTableWidget& at = window_->Statistics().CursorTable();
  EXPECT_EQ(at.item(1, 1)->text(), "359" + point + "90");
  EXPECT_EQ(at.item(1, 2)->text(), "0" + point + "10");
  EXPECT_EQ(at.item(1, 3)->text(), "0" + point + "20");
  // A recording of CSV names no encoder.
  ASSERT_TRUE(window_->ExportStatistics(Path("rest-figures.csv")));
  EXPECT_TRUE(FileText(Path("rest-figures.csv")).starts_with("source,rest.csv\nserial_number\n"));
}

// The name offered for the statistics: the recording's without its suffix, or the encoder's
// read live; the second date only on another day; nothing a file system refuses.
TEST(StatisticsNameTest, FromTheSourceAndTheStretch) {
  const int64_t from = QDateTime(QDate(2026, 12, 13), QTime(3, 12, 5)).toMSecsSinceEpoch();
  const recording::Found found{"sim0", 115200, "AB/12 345", "P"};
  const struct {
    std::string source;
    std::optional<recording::Found> found;
    int64_t to;
    QString name;
  } cases[] = {
      {"night.jsonl", found, from + 3'600'000, "night-statistics-20261213-031205-041205.csv"},
      {"", found, from + 86'400'000,
       "tovra2-AB_12_345-statistics-20261213-031205-20261214-031205.csv"},
      {"", std::nullopt, from + 1000, "tovra2-statistics-20261213-031205-031206.csv"},
      {"a:b*c?\x1b\\d.e.csv", std::nullopt, from + 1000,
       "a_b_c_d_e-statistics-20261213-031205-031206.csv"},
      {std::string(300, 'x') + ".csv", std::nullopt, from + 1000,
       QString(64, 'x') + "-statistics-20261213-031205-031206.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scope::StatisticsName(c.source, c.found, from, c.to, "csv"), c.name);
}

}  // namespace
