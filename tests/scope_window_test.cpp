// The scope's window offscreen: recording to a file across a loss, a write that fails, the
// view exported, the settings kept between windows, and its menus' actions and keys, each
// asking for a file in a dialog that the test answers as a user would.
#include "scope/scope_window.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/recording/format.h"
#include "core/recording/reader.h"
#include "scope/options.h"
#include "scope/reading/loader.h"
#include "scope/settings.h"
#include "scope/time/charts.h"
#include "scope/time/cursor.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "system/qt_comm.h"
#include "tests/scope_fixture.h"

namespace {

using namespace std::chrono_literals;
using scope::ScopeWindow;

constexpr int kWaitMs = 10000;  // a guard against a hang, not a figure

// Record `i` of a shaft turning, ten a second from `start`.
recording::Record RecordAt(std::chrono::system_clock::time_point start, int i) {
  recording::Record r;
  r.utc = start + std::chrono::milliseconds(i * 100);
  r.elapsedMs = static_cast<uint64_t>(i * 100);
  r.counts = i * 1000;
  r.degrees = (i * 9) % 360 + 0.25;
  r.multiturn = static_cast<int16_t>(i / 40);
  r.positionError = i % 17 == 0;
  r.status = i % 13 == 0 ? 0x0300 : 0;
  if (i % 11 != 0) r.speed = 65536 - i;
  r.temperature = static_cast<int8_t>(30 + i % 5);
  r.signalLevel = static_cast<uint16_t>(1000 + i);
  r.airGap = 250 + i % 8;
  return r;
}

// Records [from, to) of RecordAt as CSV lines, after the header where `header`.
std::string CsvText(std::chrono::system_clock::time_point start, int from, int to, bool header) {
  std::string text = header ? recording::CsvHeader() + "\n" : "";
  for (int i = from; i < to; ++i) text += recording::CsvLine(RecordAt(start, i)) + "\n";
  return text;
}

// A named pipe that a test fills while a window reads it: the reading goes only as far as the
// test has written. Written without blocking, the window's event loop running meanwhile.
class Pipe {
 public:
  explicit Pipe(const QString& path) : path_(path.toStdString()) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
  }
  ~Pipe() { Close(); }
  // Its writing end, once a reader has the other open.
  bool Open() {
    if (!made_) return false;
    return QTest::qWaitFor(
        [&] { return (fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
        kWaitMs);
  }
  bool Write(const std::string& text) {
    size_t at = 0;
    const auto more = [&] {
      const ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
      if (n > 0) at += static_cast<size_t>(n);
      return at == text.size() || (n < 0 && errno != EAGAIN);
    };
    return QTest::qWaitFor(more, kWaitMs) && at == text.size();
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  bool made_ = false;
  int fd_ = -1;
};

// Pixels of `colour` in the charts' last pixel column, from the top chart to the flags' lanes.
int InLastColumn(QCustomPlot& plot, QColor colour) {
  plot.replot(QCustomPlot::rpImmediateRefresh);
  // The charts as they show: the plot, and the columns over it.
  const QImage shot = plot.parentWidget()->grab().toImage();
  const QList<QCPAxisRect*> rects = plot.axisRects();  // the markers' strip, the charts, the flags
  if (rects.size() < 3) return 0;
  const QRect top = rects[1]->rect(), bottom = rects.back()->rect();
  const int x =
      static_cast<int>(std::lround((top.left() + top.width() - 1) * shot.devicePixelRatio()));
  int found = 0;
  for (int y = top.top(); y <= bottom.bottom(); ++y)
    found +=
        shot.pixelColor(x, static_cast<int>(y * shot.devicePixelRatio())).rgb() == colour.rgb();
  return found;
}

class ScopeWindowTest : public ScopeFolderTest {
 protected:
  void TearDown() override {
    ScopeFolderTest::TearDown();
    if (before_) {
      platform::SetCommBackend(before_);
      platform::SystemComm().SetListSystemPorts(true);
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // `window` reading live where no port is listed: searching again and again, finding nothing.
  void LiveWithoutPorts(ScopeWindow& window) {
    ::setenv("XDG_RUNTIME_DIR", qPrintable(folder_.path()), 1);
    platform::SystemComm().SetListSystemPorts(false);
    before_ = platform::SetCommBackend(&platform::SystemComm());
    window.ReadLive({});
  }

  // A window in front, as the user has it.
  static void Front(ScopeWindow& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // The file dialog `window` shows, once it shows.
  static QFileDialog* DialogOf(ScopeWindow& window) {
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (QFileDialog* d : window.findChildren<QFileDialog*>())
            if (d->isVisible()) found = d;
          return found != nullptr;
        },
        kWaitMs);
    return found;
  }

  // The action of `window` whose text, without its mnemonic, is `text`.
  static QAction* ActionOf(ScopeWindow& window, const QString& text) {
    for (QAction* a : window.findChildren<QAction*>())
      if (a->text().remove('&') == text) return a;
    return nullptr;
  }

  platform::CommBackend* before_ = nullptr;
};

// Recording goes on across a loss: CSV keeps one header and the records, JSON lines the lost
// and found events among them; lines are written out while it goes on, not only at the end.
TEST_F(ScopeWindowTest, RecordsAcrossALoss) {
  const auto start = std::chrono::system_clock::now() - 1h;
  const recording::Event lost{start + 2500ms, 2500, recording::Lost{"no whole reply to \"s\""}};
  const recording::Event found{start + 4000ms, 4000,
                               recording::Found{"sim0", 115200, "A12345", "QRA"}};
  struct Case {
    const char* name;
    bool csv;
  };
  for (const Case& c :
       {Case{"night.csv", true}, Case{"night.jsonl", false}, Case{"night.json", false}}) {
    SCOPED_TRACE(c.name);
    ScopeWindow window(60);
    ASSERT_TRUE(window.RecordTo(Path(c.name)));
    std::string expected = c.csv ? recording::CsvHeader() + "\n" : "";
    for (int i = 0; i < 50; ++i) {
      if (i == 25) {
        window.TakeEvent(lost);
        if (!c.csv) expected += recording::EventJsonLine(lost) + "\n";
      }
      if (i == 25 + 3) {
        window.TakeEvent(found);
        if (!c.csv) expected += recording::EventJsonLine(found) + "\n";
      }
      if (i >= 25 && i < 40) continue;  // nothing while lost
      const recording::Record r = RecordAt(start, i);
      window.TakeRecord(r);
      expected += (c.csv ? recording::CsvLine(r) : recording::JsonLine(r)) + "\n";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return FileText(Path(c.name)) == expected; }, kWaitMs))
        << "not written out while recording";
    EXPECT_TRUE(window.Recording());
    EXPECT_EQ(window.RecordingStatus().toStdString(),
              std::string("Recording to ") + c.name + " \u00B7 35 records");
    window.close();
    EXPECT_FALSE(window.Recording());
    EXPECT_EQ(FileText(Path(c.name)), expected);
  }
}

// A write that fails stops the recording and says so where it stays in sight, and in a notice
// that does not hold the window up; so does a file that cannot be made.
TEST_F(ScopeWindowTest, AFailedWriteStopsTheRecordingAndIsTold) {
  ScopeWindow window(60);
  Front(window);
  ASSERT_TRUE(window.RecordTo("/dev/full"));
  const auto start = std::chrono::system_clock::now();
  for (int i = 0; i < 10; ++i) window.TakeRecord(RecordAt(start, i));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Recording(); }, kWaitMs));
  EXPECT_TRUE(window.RecordingStatus().startsWith("Recording stopped: /dev/full: "))
      << window.RecordingStatus().toStdString();
  EXPECT_TRUE(window.RecordingStatus().contains("No space left on device"));
  ASSERT_TRUE(window.Notice());
  EXPECT_TRUE(window.Notice()->isVisible());
  EXPECT_EQ(window.Notice()->windowModality(), Qt::NonModal);
  EXPECT_TRUE(window.Notice()->text().contains("No space left on device"));
  EXPECT_TRUE(window.Notice()->text().contains("up to a second before"));
  // Records go on into the history, and into no file.
  window.TakeRecord(RecordAt(start, 10));
  EXPECT_EQ(window.Read().Records().Count(), 11u);

  EXPECT_FALSE(window.RecordTo(Path("no such folder/x.csv")));
  EXPECT_FALSE(window.Recording());
  ASSERT_TRUE(window.Notice());
  EXPECT_TRUE(window.Notice()->text().contains("no such folder/x.csv: cannot be written"));
}

