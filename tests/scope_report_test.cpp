// The mounting's verdict in the scope and its printed report: the verdict in the ring view's
// panel on each side of a tolerance, the tolerances set in their dialog and remembered, and the
// one-page PDF read back with poppler's pdftoppm and pdftotext, the same from the window and
// from tovra2-scope --report-from; a report that cannot be read or written leaves no file, and
// none is written over the file it is made from.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mounting/ring_report.h"
#include "scope/options.h"
#include "scope/output/certificate.h"
#include "scope/ring/mounting_panel.h"
#include "scope/ring/ring_view.h"
#include "scope/scope_window.h"
#include "scope/settings.h"
#include "system/locale.h"
#include "tests/scope_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 20000;  // a guard against a hang, not a figure

// A shaft turning 0.7° a reading past a ring 60 µm off centre, its gap widest at 200°, with a
// little of the harmonics 2 to 4 (so that every figure printed is well defined); the level
// falling as the gap widens. Record `i`, every 10 ms from `start`.
recording::Record RingRecord(std::chrono::system_clock::time_point start, int i) {
  recording::Record r;
  r.utc = start + std::chrono::milliseconds(10 * i);
  r.elapsedMs = static_cast<uint64_t>(10 * i);
  r.degrees = std::fmod(0.35 + 0.7 * i, 360.0);
  const double a = r.degrees * std::numbers::pi / 180;
  const double gap = 250 + 60 * std::cos(a - 200 * std::numbers::pi / 180) +
                     6 * std::cos(2 * a - 1) + 4 * std::cos(3 * a - 2) + 2 * std::cos(4 * a - 3);
  r.airGap = gap;
  r.signalLevel = static_cast<uint16_t>(std::lround(1500 - 4 * gap));
  return r;
}

// Ten turns of RingRecord, every degree read.
constexpr int kReadings = 5143;

const recording::Found kUnit{"sim0", 115200, "AB12345", "QRA18BS2K0D12A1"};

recording::RingProfile Profile(int readings = kReadings) {
  recording::RingProfile profile;
  const auto start = std::chrono::system_clock::time_point(1'800'000'000'000ms);
  for (int i = 0; i < readings; ++i) profile.Add(RingRecord(start, i));
  return profile;
}

// A locale of the program, and its numbers' decimal separator.
struct Locale {
  const char* name;  // as LC_ALL takes it
  QLocale locale;
  QString point;
};
const Locale kLocales[] = {{"C", QLocale::c(), "."},
                           {"de_DE.UTF-8", QLocale(QLocale::German, QLocale::Germany), ","}};

// `text` with `point` as its decimal separator: "60.0" read as the locale writes it.
QString In(const Locale& locale, QString text) {
  return text.replace('.', locale.point);
}

