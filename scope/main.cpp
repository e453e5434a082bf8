// tovra2-scope: charts of a Tovra-2 encoder's readings over time.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QTimeZone>
#include <chrono>
#include <cstdio>

#include "core/link/search.h"
#include "core/link/survey.h"
#include "scope/options.h"
#include "scope/output/certificate.h"
#include "scope/reading/loader.h"
#include "scope/reading/time_text.h"
#include "scope/scope_window.h"
#include "scope/settings.h"
#include "system/application.h"
#include "system/file_identity.h"
#include "system/printable.h"
#include "system/qt_comm.h"
#include "system/version.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const auto parsed = scope::ParseOptions(arguments);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "tovra2-scope: %s\n", error->c_str());
    return 2;
  }
  const scope::Options& options = std::get<scope::Options>(parsed);
  if (options.help) {
    std::fputs(scope::Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tovra2-scope %s\n", platform::VersionText(platform::OwnFileVersion()).c_str());
    return 0;
  }

  // The time asked for, local times in the machine's zone: a time of day today while live, or
  // within a recording once it is read.
  const QTimeZone zone = QTimeZone::systemTimeZone();
  std::optional<std::pair<scope::TimePoint, scope::TimePoint>> asked;
  if (options.from && options.file.isEmpty()) {
    const auto [first, last] = scope::Today(zone);
    const auto span = scope::ShownSpan(options, zone, first, last);
    if (const auto* error = std::get_if<std::string>(&span)) {
      std::fprintf(stderr, "tovra2-scope: %s\n", error->c_str());
      return 2;
    }
    asked = std::get<0>(span);
    // Live, nothing is ever read into a time that is over.
    if (asked->second <= std::chrono::system_clock::now()) {
      std::fprintf(stderr,
                   "tovra2-scope: the time asked, %s, is over: live, only what is read from now on "
                   "is shown; open a recording of it instead\n",
                   scope::TimeSpanText(asked->first, asked->second).toUtf8().constData());
      return 2;
    }
  }

  // A report printed without a window, and without a display: the offscreen platform unless
  // one is asked for.
  if (!options.reportFrom.isEmpty()) {
    // Never written over the file it is made from, by whatever name.
    if (platform::SameFile(QFile::encodeName(options.reportFrom).toStdString(),
                           QFile::encodeName(options.pdf).toStdString())) {
      std::fprintf(
          stderr,
          "tovra2-scope: %s: the report is not written over the file it is made from: "
          "--pdf names another file\n",
          platform::Printable(options.pdf.toStdString(), platform::kShownPathChars).c_str());
      return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (const auto problem = scope::CertificateFromJson(options.reportFrom, options.pdf, QLocale(),
                                                        options.workOrder)) {
      std::fprintf(stderr, "tovra2-scope: %s\n", problem->c_str());
      return 1;
    }
    return 0;
  }

  // A recording that cannot be opened (a name misspelt, a folder): said, and no window.
  for (const QString& path : {options.file, options.reference}) {
    if (path.isEmpty()) continue;
    if (const auto problem = scope::CannotRead(path)) {
      std::fprintf(stderr, "tovra2-scope: %s\n", problem->c_str());
      return 1;
    }
  }

  // A file to record into that holds something already: neither replaced nor added to unasked.
  if (!options.record.isEmpty()) {
    if (const auto refused = scope::RecordRefused(
            options.record, scope::FormatToRecord(options.record),
            options.append ? scope::Existing::kAppend : scope::Existing::kRefuse)) {
      std::fprintf(stderr, "tovra2-scope: %s\n", refused->c_str());
      return 2;
    }
  }

  QApplication application(argc, argv);
  QApplication::setOrganizationName(scope::settings::kOrganisation);
  QApplication::setApplicationName(scope::settings::kApplication);
  // The desktop entry and icon the desktop shows for its windows.
  QGuiApplication::setDesktopFileName("tovra2-scope");
  QApplication::setWindowIcon(QIcon::fromTheme("tovra2-scope"));
  // Ctrl+C, a terminate or a hang-up signal close the window as its close button does.
  platform::Application.Initialize();

  // The encoders asked for by their serial numbers, or all of them: every port surveyed at once
  // first, an encoder of one serial number on two ports refused before any window.
  std::vector<scope::LiveSource::Settings> encoders;
  if (options.file.isEmpty()) {
    StationSurvey survey;
    if (scope::SurveyFirst(options))
      survey = SurveyPorts(PortsToSearch(std::string()), RatesToSearch(options.baud));
    const auto station = scope::StationToRead(options, survey);
    if (const auto* error = std::get_if<std::string>(&station)) {
      std::fprintf(stderr, "tovra2-scope: %s\n", error->c_str());
      return 2;
    }
    const scope::StationAsked& asked = std::get<scope::StationAsked>(station);
    if (!asked.said.empty()) std::fprintf(stderr, "tovra2-scope: %s\n", asked.said.c_str());
    encoders = asked.encoders;
    if (!options.record.isEmpty())
      if (const auto refused =
              scope::StationRecordRefused(scope::FormatToRecord(options.record), encoders.size())) {
        std::fprintf(stderr, "tovra2-scope: %s\n", refused->c_str());
        return 2;
      }
  }

  scope::ScopeWindow window(scope::settings::SpanToFollow(options));
  window.SetTolerances(scope::settings::TolerancesToUse(options));
  if (options.ringTab) window.ShowRing();
  if (!options.file.isEmpty()) {
    // A recording: read on a worker thread, shown whole and paused as it comes; a reading
    // cancelled is said here too.
    QObject::connect(&window, &scope::ScopeWindow::FileShown, [&options](bool cancelled) {
      if (cancelled)
        std::fprintf(
            stderr, "tovra2-scope: %s: reading cancelled; the records before are shown\n",
            platform::Printable(options.file.toStdString(), platform::kShownPathChars).c_str());
    });
    if (options.from)
      QObject::connect(
          &window, &scope::ScopeWindow::FileShown, &window,
          [&options, &window, zone](bool) {
            // By the records' own times, wherever the time axis placed them.
            const scope::History& read = window.Read();
            if (!read.FirstMs()) {
              std::fprintf(stderr,
                           "tovra2-scope: the recording holds nothing to show at the "
                           "time asked\n");
              return;
            }
            const auto shown = scope::ShownInRecording(
                options, zone, read.Records(), read.Events(),
                {static_cast<int64_t>(*read.FirstMs()), static_cast<int64_t>(*read.LastMs())});
            if (const auto* error = std::get_if<std::string>(&shown))
              std::fprintf(stderr, "tovra2-scope: %s; the whole recording is shown\n",
                           error->c_str());
            else
              window.ShowTime({static_cast<double>(std::get<0>(shown).first),
                               static_cast<double>(std::get<0>(shown).second)});
          },
          Qt::SingleShotConnection);
    window.LoadRecording(options.file);
    window.show();
  } else {
    window.show();
    window.ReadStation(encoders, options.all);
    if (!options.record.isEmpty())
      window.RecordTo(options.record,
                      options.append ? scope::Existing::kAppend : scope::Existing::kRefuse);
  }
  if (!options.reference.isEmpty()) window.OpenReference(options.reference);
  if (asked)
    window.ShowTime({static_cast<double>(scope::EpochMs(asked->first)),
                     static_cast<double>(scope::EpochMs(asked->second))});
  const int status = QApplication::exec();
  // Every window closed as its close button does: recordings written out, settings kept.
  window.close();
  QApplication::closeAllWindows();
  if (options.mountingAtExit) std::printf("%s\n", window.Ring().ReportText().toUtf8().constData());
  // A recording's reading cancelled as the window closed ends before the program does (one that
  // waits for a pipe to give more is left).
  scope::Loader::AwaitWorkers(std::chrono::seconds(2));
  return status;
}