// The records of the charts' time span in tovra2-cli read's CSV columns: the same bytes in a
// German locale as in C.
TEST_F(ScopeWindowTest, ExportsTheView) {
  const auto start = std::chrono::system_clock::now() - 1h;
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  for (int i = 0; i <= 200; ++i) file.records.push_back(RecordAt(start, i));
  ScopeWindow window(60);
  window.ShowRecording(Path("night.jsonl"), file);
  Front(window);
  // From 5 s to 10 s: records 50 to 100, both ends in the view.
  const double from = static_cast<double>(scope::EpochMs(start)) + 5000, to = from + 5000;
  window.Chart().SetView({from, to});
  std::string expected = recording::CsvHeader() + "\n";
  for (int i = 50; i <= 100; ++i) expected += recording::CsvLine(RecordAt(start, i)) + "\n";

  QSignalSpy exported(&window, &ScopeWindow::CsvExported);
  ASSERT_TRUE(window.ExportCsv(Path("c.csv")));
  ASSERT_TRUE(exported.wait(10'000));  // a guard against a hang
  EXPECT_EQ(exported.last(), (QList<QVariant>{Path("c.csv"), true}));
  EXPECT_EQ(FileText(Path("c.csv")), expected);
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8"));
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ASSERT_TRUE(window.ExportCsv(Path("de.csv")));
  ASSERT_TRUE(exported.wait(10'000));
  std::setlocale(LC_ALL, before.c_str());
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(FileText(Path("de.csv")), expected);
}

// What an export's SVG holds: its lines (paths, polylines) and images, and its texts.
struct SvgParts {
  int lines = 0;
  int images = 0;
  QString text;
  bool wellFormed = false;
};
SvgParts PartsOf(const QString& path) {
  SvgParts parts;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return parts;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      parts.lines += xml.name() == QLatin1String("path") || xml.name() == QLatin1String("polyline");
      parts.images += xml.name() == QLatin1String("image");
    } else if (token == QXmlStreamReader::Characters) {
      parts.text += xml.text();
      parts.text += '\n';
    }
  }
  parts.wellFormed = !xml.hasError();
  return parts;
}

// The tab shown exported: as a picture of its pixels on the screen, and as a drawing in vectors,
// each under a title line with the encoder's serial and part numbers, the time shown with its date
// and the program; the name offered in the save dialog says whose and when.
TEST_F(ScopeWindowTest, ExportsTheTabShownUnderItsTitle) {
  const auto start =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - 1h);
  recording::Recording file;
  file.format = recording::FileFormat::kJsonLines;
  file.events.push_back({start, 0, recording::Found{"sim0", 115200, "AB12345", "QRA-7"}});
  file.recordsBefore.push_back(0);
  for (int i = 0; i <= 200; ++i) file.records.push_back(RecordAt(start, i));
  ScopeWindow window(60);
  window.resize(900, 700);
  window.ShowRecording(Path("night.jsonl"), file);
  Front(window);
  const double from = static_cast<double>(scope::EpochMs(start));
  window.ShowTime({from, from + 20'000});
  auto* tabs = window.findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(scope::EpochMs(start));
  const QString date = QLocale().toString(local.date(), QLocale::ShortFormat);

  struct Case {
    const char* name;
    QWidget* shown;
    const char* tab;
  };
  std::vector<QImage> pictures;
  for (const Case& c :
       {Case{"time", &window.Chart(), "Time "}, Case{"ring", &window.Ring(), "Ring "}}) {
    SCOPED_TRACE(c.name);
    tabs->setCurrentIndex(c.shown == &window.Ring());
    window.Chart().Refresh();
    window.Ring().Refresh();
    QApplication::processEvents();

    // The picture: the title band, then the tab's pixels as they show.
    const QString png = Path(QString(c.name) + ".png");
    ASSERT_TRUE(window.ExportPng(png));
    const QImage picture = QImage(png).convertToFormat(QImage::Format_RGB32);
    QImage shown = c.shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shown.setDevicePixelRatio(1);
    ASSERT_EQ(picture.width(), shown.width());
    const int band = picture.height() - shown.height();
    ASSERT_GT(band, 0);
    EXPECT_TRUE(picture.copy(0, band, shown.width(), shown.height()) == shown);
    int inked = 0;
    for (int y = 0; y < band; ++y)
      for (int x = 0; x < picture.width(); ++x) inked += picture.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 100) << "no title drawn";
    pictures.push_back(picture);

    // The drawing: vectors, no pictures, the title as text.
    const QString svg = Path(QString(c.name) + ".svg");
    ASSERT_TRUE(window.ExportSvg(svg));
    const SvgParts parts = PartsOf(svg);
    EXPECT_TRUE(parts.wellFormed);
    EXPECT_GT(parts.lines, 20);
    EXPECT_EQ(parts.images, 0);
    for (const QString& said :
         {QString("Serial AB12345"), QString("Part QRA-7"), c.tab + date, QString("Tovra-2 Scope")})
      EXPECT_TRUE(parts.text.contains(said))
          << said.toStdString() << " in " << parts.text.toStdString();
  }
  EXPECT_FALSE(pictures[0] == pictures[1]);

  // The name offered: the serial number, when the view starts and the tab, in the folder last used.
  scope::settings::SetFolderOf(Path("any"));
  QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  QFileDialog* dialog = DialogOf(window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->selectedFiles(),
            QStringList(Path("tovra2-AB12345-" + local.toString("yyyyMMdd-HHmmss") + "-ring.svg")));
  dialog->close();
}

// An export that cannot be written is told, and leaves no file, nor a part of one.
TEST_F(ScopeWindowTest, AnExportThatCannotBeWrittenLeavesNoFile) {
  ScopeWindow window(60);
  Front(window);
  {
    QFile plain(Path("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("x");
  }
  ASSERT_TRUE(QDir().mkdir(Path("locked")));
  {
    QFile old(Path("locked/view.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  ASSERT_EQ(::chmod(qPrintable(Path("locked")), 0500), 0);
  std::vector<QString> folders{Path("no such folder"), Path("plain.txt")};
  if (::geteuid() != 0) folders.push_back(Path("locked"));  // root writes there all the same
  const auto entries = [](const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  for (const QString& folder : folders) {
    for (const bool png : {true, false}) {
      SCOPED_TRACE(folder.toStdString() + (png ? " png" : " svg"));
      const QStringList before = entries(folder);
      const QString path = folder + (png ? "/view.png" : "/view.svg");
      EXPECT_FALSE(png ? window.ExportPng(path) : window.ExportSvg(path));
      ASSERT_TRUE(window.Notice());
      EXPECT_TRUE(window.Notice()->text().contains("cannot be written"))
          << window.Notice()->text().toStdString();
      EXPECT_EQ(entries(folder), before);
    }
  }
  EXPECT_EQ(FileText(Path("locked/view.png")), "old");
  ::chmod(qPrintable(Path("locked")), 0700);
}

// The name offered for an export: the serial number in characters safe in any file system, the
// local time the view starts at, the tab.
TEST(ScopeExportName, SafeAndTelling) {
  const QDateTime local(QDate(2026, 12, 13), QTime(3, 12, 5));
  const std::chrono::system_clock::time_point at{
      std::chrono::milliseconds(local.toMSecsSinceEpoch())};
  using scope::ExportedTab;
  struct Case {
    std::optional<std::string> serial;
    ExportedTab tab;
    bool times;  // else the time now
    const char* suffix;
    std::string name;
  };
  const std::string when = "-20261213-031205-";
  for (const Case& c : std::initializer_list<Case>{
           {"AB12345", ExportedTab::kTime, true, "png", "tovra2-AB12345" + when + "time.png"},
           {"A/B..\\x", ExportedTab::kRing, true, "svg", "tovra2-A_B_x" + when + "ring.svg"},
           {"../../etc/passwd", ExportedTab::kTime, true, "png",
            "tovra2-etc_passwd" + when + "time.png"},
           {"<b>\u00C4\x1b[0m 7</b>", ExportedTab::kTime, true, "png",
            "tovra2-b_0m_7_b" + when + "time.png"},
           {std::string(100, '9'), ExportedTab::kRing, true, "png",
            "tovra2-" + std::string(32, '9') + when + "ring.png"},
           {"///", ExportedTab::kTime, true, "svg", "tovra2" + when + "time.svg"},
           {std::nullopt, ExportedTab::kRing, false, "png", "tovra2" + when + "ring.png"},
       }) {
    scope::ExportFacts facts{c.tab, std::nullopt, std::nullopt};
    if (c.serial) facts.found = recording::Found{"sim0", 115200, *c.serial, "QRA"};
    if (c.times) facts.times = std::pair(at, at + 5s);
    const QString name = scope::ExportName(facts, c.suffix, c.times ? at + 1h : at);
    EXPECT_EQ(name.toStdString(), c.name) << c.serial.value_or("(none)");
  }
}

// The title line: whose, which tab and when, in the locale's date and time formats, and the
// program; the encoder's texts printable and bounded.
TEST(ScopeExportTitle, SaysWhoseWhenAndWhat) {
  const auto at = [](int day, int h, int m, int s) {
    return std::chrono::system_clock::time_point{std::chrono::milliseconds(
        QDateTime(QDate(2026, 12, day), QTime(h, m, s)).toMSecsSinceEpoch())};
  };
  const recording::Found found{"sim0", 115200, "AB12345", "QRA-7"};
  const recording::Found odd{"sim0", 115200, "<b>\x1b" + std::string(5000, '9'), "QRA\n"};
  using scope::ExportedTab;
  struct Case {
    std::optional<recording::Found> found;
    ExportedTab tab;
    std::optional<
        std::pair<std::chrono::system_clock::time_point, std::chrono::system_clock::time_point>>
        times;
    QLocale locale;
    std::string begins;  // then the offset from UTC, where there are times
  };
  for (const Case& c : std::initializer_list<Case>{
           {found, ExportedTab::kTime, std::pair(at(13, 3, 12, 5), at(13, 3, 14, 0)), QLocale::c(),
            "Serial AB12345 \u00B7 Part QRA-7 \u00B7 Time 13 Dec 2026 03:12:05 \u2013 03:14:00 "
            "UTC"},
           {found, ExportedTab::kRing, std::pair(at(13, 23, 59, 30), at(14, 0, 0, 30)),
            QLocale(QLocale::German, QLocale::Germany),
            "Serial AB12345 \u00B7 Part QRA-7 \u00B7 Ring 13.12.26 23:59:30 \u2013 14.12.26 "
            "00:00:30 UTC"},
           {std::nullopt, ExportedTab::kRing, std::nullopt, QLocale::c(),
            "Encoder not identified \u00B7 Ring no turn read yet \u00B7 Tovra-2 Scope"},
           {odd, ExportedTab::kTime, std::pair(at(13, 3, 12, 5), at(13, 3, 14, 0)), QLocale::c(),
            "Serial <b>\\x1b" + std::string(54, '9') + "... \u00B7 Part QRA\\x0a \u00B7 Time "},
       }) {
    const QString title = scope::ExportTitle({c.tab, c.found, c.times}, c.locale);
    EXPECT_TRUE(title.startsWith(QString::fromStdString(c.begins))) << title.toStdString();
    EXPECT_TRUE(title.contains(QString::fromUtf8(" \u00B7 Tovra-2 Scope"))) << title.toStdString();
    EXPECT_LE(title.size(), 300);
  }
}

// The status line's count of records recorded follows the locale.
// A long CSV export is written a chunk at a time while the window goes on: the call returns at
// once, the window's timers run and records arrive meanwhile, a second export waits its turn,
// and the file holds the records of the view when it began. Closed before it ends, the window
// leaves the file as it was.
TEST_F(ScopeWindowTest, ExportsALongRangeWhileTheWindowGoesOn) {
  const auto start = std::chrono::system_clock::now() - 1h;
  const int records = static_cast<int>(5 * scope::CsvExport::kChunk);
  recording::Recording file;
  file.format = recording::FileFormat::kCsv;
  for (int i = 0; i < records; ++i) file.records.push_back(RecordAt(start, i));
  auto window = std::make_unique<ScopeWindow>(60);
  window->ShowRecording(Path("long.csv"), file);
  Front(*window);
  QSignalSpy exported(window.get(), &ScopeWindow::CsvExported);

  ASSERT_TRUE(window->ExportCsv(Path("all.csv")));
  ASSERT_TRUE(window->CsvExporting());
  EXPECT_FALSE(QFile::exists(Path("all.csv"))) << "written before the call returned";
  EXPECT_FALSE(window->ExportCsv(Path("other.csv")));  // one at a time, and said
  ASSERT_TRUE(window->Notice());
  EXPECT_TRUE(window->Notice()->text().contains("all.csv is under way"));
  window->Notice()->close();
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(0);
  window->TakeRecord(RecordAt(start, records));  // after the view: not in the file
  ASSERT_TRUE(exported.wait(60'000));            // a guard against a hang
  tick.stop();
  EXPECT_EQ(exported.last(), (QList<QVariant>{Path("all.csv"), true}));
  EXPECT_GE(ticks, 4) << "the window's loop did not run between the chunks";
  EXPECT_FALSE(window->CsvExporting());
  const recording::Recording back = recording::ReadRecording(Path("all.csv"));
  EXPECT_FALSE(back.malformed);
  EXPECT_EQ(back.records.size(), static_cast<size_t>(records));

  // Closed while exporting: no file, and no part of one beside it.
  ASSERT_TRUE(window->ExportCsv(Path("late.csv")));
  window->close();
  window.reset();
  QApplication::processEvents();
  EXPECT_EQ(QDir(Path("")).entryList({"late.csv*"}, QDir::Files), QStringList());
}

TEST_F(ScopeWindowTest, CountsInTheLocale) {
  ScopeWindow window(60);
  ASSERT_TRUE(window.RecordTo(Path("n.csv")));
  const auto start = std::chrono::system_clock::now();
  for (int i = 0; i < 1234; ++i) window.TakeRecord(RecordAt(start, i));
  struct Case {
    QLocale locale;
    const char* text;
  };
  for (const Case& c : {Case{QLocale::c(), "Recording to n.csv \u00B7 1234 records"},
                        Case{QLocale(QLocale::German, QLocale::Germany),
                             "Recording to n.csv \u00B7 1.234 records"}}) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(window.RecordingStatus().toStdString(), c.text);
  }
  QLocale::setDefault(QLocale::c());
}

// Recording to a file that is there already: asked once, by the window (the dialog's own
// question off), then the file replaced, added to (a last line cut short taken off and said),
// or left as it was; nothing done to it while the question shows.
TEST_F(ScopeWindowTest, AsksWhetherToReplaceOrAddToAFileThere) {
  ScopeWindow window(60);
  Front(window);
  LiveWithoutPorts(window);
  const auto start = std::chrono::system_clock::now();
  const auto row = [&](int i) { return recording::CsvLine(RecordAt(start, i)) + "\n"; };
  const std::string header = recording::CsvHeader() + "\n";
  const std::string torn = row(1).substr(0, 20);
  const std::string added = row(5) + row(6);
  struct Case {
    const char* button;
    std::string after;  // the file afterwards
    const char* said;   // in the status line
  };
  for (const Case& c :
       {Case{"Add to it", header + row(0) + added,
             "there.csv: its last line was cut short: 20 bytes taken off"},
        Case{"Replace", header + added, ""}, Case{"Cancel", header + row(0) + torn, ""}}) {
    SCOPED_TRACE(c.button);
    {
      QFile there(Path("there.csv"));
      ASSERT_TRUE(there.open(QIODevice::WriteOnly));
      there.write(QByteArray::fromStdString(header + row(0) + torn));
    }
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    QFileDialog* dialog = DialogOf(window);
    ASSERT_TRUE(dialog);
    // Its own question would block here.
    ASSERT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    dialog->selectFile(Path("there.csv"));
    static_cast<QDialog*>(dialog)->accept();  // as its Save button does
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QMessageBox* b : window.findChildren<QMessageBox*>())
            if (b->isVisible()) box = b;
          return box != nullptr;
        },
        kWaitMs));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().startsWith("there.csv is there already.")) << box->text().toStdString();
    window.TakeRecord(RecordAt(start, 4));  // before the answer: not recorded
    EXPECT_FALSE(window.Recording());
    EXPECT_EQ(FileText(Path("there.csv")), header + row(0) + torn);
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : box->buttons())
      if (b->text().remove('&') == c.button) button = b;
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(window.Recording() != nullptr, std::string(c.button) != "Cancel");
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith(c.said))
        << window.statusBar()->currentMessage().toStdString();
    if (window.Recording()) {
      window.TakeRecord(RecordAt(start, 5));
      window.TakeRecord(RecordAt(start, 6));
      window.StopRecording();
    }
    EXPECT_EQ(FileText(Path("there.csv")), c.after);
    Front(window);
  }
  // Named by a program rather than chosen in the dialog: left as it was unless it says what to
  // do with it.
  EXPECT_FALSE(window.RecordTo(Path("there.csv")));
  EXPECT_FALSE(window.Recording());
  EXPECT_EQ(FileText(Path("there.csv")), header + row(0) + torn);
}

// tovra2-scope --record to a file with something in it: refused on standard error with status
// 2 before any window, unless --append, which refuses a file of another format; the file left
// as it was.
TEST_F(ScopeWindowTest, RecordRefusesAFileThereUnlessAppendAndOfItsFormat) {
  const std::string csv = recording::CsvHeader() + "\n";
  const std::string json =
      "{\"event\":\"lost\",\"utc\":\"2026-12-12T17:30:01.123Z\",\"what\":\"x\"}\n";
  struct Case {
    const char* name;
    std::string holds;
    std::string said;
    QStringList more = {};
  };
  for (const Case& c :
       {Case{"keep.csv", csv,
             ": there is a file of " + std::to_string(csv.size()) +
                 " bytes there already: it is not replaced unasked (--append adds to it)"},
        Case{"keep.jsonl", json, ": there is a file of "},
        Case{"night.csv",
             json,
             ": it holds JSON lines, not CSV: nothing is added to it",
             {"--append"}},
        Case{"night.jsonl", csv, ": it holds CSV, not JSON lines", {"--append"}}}) {
    SCOPED_TRACE(c.name);
    {
      QFile there(Path(c.name));
      ASSERT_TRUE(there.open(QIODevice::WriteOnly));
      there.write(QByteArray::fromStdString(c.holds));
    }
    QProcess scope;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display at all: refused before one is needed.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.insert("XDG_CONFIG_HOME", folder_.path());
    scope.setProcessEnvironment(environment);
    scope.start(TOVRA2_SCOPE, QStringList{"--port", "nothere", "--record", Path(c.name)} + c.more);
    ASSERT_TRUE(scope.waitForFinished(kWaitMs));
    EXPECT_EQ(scope.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scope.exitCode(), 2);
    const std::string said = scope.readAllStandardError().toStdString();
    EXPECT_EQ(said.rfind("tovra2-scope: " + Path(c.name).toStdString() + c.said, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(FileText(Path(c.name)), c.holds);
  }
}
// Adding to a file whose last line has no line end: a whole record of the program's is completed
// and said; a user's line is refused, said, and the file left as it was.
TEST_F(ScopeWindowTest, AddingCompletesAWholeLastRecordAndRefusesAUsersLine) {
  ScopeWindow window(60);
  Front(window);
  const auto start = std::chrono::system_clock::now();
  // Read as from an encoder: the air gap the one its signal level gives (code length 7).
  const auto read = [&](int i) {
    recording::Record r = RecordAt(start, i);
    float k = 0, n = 0;
    protocol::AirGapCoefficients(7, k, n);
    r.airGap = protocol::AirGapOf(r.signalLevel, k, n);
    return recording::AsWritten(r);
  };
  const std::string whole = CsvText(start, 0, 2, true) + recording::CsvLine(read(2));
  {
    QFile there(Path("whole.csv"));
    ASSERT_TRUE(there.open(QIODevice::WriteOnly));
    there.write(QByteArray::fromStdString(whole));
  }
  ASSERT_TRUE(window.RecordTo(Path("whole.csv"), scope::Existing::kAppend));
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
            "whole.csv: its last line, a whole record without its line end, is completed");
  window.TakeRecord(read(3));
  window.StopRecording();
  EXPECT_EQ(FileText(Path("whole.csv")), whole + "\n" + recording::CsvLine(read(3)) + "\n");

  const std::string users = recording::CsvHeader() + "\nmy note\n2024-05-01";
  {
    QFile there(Path("users.csv"));
    ASSERT_TRUE(there.open(QIODevice::WriteOnly));
    there.write(QByteArray::fromStdString(users));
  }
  EXPECT_FALSE(window.RecordTo(Path("users.csv"), scope::Existing::kAppend));
  EXPECT_FALSE(window.Recording());
  ASSERT_TRUE(window.Notice());
  EXPECT_TRUE(window.Notice()->text().contains(
      "users.csv: its last line has no line end and the line before it is not one of this "
      "program's"))
      << window.Notice()->text().toStdString();
  EXPECT_EQ(FileText(Path("users.csv")), users);
}

// An export never replaces the file being recorded into, by whatever name it is given (a link),
// nor the recording a window shows or its reference: each export refused, said in the status line
// and a notice, the file and the recording going on as they were. A CSV export under way when a
// recording begins into its file is not written over it.
TEST_F(ScopeWindowTest, AnExportOntoTheRecordingIsRefused) {
  const auto start = std::chrono::system_clock::now() - 1h;
  ScopeWindow window(60);
  Front(window);
  ASSERT_TRUE(window.RecordTo(Path("rec.csv")));
  for (int i = 0; i < 20; ++i) window.TakeRecord(RecordAt(start, i));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return FileText(Path("rec.csv")) == CsvText(start, 0, 20, true); }, kWaitMs));
  ASSERT_EQ(::symlink(qPrintable(Path("rec.csv")), qPrintable(Path("link.csv"))), 0);
  const auto exports = [](ScopeWindow& w) {
    return std::vector<std::pair<const char*, std::function<bool(const QString&)>>>{
        {"CSV", [&w](const QString& p) { return w.ExportCsv(p); }},
        {"PNG", [&w](const QString& p) { return w.ExportPng(p); }},
        {"SVG", [&w](const QString& p) { return w.ExportSvg(p); }},
        {"statistics", [&w](const QString& p) { return w.ExportStatistics(p); }},
        {"mounting report", [&w](const QString& p) { return w.WriteMountingReport(p); }}};
  };
  const auto refused = [](ScopeWindow& w, const QString& said) {
    EXPECT_TRUE(w.statusBar()->currentMessage().contains(said))
        << w.statusBar()->currentMessage().toStdString();
    ASSERT_TRUE(w.Notice());
    EXPECT_TRUE(w.Notice()->isVisible());
    EXPECT_TRUE(w.Notice()->text().contains(said)) << w.Notice()->text().toStdString();
    w.Notice()->close();
    EXPECT_FALSE(w.CsvExporting());
  };
  for (const auto& [what, exporting] : exports(window)) {
    for (const char* name : {"rec.csv", "link.csv"}) {
      SCOPED_TRACE(std::string(what) + " onto " + name);
      EXPECT_FALSE(exporting(Path(name)));
      refused(window, "is the file being recorded into: an export never replaces it");
      EXPECT_EQ(FileText(Path("rec.csv")), CsvText(start, 0, 20, true));
    }
  }
  // The recording goes on.
  ASSERT_TRUE(window.Recording());
  window.TakeRecord(RecordAt(start, 20));
  EXPECT_TRUE(window.RecordingStatus().endsWith("21 records"))
      << window.RecordingStatus().toStdString();
  window.StopRecording();
  EXPECT_EQ(FileText(Path("rec.csv")), CsvText(start, 0, 21, true));

  // The recording a window shows, and its reference.
  {
    QFile reference(Path("ref.csv"));
    ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
    reference.write(QByteArray::fromStdString(CsvText(start, 0, 10, true)));
  }
  ScopeWindow* shown = window.OpenRecording(Path("rec.csv"));
  ASSERT_TRUE(shown);
  QSignalSpy read(shown, &ScopeWindow::FileShown);
  ASSERT_TRUE(read.wait(kWaitMs));
  ASSERT_TRUE(shown->OpenReference(Path("ref.csv")));
  for (const auto& [what, exporting] : exports(*shown)) {
    for (const char* name : {"rec.csv", "ref.csv"}) {
      SCOPED_TRACE(std::string(what) + " onto the shown " + name);
      EXPECT_FALSE(exporting(Path(name)));
      refused(*shown, "is the recording shown: an export does not replace it");
    }
  }
  EXPECT_EQ(FileText(Path("rec.csv")), CsvText(start, 0, 21, true));
  EXPECT_EQ(FileText(Path("ref.csv")), CsvText(start, 0, 10, true));
  EXPECT_TRUE(shown->ExportPng(Path("view.png")));  // another file
  shown->close();

  // A recording begun into the file a CSV export is writing: the export is not written over it.
  recording::Recording file;
  file.format = recording::FileFormat::kCsv;
  const int records = static_cast<int>(2 * scope::CsvExport::kChunk);
  for (int i = 0; i < records; ++i) file.records.push_back(RecordAt(start, i));
  ScopeWindow other(60);
  other.ShowRecording(Path("long.csv"), file);
  QSignalSpy exported(&other, &ScopeWindow::CsvExported);
  ASSERT_TRUE(other.ExportCsv(Path("late.csv")));
  ASSERT_TRUE(window.RecordTo(Path("late.csv")));
  window.TakeRecord(RecordAt(start, 0));
  ASSERT_TRUE(exported.wait(60'000));  // a guard against a hang
  EXPECT_EQ(exported.last(), (QList<QVariant>{Path("late.csv"), false}));
  window.StopRecording();
  EXPECT_EQ(FileText(Path("late.csv")), CsvText(start, 0, 1, true));
}

// The file being recorded into removed, saved over or moved away: the recording stops at the next
// write-out and says so in the status line and a notice, its count of records with it; nothing is
// written to another file.
TEST_F(ScopeWindowTest, ARecordingStopsWhenItsFileIsRemovedReplacedOrMoved) {
  const auto start = std::chrono::system_clock::now() - 1h;
  const struct {
    const char* what;
    void (*change)(const QString& path);
    const char* said;
    const char* left;  // the file at the path afterwards
  } cases[] = {
      {"removed", [](const QString& path) { QFile::remove(path); }, "was removed", "(unreadable)"},
      {"saved over",
       [](const QString& path) {
         QFile other(path + ".new");
         ASSERT_TRUE(other.open(QIODevice::WriteOnly));
         other.write("other\n");
         other.close();
         ASSERT_EQ(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
       },
       "was replaced by another file", "other\n"},
      {"moved", [](const QString& path) { QFile::rename(path, path + ".old"); },
       "was moved or renamed", "(unreadable)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path(QString("rec-%1.csv").arg(&c - cases));
    ScopeWindow window(60);
    Front(window);
    ASSERT_TRUE(window.RecordTo(path));
    for (int i = 0; i < 5; ++i) window.TakeRecord(RecordAt(start, i));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return FileText(path) == CsvText(start, 0, 5, true); }, kWaitMs));
    c.change(path);
    for (int i = 5; i < 10; ++i) window.TakeRecord(RecordAt(start, i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Recording(); }, kWaitMs));
    const QString said = "Recording stopped: " + path + " " + c.said;
    EXPECT_EQ(window.RecordingStatus(), said) << window.RecordingStatus().toStdString();
    ASSERT_TRUE(window.Notice());
    EXPECT_TRUE(window.Notice()->isVisible());
    EXPECT_TRUE(window.Notice()->text().startsWith(said)) << window.Notice()->text().toStdString();
    EXPECT_TRUE(window.Notice()->text().contains("in no file"));
    // Records go on into the history, and into no file.
    window.TakeRecord(RecordAt(start, 10));
    EXPECT_EQ(window.Read().Records().Count(), 11u);
    EXPECT_EQ(window.RecordingStatus(), said);
    EXPECT_EQ(FileText(path), c.left);
    if (std::string(c.what) == "moved") {
      EXPECT_EQ(FileText(path + ".old"), CsvText(start, 0, 5, true));
    }
  }
}