// The program `program` run on `arguments` to its end; its exit code and standard error.
struct Outcome {
  int code = -1;
  QByteArray out, err;
};
Outcome Start(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Outcome run;
  if (!process.waitForFinished(kWaitMs)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

// The text of a PDF as pdftotext reads it, its runs of white space as one space.
QString PdfText(const QString& pdf) {
  const Outcome run = Start("pdftotext", {pdf, "-"});
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  return QString::fromUtf8(run.out).simplified();
}

// Each page of a PDF rendered by pdftoppm at `dpi`, its colours as they are (no smoothing).
std::vector<QImage> PdfPages(const QString& pdf, const QString& folder, int dpi = 60) {
  const QString prefix = folder + "/page";
  const Outcome run = Start("pdftoppm", {"-r", QString::number(dpi), "-aa", "no", "-aaVector", "no",
                                         "-png", pdf, prefix});
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  std::vector<QImage> pages;
  for (int n = 1; QFile::exists(prefix + QString("-%1.png").arg(n)); ++n) {
    pages.emplace_back(prefix + QString("-%1.png").arg(n));
    QFile::remove(prefix + QString("-%1.png").arg(n));
  }
  return pages;
}

// The pixels of `image` that are `colour`.
int PixelsOf(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      count += (image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF);
  return count;
}

// The verdict on the ring view's panel, each line with its colour: on each side of each
// tolerance, in the C and the German locale.
TEST(VerdictPanelTest, PassAndFailOnEachSideOfATolerance) {
  const QLocale before;
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  struct Case {
    const char* what;
    recording::Tolerances tolerances;
    int readings;
    // The lines, the numbers with a decimal point, and their colours.
    std::vector<std::pair<QString, QColor>> lines;
  };
  const QString correction = QString::fromUtf8(
      "Correction: turn the shaft to 200.0°, where the gap is widest, then move the ring towards "
      "the reading head by 60.0 µm");
  const Case cases[] = {
      {"eccentric beyond its tolerance",
       {50.0, {}, {}},
       kReadings,
       {{QString::fromUtf8("Eccentricity 60.0 µm (at most 50.0 µm): FAIL"), scope::kFailColour},
        {"Verdict: FAIL", scope::kFailColour},
        {correction, text}}},
      {"within it: nothing to correct",
       {70.0, {}, {}},
       kReadings,
       {{QString::fromUtf8("Eccentricity 60.0 µm (at most 70.0 µm): PASS"), scope::kPassColour},
        {"Verdict: PASS", scope::kPassColour}}},
      {"the level below its least",
       {70.0, 500, std::pair(150.0, 350.0)},
       kReadings,
       {{QString::fromUtf8("Eccentricity 60.0 µm (at most 70.0 µm): PASS"), scope::kPassColour},
        {QString::fromUtf8("Signal level least 247 at 196° (at least 500): FAIL"),
         scope::kFailColour},
        {QString::fromUtf8("Air gap 193 µm at 358° to 313 µm at 201° (150–350 µm): PASS"),
         scope::kPassColour},
        {"Verdict: FAIL", scope::kFailColour}}},
      {"above it",
       {70.0, 200, std::pair(150.0, 350.0)},
       kReadings,
       {{QString::fromUtf8("Eccentricity 60.0 µm (at most 70.0 µm): PASS"), scope::kPassColour},
        {QString::fromUtf8("Signal level least 247 at 196° (at least 200): PASS"),
         scope::kPassColour},
        {QString::fromUtf8("Air gap 193 µm at 358° to 313 µm at 201° (150–350 µm): PASS"),
         scope::kPassColour},
        {"Verdict: PASS", scope::kPassColour}}},
      {"no tolerance: the correction all the same",
       {},
       kReadings,
       {{"Verdict: not judged: no tolerance given", text}, {correction, text}}},
      {"part of the circle: not judged",
       {70.0, {}, {}},
       60,
       {{"Eccentricity", text}, {"Verdict: not judged", text}}},
      // 0° to 140°: the level below 500 from 110° on, the gap within its range where read.
      {"part of the circle, the level low where read: FAIL",
       {{}, 500, std::pair(150.0, 350.0)},
       200,
       {{"Signal level least ", scope::kFailColour},
        {"Air gap ", text},
        {"Verdict: FAIL", scope::kFailColour}}},
  };
  const auto start = std::chrono::system_clock::time_point(1'800'000'000'000ms);
  for (const Locale& l : kLocales) {
    QLocale::setDefault(l.locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << l.name << ": " << c.what);
      scope::RingView view;
      view.resize(960, 640);
      view.SetLimits({c.tolerances.minSignal, c.tolerances.airGap});
      view.SetMaxEccentricity(c.tolerances.maxEccentricity);
      EXPECT_EQ(view.Tolerances(), c.tolerances);
      for (int i = 0; i < c.readings; ++i) view.Add(RingRecord(start, i));
      view.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
      const auto* panel = view.findChild<scope::MountingPanel*>();
      ASSERT_NE(panel, nullptr);
      const auto shown = panel->Verdict();
      ASSERT_EQ(shown.size(), c.lines.size()) << panel->Text().toStdString();
      for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i].first.simplified().startsWith(In(l, c.lines[i].first)))
            << shown[i].first.toStdString();
        EXPECT_EQ(shown[i].second, c.lines[i].second) << shown[i].first.toStdString();
      }
      // The report's text holds it too.
      EXPECT_TRUE(view.ReportText().contains(shown.back().first.simplified()));
      // Every line whole in the view and apart from the others, also at its least width.
      const auto whole = [&] {
        std::vector<QRect> boxes;
        for (const QLabel* label : panel->findChildren<QLabel*>()) {
          if (label->text().isEmpty()) continue;
          const QRect box(label->mapTo(&view, QPoint()), label->size());
          EXPECT_TRUE(view.rect().contains(box)) << label->text().toStdString();
          for (const QRect& other : boxes) EXPECT_FALSE(box.intersects(other));
          boxes.push_back(box);
        }
      };
      whole();
      const int narrow = view.minimumSizeHint().width();
      EXPECT_LT(narrow, 800);
      view.resize(narrow, 640);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      whole();
    }
  }
  QLocale::setDefault(before);
}