// Live, --from and --to naming a time already over: refused with status 2 before any window,
// since nothing read from now on can come into it.
TEST_F(ScopeWindowTest, LiveRefusesATimeAlreadyOver) {
  QProcess scope;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.remove("DISPLAY");
  environment.insert("XDG_CONFIG_HOME", folder_.path());
  environment.insert("TZ", "Europe/Berlin");
  scope.setProcessEnvironment(environment);
  scope.start(TOVRA2_SCOPE,
              {"--port", "nothere", "--from", "2026-10-25 02:30", "--to", "2026-10-25 02:15"});
  ASSERT_TRUE(scope.waitForFinished(kWaitMs));
  EXPECT_EQ(scope.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(scope.exitCode(), 2);
  // The night the clock went back: to the second 02:15.
  EXPECT_EQ(scope.readAllStandardError().toStdString(),
            "tovra2-scope: the time asked, 2026-10-25 02:30:00 UTC+02:00 \u2013 2026-10-25 "
            "02:15:00 UTC+01:00, is over: live, only what is read from now on is shown; open a "
            "recording of it instead\n");
}

// What a window was left as, the next one starts as; --span goes before the span kept.
TEST_F(ScopeWindowTest, RemembersBetweenWindows) {
  {
    ScopeWindow first(60);
    Front(first);
    first.resize(700, 500);
    first.ZoomOut();  // following: 120 s
    EXPECT_EQ(first.SpanMs(), 120000);
    ASSERT_TRUE(first.RecordTo(Path("a.jsonl")));
    // The angle's chart made taller by dragging the gap under it, the temperature's chart
    // hidden from the View menu, and the flags all shown.
    scope::Charts& charts = first.Chart();
    QCustomPlot& plot = charts.Plot();
    charts.Refresh();
    plot.replot();
    QCPAxisRect* angle = plot.axisRects()[1];
    const int before = angle->height();
    const QPoint gap(angle->center().x(), angle->bottom() + 2);
    const auto mouse = [&](QEvent::Type type, QPoint at) {
      QMouseEvent event(type, at, plot.mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(&plot, &event);
    };
    mouse(QEvent::MouseButtonPress, gap);
    mouse(QEvent::MouseMove, gap + QPoint(0, 20));
    mouse(QEvent::MouseButtonRelease, gap + QPoint(0, 20));
    EXPECT_TRUE(first.Following()) << "a drag of the gap is not a drag of the time";
    charts.Refresh();
    plot.replot();
    EXPECT_NEAR(angle->height(), before + 20, 2);
    for (QAction* action : first.findChildren<QAction*>()) {
      if (action->text() == QString::fromUtf8("Temperature (°C)")) action->trigger();
      if (action->text() == "All status &flags") action->trigger();
    }
    EXPECT_FALSE(charts.ChartShown(2));
    EXPECT_TRUE(charts.AllFlags());
    first.close();
  }
  scope::Options options;
  EXPECT_EQ(scope::settings::SpanToFollow(options), 120u);
  options.spanSeconds = 5;
  options.spanGiven = true;
  EXPECT_EQ(scope::settings::SpanToFollow(options), 5u);
  EXPECT_EQ(scope::settings::RecordingFormat(), recording::FileFormat::kJsonLines);

  ScopeWindow second(120);
  Front(second);
  EXPECT_EQ(second.size(), QSize(700, 500));
  EXPECT_FALSE(second.Chart().ChartShown(2));
  EXPECT_TRUE(second.Chart().AllFlags());
  EXPECT_GT(second.Chart().Weights()[0], second.Chart().Weights()[1]);
  // The settings file is the test's.
  EXPECT_TRUE(QFile::exists(Path("tovra2/tovra2-scope.conf")));
}

// The menus' actions and their keys; each key asks for a file in a dialog that, answered,
// does what the action says, and records keep arriving while it shows.
TEST_F(ScopeWindowTest, ActionsAndTheirKeys) {
  ScopeWindow window(60);
  Front(window);
  struct Case {
    const char* text;
    QList<QKeySequence> keys;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Open recording…", {QKeySequence::Open}},
           {"Record to file…", {QKeySequence("Ctrl+R")}},
           {"Export view as PNG…", {QKeySequence("Ctrl+E")}},
           {"Export view as SVG…", {QKeySequence("Ctrl+Shift+E")}},
           {"Export visible range as CSV…", {QKeySequence("Ctrl+Alt+E")}},
           {"Quit", {QKeySequence::Quit}},
           {"Pause", {QKeySequence(Qt::Key_Space)}},
           {"Zoom in", {QKeySequence::ZoomIn, QKeySequence("+")}},
           {"Zoom out", {QKeySequence::ZoomOut, QKeySequence("-")}},
           {"Show all", {QKeySequence("Ctrl+0"), QKeySequence(Qt::Key_Home)}},
           {"Follow latest", {QKeySequence(Qt::Key_End)}},
           {"About Tovra-2 Scope", {}},
       }) {
    QAction* action = ActionOf(window, c.text);
    ASSERT_TRUE(action) << c.text;
    EXPECT_EQ(action->shortcuts(), c.keys) << c.text;
  }
  const QStringList menus = [&] {
    QStringList texts;
    for (QAction* a : window.menuBar()->actions()) texts << a->text().remove('&');
    return texts;
  }();
  EXPECT_EQ(menus, QStringList({"File", "View", "Help"}));

  // About: the program, its version, its licence said plainly, the toolkit's version.
  ActionOf(window, "About Tovra-2 Scope")->trigger();
  QMessageBox* about = nullptr;
  for (QMessageBox* box : window.findChildren<QMessageBox*>())
    if (box->isVisible()) about = box;
  ASSERT_TRUE(about);
  for (const QString& text : {QString("Tovra-2 Scope "), QString("GPL-3"),
                              QString("QCustomPlot 2.1"), "Qt " + QString(qVersion())})
    EXPECT_TRUE(about->text().contains(text)) << about->text().toStdString();
  about->close();

  // The view's keys.
  QTest::keyClick(&window, Qt::Key_Space);
  EXPECT_FALSE(window.Following());
  QTest::keyClick(&window, Qt::Key_End);
  EXPECT_TRUE(window.Following());
  QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(window.SpanMs(), 120000);
  QTest::keyClick(&window, Qt::Key_Plus);
  EXPECT_EQ(window.SpanMs(), 60000);
  QTest::keyClick(&window, Qt::Key_Home);
  EXPECT_FALSE(window.Following());

  const auto start = std::chrono::system_clock::now();
  int next = 0;
  const auto answer = [&](QFileDialog* dialog, const QString& path) {
    ASSERT_TRUE(dialog);
    // Records arrive while it shows.
    for (int i = 0; i < 5; ++i) window.TakeRecord(RecordAt(start, next++));
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // as its Save or Open button does
    // Back in the window's event loop: what was let go of is deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
  answer(DialogOf(window), Path("keyed.png"));
  EXPECT_FALSE(QImage(Path("keyed.png")).isNull());
  QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  answer(DialogOf(window), Path("keyed.svg"));
  EXPECT_TRUE(QFile::exists(Path("keyed.svg")));
  QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
  QSignalSpy exported(&window, &ScopeWindow::CsvExported);
  answer(DialogOf(window), Path("keyed.csv"));
  ASSERT_TRUE(exported.count() == 1 || exported.wait(10'000));
  EXPECT_TRUE(FileText(Path("keyed.csv")).starts_with(recording::CsvHeader() + "\n"));
  // The window active again, as a window manager makes it once a dialog is gone (the offscreen
  // platform has none).
  Front(window);

  // Recording: live only. A name without a suffix takes the filter chosen.
  EXPECT_FALSE(ActionOf(window, "Record to file…")->isEnabled());
  LiveWithoutPorts(window);
  EXPECT_TRUE(ActionOf(window, "Record to file…")->isEnabled());
  QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
  QFileDialog* dialog = DialogOf(window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->selectedNameFilter(), "CSV (*.csv)");
  // The user picks the other filter in the dialog's list of them.
  auto* filters = dialog->findChild<QComboBox*>("fileTypeCombo");
  ASSERT_TRUE(filters);
  filters->setCurrentIndex(1);
  emit filters->activated(1);
  emit filters->textActivated(filters->itemText(1));
  EXPECT_EQ(dialog->selectedNameFilter(), "JSON lines (*.jsonl *.json)");
  answer(dialog, Path("keyed"));
  ASSERT_TRUE(window.Recording());
  EXPECT_EQ(window.Recording()->Path(), Path("keyed.jsonl"));
  EXPECT_EQ(window.Recording()->Format(), recording::FileFormat::kJsonLines);
  ASSERT_TRUE(ActionOf(window, "Stop recording"));
  window.TakeRecord(RecordAt(start, next++));
  QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(window.Recording());
  EXPECT_EQ(FileText(Path("keyed.jsonl")), recording::JsonLine(RecordAt(start, next - 1)) + "\n");
  EXPECT_EQ(scope::settings::Folder(), folder_.path());

  // A recording opened shows in a window of its own.
  QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
  dialog = DialogOf(window);
  ASSERT_TRUE(dialog);
  dialog->selectFile(Path("keyed.csv"));
  static_cast<QDialog*>(dialog)->accept();  // as its Save or Open button does
  ScopeWindow* opened = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* s = qobject_cast<ScopeWindow*>(w); s && s != &window) opened = s;
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->Status().contains("keyed.csv")) << opened->Status().toStdString();
  EXPECT_FALSE(opened->Following());
  opened->close();
}

// `lines` written to the file at `path`, one a line.
void WriteLines(const QString& path, const std::vector<std::string>& lines) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  for (const std::string& line : lines) file.write((line + "\n").c_str());
}

// The pixels of `image` that are exactly `colour`.
int PixelsOf(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == colour;
  return count;
}

// A recording with markup in every text it holds (the ports, the serial and part numbers, what
// was lost, the operation's name and outcome) and in its file's name, read as the scope reads a
// file: every label shows it as plain text, bounded, and nothing of it is rendered as markup (no
// large green "PASS") in the window, its markers, a notice or the SVG drawing of the view.
TEST_F(ScopeWindowTest, ShowsOutsideTextAsPlainText) {
  const std::string pass = "<b><font color=green size=6>PASS: check passed</font></b><!--";
  const QRgb green = qRgb(0x00, 0x80, 0x00) & 0xFFFFFF;  // HTML's "green"
  // The check of the pixels sees markup rendered: a label taking rich text, as they do unless
  // told otherwise, shows that green.
  {
    QLabel rich(QString::fromStdString(pass));
    rich.resize(600, 100);
    rich.show();
    ASSERT_GT(PixelsOf(rich.grab().toImage(), green), 50);
  }

  const auto start = std::chrono::system_clock::now() - 1h;
  const auto at = [&](int i) { return start + std::chrono::milliseconds(100 * i); };
  using recording::Event;
  using Stage = recording::Operation::Stage;
  const std::string serial = "<img src=x>" + std::string(5000, '9');
  const recording::Found found{pass, 115200, serial, "<a href=x>QRA</a>"};
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    if (i == 0 || i == 250) lines.push_back(recording::EventJsonLine(Event{at(i), 0, found}));
    if (i == 100)
      lines.push_back(recording::EventJsonLine(
          Event{at(i), 0, recording::Operation{"<i>zero</i>", Stage::kStarted, ""}}));
    if (i == 130)
      lines.push_back(recording::EventJsonLine(
          Event{at(i), 0, recording::Operation{"<i>zero</i>", Stage::kFinished, pass}}));
    if (i == 200) lines.push_back(recording::EventJsonLine(Event{at(i), 0, recording::Lost{pass}}));
    lines.push_back(recording::JsonLine(RecordAt(start, i)));
  }
  const QString name = "<b><font color=green size=6>PASS.jsonl";
  WriteLines(Path(name), lines);

  ScopeWindow window(60);
  window.resize(1000, 700);
  Front(window);
  QSignalSpy shown(&window, &ScopeWindow::FileShown);
  window.LoadRecording(Path(name));
  ASSERT_TRUE(shown.wait(kWaitMs));
  QApplication::processEvents();

  // The status line: the file's name, the port and the serial number, bounded, as text.
  const QString status = window.Status();
  for (const std::string& part :
       {name.toStdString(), pass, "<img src=x>" + std::string(50, '9') + "...",
        std::string("<a href=x>QRA</a>")})
    EXPECT_TRUE(status.contains(QString::fromStdString(part)))
        << part << " in " << status.toStdString();
  EXPECT_LE(status.size(), 400);
  // The markers, drawn as text.
  window.Chart().Refresh();
  QStringList markers;
  for (const scope::Marker& m : window.Chart().Markers())
    if (!m.flag) markers << m.text;
  const std::string shownFound =
      "found " + pass + " at 115200 baud, <img src=x>" + std::string(50, '9') + "...";
  EXPECT_EQ(markers.join('|').toStdString(), shownFound + "|<i>zero</i> started|<i>zero</i>: " +
                                                 pass + "|lost: " + pass + "|" + shownFound);

  // Nothing green as HTML makes it, on either tab.
  window.Chart().Plot().replot();
  EXPECT_EQ(PixelsOf(window.grab().toImage(), green), 0);
  window.ShowRing();
  QApplication::processEvents();
  EXPECT_EQ(PixelsOf(window.grab().toImage(), green), 0);
  int labels = 0;
  bool statusShown = false;
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    ++labels;
    statusShown = statusShown || label->text() == status;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_TRUE(statusShown);
  EXPECT_GE(labels, 4);  // the status line, the ring's coverage, its mounting report and figures
  // No tooltip carries the texts (a tooltip takes markup where it looks like some).
  for (const QWidget* widget : window.findChildren<QWidget*>())
    EXPECT_FALSE(widget->toolTip().contains("PASS")) << widget->toolTip().toStdString();
  for (const QAction* action : window.findChildren<QAction*>())
    EXPECT_FALSE(action->toolTip().contains("PASS")) << action->toolTip().toStdString();

  // A notice naming a file: as text.
  EXPECT_FALSE(window.ExportPng(Path(name + "/view.png")));
  ASSERT_NE(window.Notice(), nullptr);
  EXPECT_EQ(window.Notice()->textFormat(), Qt::PlainText);
  EXPECT_EQ(PixelsOf(window.Notice()->grab().toImage(), green), 0);

  // The drawing of the charts holds the markers' texts and its title line as text: well-formed
  // XML, the markup in its characters, bounded.
  window.findChild<QTabWidget*>()->setCurrentIndex(0);
  ASSERT_TRUE(window.ExportSvg(Path("view.svg")));
  QFile svg(Path("view.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&svg);
  QString characters;
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::Characters) characters += xml.text();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_TRUE(characters.contains(QString::fromStdString("found " + pass)))
      << characters.left(2000).toStdString();
  EXPECT_TRUE(characters.contains(
      QString::fromStdString("Serial <img src=x>" + std::string(50, '9') + "...")))
      << characters.left(2000).toStdString();
}

// A ring 60 µm off centre at 200°, read 1.5° a reading, then one 20 µm off centre at 90°:
// record `i`, every 10 ms from `start`.
recording::Record RingRecordAt(std::chrono::system_clock::time_point start, int i, bool second) {
  recording::Record r = RecordAt(start, 0);
  r.utc = start + std::chrono::milliseconds(10 * i);
  r.elapsedMs = static_cast<uint64_t>(10 * i);
  r.degrees = std::fmod(0.35 + 1.5 * i, 360.0);
  r.positionError = false;
  const double micrometres = second ? 20 : 60, angle = second ? 90 : 200;
  r.airGap = 250 + micrometres * std::cos((r.degrees - angle) * M_PI / 180);
  return r;
}

// The ring view shows one mounting: where the encoder is found again, live or in a recording,
// it starts again with the records after; a loss alone does not start it again.
TEST_F(ScopeWindowTest, FoundAgainStartsTheRingAgain) {
  const auto start = std::chrono::system_clock::now() - 1h;
  using recording::Event;
  const recording::Found found{"sim0", 115200, "A12345", "QRA"};
  const Event first{start, 0, found};
  const Event lost{start + 10s, 10000, recording::Lost{"no whole reply"}};
  const Event again{start + 10s, 10000, found};
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "a recording" : "live");
    ScopeWindow window(60);
    if (file) {
      std::vector<std::string> lines{recording::EventJsonLine(first)};
      for (int i = 0; i < 2000; ++i) {
        if (i == 1000) {
          lines.push_back(recording::EventJsonLine(lost));
          lines.push_back(recording::EventJsonLine(again));
        }
        lines.push_back(recording::JsonLine(RingRecordAt(start, i, i >= 1000)));
      }
      WriteLines(Path("again.jsonl"), lines);
      QSignalSpy shown(&window, &ScopeWindow::FileShown);
      window.LoadRecording(Path("again.jsonl"));
      ASSERT_TRUE(shown.wait(kWaitMs));
    } else {
      window.TakeEvent(first);
      for (int i = 0; i < 1000; ++i) window.TakeRecord(RingRecordAt(start, i, false));
      window.TakeEvent(lost);
      EXPECT_EQ(window.Ring().Profile().Count(), 1000u) << "started again at a loss";
      window.TakeEvent(again);
      EXPECT_EQ(window.Ring().Profile().Count(), 0u);
      for (int i = 1000; i < 2000; ++i) window.TakeRecord(RingRecordAt(start, i, true));
    }
    EXPECT_EQ(window.Ring().Profile().Count(), 1000u);
    EXPECT_EQ(window.Ring().Mounting().Started(), recording::RingStart::kFoundAgain);
    const recording::MountingReport report = recording::Mounting(window.Ring().Profile());
    ASSERT_TRUE(report.eccentricity.has_value());
    EXPECT_NEAR(report.eccentricity->micrometres, 20, 0.1);
    EXPECT_NEAR(report.eccentricity->degrees, 90, 0.5);
    const QString text = window.Ring().ReportText();
    EXPECT_TRUE(text.contains("since the encoder was found again")) << text.toStdString();
    EXPECT_TRUE(text.contains(scope::TimeSpanText(start + 10s, start + 19990ms)))
        << text.toStdString();
  }
}

// Closing the window while a file dialog shows closes the dialog; its answer is dropped.
TEST_F(ScopeWindowTest, ClosedWhileAskingForAFile) {
  auto window = std::make_unique<ScopeWindow>(60);
  Front(*window);
  QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
  QPointer<QFileDialog> dialog = DialogOf(*window);
  ASSERT_TRUE(dialog);
  window->close();
  EXPECT_FALSE(dialog && dialog->isVisible());
  if (dialog) {
    dialog->selectFile(Path("late.png"));
    emit dialog->fileSelected(Path("late.png"));
  }
  EXPECT_FALSE(QFile::exists(Path("late.png")));
  window.reset();
  EXPECT_FALSE(dialog);
}

// A recording read on a worker thread: nothing is taken before the window's event loop runs;
// then every record and event in file order, into the charts and the ring view, the bytes read
// up to the file's size, the whole file in view up to its last event, and that event (the loss
// that ends the night) drawn in the charts' last pixel column.
TEST_F(ScopeWindowTest, ReadsARecordingOnAWorkerThread) {
  const auto start = std::chrono::system_clock::now() - 24h;
  const int records = 33089;  // batches of them, the last one short
  ASSERT_GT(records, static_cast<int>(2 * scope::Loader::kBatchRecords));
  const auto at = [&](int i) { return start + std::chrono::milliseconds(i * 100); };
  const std::vector<std::pair<int, recording::Event>> events = {
      {0, {start - 50ms, 0, recording::Found{"sim0", 115200, "A12345", "QRA"}}},
      {20000, {at(20000) - 50ms, 0, recording::Lost{"no whole reply to \"s\""}}},
      {20000, {at(20000) - 10ms, 0, recording::Found{"sim0", 115200, "A12345", "QRA"}}},
      {records, {at(records) + 400ms, 0, recording::Lost{"no whole reply to \"t\""}}},
  };
  std::string text;
  size_t next = 0;
  for (int i = 0; i <= records; ++i) {
    for (; next < events.size() && events[next].first == i; ++next)
      text += recording::EventJsonLine(events[next].second) + "\n";
    if (i < records) text += recording::JsonLine(RecordAt(start, i)) + "\n";
  }
  QFile file(Path("night.jsonl"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())),
            static_cast<qint64>(text.size()));
  file.close();

  ScopeWindow window(60);
  Front(window);
  QSignalSpy shown(&window, &ScopeWindow::FileShown);
  window.LoadRecording(Path("night.jsonl"));
  EXPECT_TRUE(window.Loading());
  EXPECT_EQ(window.Read().Records().Count(), 0u) << "taken before the window's loop ran";
  EXPECT_TRUE(window.LoadProgress().isVisible());
  ASSERT_TRUE(shown.wait(60'000));  // a guard against a hang
  EXPECT_EQ(shown.last(), QList<QVariant>{false});
  EXPECT_FALSE(window.Loading());

  EXPECT_EQ(window.Read().Records().Count(), static_cast<size_t>(records));
  ASSERT_EQ(window.Read().Events().size(), events.size());
  for (size_t e = 0; e < events.size(); ++e)
    EXPECT_EQ(recording::EventJsonLine(window.Read().Events()[e]),
              recording::EventJsonLine(events[e].second));
  // The ring view starts again where the encoder was found again: the records since, each
  // event taken in its place among them.
  EXPECT_EQ(window.Ring().Profile().Count() + window.Ring().Profile().Skipped(),
            static_cast<uint64_t>(records - 20000));
  EXPECT_GT(window.LoadProgress().maximum(), 0);
  EXPECT_EQ(window.LoadProgress().value(), window.LoadProgress().maximum());
  EXPECT_FALSE(window.LoadProgress().isVisible());
  EXPECT_TRUE(window.Status().contains(QLocale().toString(records) + " records"))
      << window.Status().toStdString();
  EXPECT_FALSE(window.Status().contains("cancelled"));

  const scope::TimeSpan view = window.Chart().View();
  EXPECT_EQ(view.fromMs, static_cast<double>(scope::EpochMs(events.front().second.utc)));
  EXPECT_EQ(view.toMs, static_cast<double>(scope::EpochMs(events.back().second.utc)) + 1);
  window.Chart().Refresh();
  ASSERT_FALSE(window.Chart().Markers().empty());
  EXPECT_EQ(window.Chart().Markers().back().timeMs,
            static_cast<double>(scope::EpochMs(events.back().second.utc)));
  EXPECT_GE(InLastColumn(window.Chart().Plot(), scope::kLostColour), 20)
      << "the last event's marker is not drawn";
}

// Read from a pipe that the test fills as it goes: the window shows what has come, takes a
// zoom by key and a click on the charts meanwhile, and keeps the view the user chose once the
// rest has come.
TEST_F(ScopeWindowTest, GoesOnWhileReading) {
  ScopeWindow window(60);
  Front(window);
  Pipe pipe(Path("growing.csv"));
  QSignalSpy shown(&window, &ScopeWindow::FileShown);
  window.LoadRecording(Path("growing.csv"));
  ASSERT_TRUE(pipe.Open());
  const auto start = std::chrono::system_clock::now() - 2h;
  // More than a batch, and than twice the reader's chunk of 1 MB of lines, which it waits to
  // fill from a pipe.
  const int first = std::max(30'000, 2 * static_cast<int>(scope::Loader::kBatchRecords));
  const int all = 3 * first;
  ASSERT_TRUE(pipe.Write(CsvText(start, 0, first, true)));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.Read().Records().Count() >= scope::Loader::kBatchRecords; }, kWaitMs));
  EXPECT_TRUE(window.Loading());
  EXPECT_TRUE(window.LoadProgress().isVisible());
  EXPECT_EQ(window.LoadProgress().maximum(), 0) << "a pipe has no size to go by";

  const scope::TimeSpan before = window.Chart().View();
  QTest::keyClick(&window, Qt::Key_Plus);
  const scope::TimeSpan zoomed = window.Chart().View();
  EXPECT_DOUBLE_EQ(zoomed.Length(), before.Length() / 2);
  QSignalSpy handled(&window.Chart(), &scope::Charts::Handled);
  QCustomPlot& plot = window.Chart().Plot();
  QTest::mouseClick(&plot, Qt::LeftButton, {}, plot.axisRects()[1]->rect().center());
  EXPECT_EQ(handled.count(), 1);

  ASSERT_TRUE(pipe.Write(CsvText(start, first, all, false)));
  pipe.Close();
  ASSERT_TRUE(shown.count() == 1 || shown.wait(kWaitMs));
  EXPECT_EQ(shown.last(), QList<QVariant>{false});
  EXPECT_EQ(window.Read().Records().Count(), static_cast<size_t>(all));
  EXPECT_EQ(window.Chart().View(), zoomed) << "the view the user chose was not kept";
  EXPECT_FALSE(window.LoadProgress().isVisible());
}