class ReportTest : public ScopeFolderTest {
 protected:
  // The program's environment without a display or a platform asked for, its runtime folder
  // the test's.
  QProcessEnvironment Headless() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
      environment.remove(name);
    environment.insert("XDG_RUNTIME_DIR", folder_.path());
    return environment;
  }

  // A window with the unit found and ten turns read.
  static void Read(scope::ScopeWindow& window) {
    const auto start = std::chrono::system_clock::now() - 1h;
    window.TakeEvent(recording::Event{start, 0, kUnit});
    for (int i = 0; i < kReadings; ++i) window.TakeRecord(RingRecord(start, i));
    protocol::CalibrationStatus status;
    status.status = 0x01;
    status.eccentricity = 57;
    status.angle = 203;
    status.shift = -4;
    window.Ring().SetCalibration(status);
  }
};

// The tolerances set in their dialog: taken at once, the verdict shown anew, remembered for the
// next window; the command line's go before those remembered, each in its place.
TEST_F(ReportTest, TolerancesSetInTheirDialogAndRemembered) {
  {
    scope::ScopeWindow window(60);
    window.resize(960, 720);
    window.show();
    window.ShowRing();
    Read(window);
    EXPECT_EQ(window.Tolerances(), recording::Tolerances{});
    window.Ring().TolerancesAction().trigger();
    auto* dialog = window.findChild<scope::TolerancesDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->isVisible());
    dialog->EccentricityGiven().setChecked(true);
    dialog->Eccentricity().setValue(50);
    const auto* panel = window.Ring().findChild<scope::MountingPanel*>();
    EXPECT_EQ(panel->Verdict().front().second, scope::kFailColour);
    dialog->Eccentricity().setValue(65.5);
    EXPECT_EQ(panel->Verdict().front().second, scope::kPassColour);
    dialog->SignalGiven().setChecked(true);
    dialog->Signal().setValue(300);
    // An air gap the wrong way round is not taken.
    dialog->AirGapMin().setValue(400);
    dialog->AirGapGiven().setChecked(true);
    EXPECT_FALSE(window.Tolerances().airGap.has_value());
    dialog->AirGapMin().setValue(150);
    const recording::Tolerances set{65.5, 300, std::pair(150.0, 350.0)};
    EXPECT_EQ(window.Tolerances(), set);
    EXPECT_EQ(window.Ring().Limits().minSignal, 300u);
    // One dialog at a time.
    EXPECT_EQ(window.ShowTolerances(), dialog);
    window.close();
  }
  EXPECT_EQ(scope::settings::Tolerances(),
            (recording::Tolerances{65.5, 300, std::pair(150.0, 350.0)}));
  scope::ScopeWindow second(60);
  EXPECT_EQ(second.Tolerances(), (recording::Tolerances{65.5, 300, std::pair(150.0, 350.0)}));

  const auto parsed = scope::ParseOptions({"--max-eccentricity", "12.5", "--air-gap", "100:200"});
  ASSERT_TRUE(std::holds_alternative<scope::Options>(parsed));
  EXPECT_EQ(scope::settings::TolerancesToUse(std::get<scope::Options>(parsed)),
            (recording::Tolerances{12.5, 300, std::pair(100.0, 200.0)}));
}

TEST(ReportOptionsTest, TheToleranceAndTheReportsOptions) {
  struct Case {
    QStringList arguments;
    std::string problem;  // empty: taken
  };
  const Case cases[] = {
      {{"--max-eccentricity", "0"}, ""},
      {{"--max-eccentricity", "20.5", "--min-signal", "500"}, ""},
      {{"--max-eccentricity", "-1"}, "--max-eccentricity: \"-1\" is not a number of µm, 0 or more"},
      {{"--max-eccentricity", "nan"}, "--max-eccentricity: \"nan\" is not"},
      {{"--report-from", "r.json", "--pdf", "r.pdf"}, ""},
      {{"--report-from", "r.json"}, "--report-from and --pdf go together"},
      {{"--pdf", "r.pdf"}, "--report-from and --pdf go together"},
      {{"--report-from", "r.json", "--pdf", "r.pdf", "--max-eccentricity", "20"},
       "--report-from prints the report as tovra2-cli ring wrote it: it takes only --pdf"},
      {{"--report-from", "r.json", "--pdf", "r.pdf", "x.csv"}, "--report-from prints"},
      {{"--report-from", "r.json", "--pdf", "r.pdf", "--customer", "ACME", "--operator", "J. Doe"},
       ""},
      {{"--report-from", "r.json", "--pdf", "r.pdf", "--machine", "Press\u00074"},
       "--machine: \"Press\\x074\" is not a line of at most 64 printable characters"},
      {{"--report-from", "r.json", "--pdf", "r.pdf", "--work-order", QString(65, 'W')},
       "--work-order: "},
      {{"--customer", "ACME"}, "--customer is for the report --report-from prints"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const auto parsed = scope::ParseOptions(c.arguments);
    if (c.problem.empty()) {
      ASSERT_TRUE(std::holds_alternative<scope::Options>(parsed)) << std::get<std::string>(parsed);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed).rfind(c.problem, 0), 0u)
        << std::get<std::string>(parsed);
  }
  const auto taken =
      std::get<scope::Options>(scope::ParseOptions({"--report-from", "r.json", "--pdf", "r.pdf"}));
  EXPECT_EQ(taken.reportFrom, "r.json");
  EXPECT_EQ(taken.pdf, "r.pdf");
  EXPECT_EQ(taken.workOrder, scope::WorkOrderGiven{});
  const auto fields = std::get<scope::Options>(scope::ParseOptions(
      {"--report-from", "r.json", "--pdf", "r.pdf", "--customer", "ACME", "--work-order", ""}));
  EXPECT_EQ(fields.workOrder, (scope::WorkOrderGiven{"", "ACME", std::nullopt, std::nullopt}));
  EXPECT_EQ(
      std::get<scope::Options>(scope::ParseOptions({"--max-eccentricity", "20.5"})).maxEccentricity,
      20.5);
}