// Cancel, as its button is clicked, stops the reading at once, while the reader waits for
// more: what was read stays, the status line says so, and the window goes on as for any
// recording; what the reader still had comes to nothing.
TEST_F(ScopeWindowTest, CancelStopsReadingAndTheWindowGoesOn) {
  ScopeWindow window(60);
  Front(window);
  Pipe pipe(Path("endless.csv"));
  QSignalSpy shown(&window, &ScopeWindow::FileShown);
  window.LoadRecording(Path("endless.csv"));
  ASSERT_TRUE(pipe.Open());
  const auto start = std::chrono::system_clock::now() - 2h;
  // As above: a batch read and handed on.
  const int first = std::max(30'000, 2 * static_cast<int>(scope::Loader::kBatchRecords));
  ASSERT_TRUE(pipe.Write(CsvText(start, 0, first, true)));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.Read().Records().Count() >= scope::Loader::kBatchRecords; }, kWaitMs));
  QPushButton* cancel = nullptr;
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->text() == "Cancel" && b->isVisible()) cancel = b;
  ASSERT_TRUE(cancel);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown.last(), QList<QVariant>{true});
  EXPECT_FALSE(window.Loading());
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_FALSE(window.LoadProgress().isVisible());
  const size_t kept = window.Read().Records().Count();
  EXPECT_TRUE(window.Status().contains(" \u00B7 reading cancelled: the records before are shown"))
      << window.Status().toStdString();

  // Nothing more is handed on.
  pipe.Close();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.findChildren<scope::Loader*>().isEmpty());
  EXPECT_EQ(window.Read().Records().Count(), kept);
  EXPECT_EQ(shown.count(), 1);

  window.ShowAll();
  EXPECT_EQ(window.Chart().View().toMs, *window.Read().LastMs() + 1);
  window.ZoomIn();
  EXPECT_TRUE(window.ExportPng(Path("cut.png")));
  EXPECT_FALSE(QImage(Path("cut.png")).isNull());
}