// The page: one A4 page, its plots in their colours and the verdict in its own; its text holds
// the unit, the verdict, the figures and the correction, in the C and the German locale. The
// same page from the window and from the report's JSON by tovra2-scope --report-from, without a
// display.
TEST_F(ReportTest, ThePageFromTheWindowAndFromTheJson) {
  scope::ScopeWindow window(60);
  window.resize(960, 720);
  window.show();
  Read(window);
  window.SetTolerances({50.0, 300, std::pair(150.0, 350.0)});
  const recording::RingReport report = window.MountingReport();
  EXPECT_EQ(report.serialNumber, "AB12345");
  EXPECT_EQ(report.partNumber, kUnit.partNumber);
  EXPECT_EQ(report.verdict.overall, recording::Judgement::kFail);
  // Ten turns read, the tenth not yet ended by a reading back where it began; none asked.
  EXPECT_EQ(report.turns, (recording::TurnsRead{9, std::nullopt}));
  {
    QFile json(Path("ring.json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(recording::RingReportJson(report)).toJson());
  }
  const QLocale before;
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.name);
    const QString window = Path(QString("window-%1.pdf").arg(l.name));
    const QString headless = Path(QString("headless-%1.pdf").arg(l.name));
    ASSERT_EQ(scope::WriteCertificate(report, window, l.locale), std::nullopt);

    QProcessEnvironment environment = Headless();
    environment.insert("LC_ALL", l.name);
    const Outcome run =
        Start(TOVRA2_SCOPE, {"--report-from", Path("ring.json"), "--pdf", headless}, environment);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    const QString text = PdfText(window);
    for (const QString& part :
         {QString("AB12345"), QString::fromStdString(kUnit.partNumber),
          QString("Code ring mounting report"), QString("Verdict: FAIL"),
          In(l, QString::fromUtf8("Eccentricity 60.0 µm (at most 50.0 µm): FAIL")),
          In(l, QString::fromUtf8("Correction: turn the shaft to 200.0°, where the gap is widest, "
                                  "then move the ring towards the reading head by 60.0 µm")),
          In(l, QString::fromUtf8("Eccentricity 60.0 µm at 200.0°")),
          QString::fromUtf8("Eccentricity 57 µm"), QString("Angle 203"), QString("9 whole turns, "),
          QString::fromUtf8("247 at 196°")})
      EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in\n" << text.toStdString();
    EXPECT_EQ(PdfText(headless), text);

    const std::vector<QImage> pages = PdfPages(window, folder_.path());
    const std::vector<QImage> again = PdfPages(headless, folder_.path());
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(again.size(), 1u);
    const QImage& page = pages.front();
    // A4 at 60 dots an inch.
    EXPECT_NEAR(page.width(), 496, 2);
    EXPECT_NEAR(page.height(), 702, 2);
    EXPECT_LT(PixelsOf(page, Qt::white), page.width() * page.height() * 95 / 100) << "blank";
    for (const QColor colour : {scope::kRingSignalColour, scope::kRingAirGapColour,
                                scope::kRingLimitColour, scope::kFailColour, scope::kPassColour})
      EXPECT_GT(PixelsOf(page, colour), 20) << colour.name().toStdString();
    // The same page: at most a pixel in a thousand differs (the bins read back from the JSON).
    ASSERT_EQ(again.front().size(), page.size());
    int differ = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x)
        differ += page.pixel(x, y) != again.front().pixel(x, y);
    EXPECT_LE(differ, page.width() * page.height() / 1000);
  }
  QLocale::setDefault(before);
}

// File > Mounting report… asks for a file without holding the window up, and writes the page
// there; the name offered says whose and when.
TEST_F(ReportTest, TheFileMenusMountingReport) {
  scope::ScopeWindow window(60);
  window.show();
  Read(window);
  QAction* action = nullptr;
  for (QAction* a : window.findChildren<QAction*>())
    if (a->text().remove('&') == QString::fromUtf8("Mounting report…")) action = a;
  ASSERT_NE(action, nullptr);
  action->trigger();
  // First whom the report is for: modal to the window only, never an event loop of its own.
  const auto asked = [&] {
    for (scope::WorkOrderDialog* d : window.findChildren<scope::WorkOrderDialog*>())
      if (d->isVisible()) return d;
    return static_cast<scope::WorkOrderDialog*>(nullptr);
  };
  scope::WorkOrderDialog* order = asked();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->windowModality(), Qt::WindowModal);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(order->Field(i).text().isEmpty());
  order->Field(0).setText("W-17");
  order->Field(1).setText(QString::fromUtf8("Müller GmbH"));
  order->Field(3).setText("  J. Doe ");
  // A field that would not show as itself: said, and nothing taken.
  order->Field(2).setText(QString::fromUtf8("Press\u202E4"));
  order->accept();
  EXPECT_TRUE(order->isVisible());
  bool said = false;
  for (const QLabel* label : order->findChildren<QLabel*>())
    said = said || label->text().startsWith("The machine is not a line");
  EXPECT_TRUE(said);
  EXPECT_TRUE(window.findChildren<QFileDialog*>().isEmpty());
  order->Field(2).setText("Press 4");
  order->accept();
  EXPECT_FALSE(order->isVisible());
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QFileDialog* d : window.findChildren<QFileDialog*>())
          if (d->isVisible()) dialog = d;
        return dialog != nullptr;
      },
      kWaitMs));
  EXPECT_FALSE(dialog->isModal() && dialog->windowModality() == Qt::ApplicationModal);
  EXPECT_TRUE(dialog->selectedFiles().value(0).contains("tovra2-AB12345-"))
      << dialog->selectedFiles().value(0).toStdString();
  EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith("-ring.pdf"));
  dialog->selectFile(Path("menu"));
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_TRUE(QFile::exists(Path("menu.pdf")));
  const QString text = PdfText(Path("menu.pdf"));
  EXPECT_TRUE(text.contains("AB12345")) << text.toStdString();
  EXPECT_TRUE(text.contains("Verdict: not judged: no tolerance given")) << text.toStdString();
  for (const char* field : {"W-17", "Müller GmbH", "Press 4", "J. Doe"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(field))) << field << " in " << text.toStdString();
  // Remembered, and offered the next time.
  const recording::WorkOrder remembered{"W-17", "Müller GmbH", "Press 4", "J. Doe"};
  EXPECT_EQ(scope::settings::WorkOrder(), remembered);
  action->trigger();
  order = asked();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Order(), remembered);
  // Asked again while it shows: the same dialog.
  action->trigger();
  int shown = 0;
  for (const scope::WorkOrderDialog* d : window.findChildren<scope::WorkOrderDialog*>())
    shown += d->isVisible();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(asked(), order);
  order->reject();
}

// The page says whom it is for, the whole turns it rests on and the least signal level with
// where it is; "not run" for an encoder that reports no self-calibration. The work order's
// fields given to --report-from go in place of the report's; a report of an earlier version,
// which does not say its whole turns, says so.
TEST_F(ReportTest, ThePageSaysWhomItIsForItsWholeTurnsAndItsLeastSignal) {
  const auto now = std::chrono::system_clock::now();
  const recording::RingSpan span{1, 4, now - 10s, now};
  const auto report = [&](recording::TurnsRead turns) {
    return recording::MakeRingReport("AB12345", "QRA", "1.2.3.4", now, span, Profile(),
                                     {70.0, {}, {}}, protocol::CalibrationStatus{}, turns,
                                     {"W-17", "Müller GmbH", "", "J. Doe"});
  };
  const auto json = [&](const QString& name, QJsonObject o) {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(o).toJson());
    return Path(name);
  };
  ASSERT_EQ(scope::WriteCertificate(report({3, 3}), Path("three.pdf"), QLocale::c()), std::nullopt);
  QString text = PdfText(Path("three.pdf"));
  for (const char* part :
       {"W-17", "Müller GmbH", "J. Doe", "3 whole turns of 3 asked, ", "247 at 196°",
        "Verdict: PASS", "The encoder's last self-calibration not run"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
  for (const char* part : {"Turns 1", "Radial shift"})
    EXPECT_FALSE(text.contains(part)) << part << " in " << text.toStdString();
  // The machine not given: a line to write it on, beside those to sign.
  const QString blank(22, '_');
  EXPECT_EQ(text.count(blank), 3) << text.toStdString();

  // Fewer whole turns than asked: not judged, and why.
  ASSERT_EQ(scope::WriteCertificate(report({1, 3}), Path("one.pdf"), QLocale::c()), std::nullopt);
  text = PdfText(Path("one.pdf"));
  for (const char* part :
       {"1 whole turn of 3 asked, ", "Verdict: not judged: 1 of 3 whole turns read"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();

  // From the JSON, the fields given in place of its own.
  const QJsonObject written = recording::RingReportJson(report({3, 3}));
  QProcessEnvironment environment = Headless();
  environment.insert("LC_ALL", "C");
  Outcome run = Start(TOVRA2_SCOPE,
                      {"--report-from", json("ring.json", written), "--pdf", Path("given.pdf"),
                       "--customer", "ACME", "--machine", "Press 4"},
                      environment);
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  text = PdfText(Path("given.pdf"));
  for (const char* part : {"W-17", "ACME", "Press 4", "J. Doe", "3 whole turns of 3 asked"})
    EXPECT_TRUE(text.contains(part)) << part << " in " << text.toStdString();
  EXPECT_FALSE(text.contains(QString::fromUtf8("Müller"))) << text.toStdString();
  EXPECT_EQ(text.count(blank), 2) << text.toStdString();

  // A report of an earlier version: its turns as it gives them, said to be not counted whole.
  QJsonObject earlier = written;
  for (const char* key :
       {"whole_turns", "turns_asked", "work_order", "customer", "machine", "operator"})
    earlier.remove(key);
  run = Start(TOVRA2_SCOPE,
              {"--report-from", json("earlier.json", earlier), "--pdf", Path("earlier.pdf")},
              environment);
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  text = PdfText(Path("earlier.pdf"));
  EXPECT_TRUE(text.contains(QString::fromUtf8("Turns 1–4, ")) &&
              text.contains("(whole turns not recorded)"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("W-17")) << text.toStdString();
}

// A report that cannot be read (not JSON, not a ring report, a folder, too large, not there)
// and a page that cannot be written: said on standard error with status 1, and no file.
TEST_F(ReportTest, WhatCannotBeReadOrWrittenLeavesNoFile) {
  const recording::RingReport report =
      recording::MakeRingReport("AB12345", "QRA", "1.2.3.4", std::chrono::system_clock::now(),
                                std::nullopt, Profile(), {}, std::nullopt);
  const QByteArray good = QJsonDocument(recording::RingReportJson(report)).toJson();
  QJsonObject noBins = recording::RingReportJson(report);
  noBins.remove("bins");
  struct Case {
    const char* what;
    QByteArray json;  // written to the file read, where not null
    std::string said;
  };
  const Case cases[] = {
      {"not JSON", "{\"report\": \"tovra2 ring\",", "not JSON"},
      {"another kind of file", "{\"report\": \"something else\", \"version\": 1}",
       "not a ring report"},
      {"its bins missing", QJsonDocument(noBins).toJson(), "bins"},
      {"larger than a report", QByteArray(recording::kMaxReportBytes + 10, ' '), "larger"},
      {"not there", QByteArray(), "cannot be read"},
  };
  const QProcessEnvironment environment = Headless();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString json = Path(QString("%1.json").arg(c.what));
    if (!c.json.isNull()) {
      QFile file(json);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.json);
    }
    const Outcome run =
        Start(TOVRA2_SCOPE, {"--report-from", json, "--pdf", Path("out.pdf")}, environment);
    EXPECT_EQ(run.code, 1);
    const std::string said = run.err.toStdString();
    EXPECT_EQ(said.rfind("tovra2-scope: " + json.toStdString() + ": ", 0), 0u) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_FALSE(QFile::exists(Path("out.pdf")));
  }

  // Written where it cannot be: into a folder not there, onto a folder.
  QFile file(Path("good.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(good);
  file.close();
  ASSERT_TRUE(QDir(folder_.path()).mkdir("folder.pdf"));
  for (const QString& to : {Path("not-there/out.pdf"), Path("folder.pdf")}) {
    SCOPED_TRACE(to.toStdString());
    const Outcome run =
        Start(TOVRA2_SCOPE, {"--report-from", Path("good.json"), "--pdf", to}, environment);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.toStdString().find(": cannot be written: "), std::string::npos)
        << run.err.toStdString();
    EXPECT_EQ(scope::WriteCertificate(report, to).value_or("").find(": cannot be written: "),
              to.size());
  }
  EXPECT_FALSE(QFile::exists(Path("not-there")));
  EXPECT_TRUE(QDir(Path("folder.pdf")).isEmpty());
  // And read whole, written whole.
  const Outcome run = Start(
      TOVRA2_SCOPE, {"--report-from", Path("good.json"), "--pdf", Path("out.pdf")}, environment);
  EXPECT_EQ(run.code, 0) << run.err.toStdString();
  EXPECT_TRUE(PdfText(Path("out.pdf")).contains("1.2.3.4"));

  // Never over the report's own JSON, by whatever name.
  ASSERT_TRUE(QFile::link(Path("good.json"), Path("link.pdf")));
  for (const QString& to : {Path("good.json"), Path("link.pdf")}) {
    SCOPED_TRACE(to.toStdString());
    const Outcome over =
        Start(TOVRA2_SCOPE, {"--report-from", Path("good.json"), "--pdf", to}, environment);
    EXPECT_EQ(over.code, 2);
    EXPECT_EQ(over.err.toStdString(),
              "tovra2-scope: " + to.toStdString() +
                  ": the report is not written over the file it is made from: --pdf names "
                  "another file\n");
    QFile json(Path("good.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_EQ(json.readAll(), good);
  }
}

}  // namespace