// Closed while records it has read still wait in the window's queue (its thread busy): they
// are taken and written before the file is closed, CSV and JSON lines alike.
TEST_F(ScopeWindowTest, ClosingWritesEveryRecordReceived) {
  ::setenv("XDG_RUNTIME_DIR", qPrintable(folder_.path()), 1);
  platform::SystemComm().SetListSystemPorts(false);
  before_ = platform::SetCommBackend(&platform::SystemComm());
  std::atomic<int> replies{0};
  sim::PtyHost encoder({}, 115200);
  encoder.SetLog([&replies](const std::string& line) {
    if (line.find(" tx ") != std::string::npos) ++replies;
  });
  ASSERT_TRUE(encoder.Start());
  const std::string link = sim::RegisterVirtualPort("sim0", encoder.SlavePath());
  ASSERT_FALSE(link.empty());
  for (const char* name : {"closed.csv", "closed.jsonl"}) {
    SCOPED_TRACE(name);
    auto window = std::make_unique<ScopeWindow>(60);
    window->ReadLive({"sim0", 115200, 0});
    ASSERT_TRUE(window->RecordTo(Path(name)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Read().Records().Count() >= 3; }, kWaitMs));
    // Five cycles' replies and more while the window's thread takes nothing: their records
    // wait in its queue.
    const size_t taken = window->Read().Records().Count();
    const int asked = replies;
    const auto guard = std::chrono::steady_clock::now() + 10s;  // against a hang
    while (replies < asked + 6 * 6 + 1 && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(1ms);
    window->close();
    const size_t held = window->Read().Records().Count();
    EXPECT_GT(held, taken) << "nothing was waiting";
    const recording::Recording file = recording::ReadRecording(Path(name));
    EXPECT_FALSE(file.malformed);
    EXPECT_EQ(file.records.size(), held);
    if (file.format == recording::FileFormat::kJsonLines) {
      EXPECT_EQ(file.events.size(), window->Read().Events().size());
    }
    window.reset();
  }
  sim::UnregisterVirtualPort(link, encoder.SlavePath());
}

// A recording named on the command line that cannot be opened (a name misspelt, a folder, a
// file not to be read) is said on standard error with exit status 1, and no window opens.
TEST_F(ScopeWindowTest, AFileThatCannotBeOpenedIsSaidAndNoWindowOpens) {
  ASSERT_TRUE(QDir(folder_.path()).mkdir("folder.csv"));
  QFile locked(Path("locked.csv"));
  ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
  locked.write((recording::CsvHeader() + "\n").c_str());
  locked.close();
  ASSERT_TRUE(locked.setPermissions({}));
  struct Case {
    const char* name;
    const char* said;
  };
  for (const Case& c : {Case{"nigth.csv", "no such file"}, Case{"folder.csv", "it is a folder"},
                        Case{"locked.csv", "no permission to read it"}}) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "locked.csv" && ::geteuid() == 0) continue;  // root reads it
    QProcess scope;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    scope.setProcessEnvironment(environment);
    scope.start(TOVRA2_SCOPE, {Path(c.name)});
    ASSERT_TRUE(scope.waitForFinished(kWaitMs));
    EXPECT_EQ(scope.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scope.exitCode(), 1);
    EXPECT_EQ(scope.readAllStandardError().toStdString(),
              "tovra2-scope: cannot open " + Path(c.name).toStdString() + ": " + c.said + "\n");
    EXPECT_EQ(scope.readAllStandardOutput().toStdString(), "");
  }
}

// The program ended while it reads a recording (by a terminate signal, as by the close
// button): the reading is said to be cancelled on standard error, and it ends with status 0.
TEST_F(ScopeWindowTest, AReadingCutShortIsSaid) {
  Pipe pipe(Path("slow.csv"));
  QProcess scope;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CONFIG_HOME", folder_.path());
  environment.insert("XDG_RUNTIME_DIR", folder_.path());
  scope.setProcessEnvironment(environment);
  scope.start(TOVRA2_SCOPE, {Path("slow.csv")});
  ASSERT_TRUE(pipe.Open());
  ASSERT_TRUE(pipe.Write(CsvText(std::chrono::system_clock::now(), 0, 10, true)));
  scope.terminate();
  // Its own lines, not the toolkit's.
  QByteArray said;
  const auto own = [&] {
    said += scope.readAllStandardError();
    QStringList lines;
    for (const QString& line : QString::fromUtf8(said).split('\n'))
      if (line.startsWith("tovra2-scope: ")) lines << line;
    return lines;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return !own().isEmpty() && said.endsWith('\n'); }, kWaitMs));
  pipe.Close();
  ASSERT_TRUE(scope.state() == QProcess::NotRunning || scope.waitForFinished(kWaitMs));
  EXPECT_EQ(own(), QStringList{"tovra2-scope: " + Path("slow.csv") +
                               ": reading cancelled; the records before are shown"});
  EXPECT_EQ(scope.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(scope.exitCode(), 0);
}

}  // namespace
