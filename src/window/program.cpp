#include "window/program.h"

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/link/survey.h"
#include "system/application.h"
#include "system/port_watch.h"
#include "system/version.h"
#include "window/main_form.h"
#include "window/options.h"

namespace {

const char* const kUsage = R"(Usage: tovra2 [--help | --version]
       tovra2 [--port NAME|PATH] [--serial S]
One window that finds a Tovra-2 absolute rotary magnetic encoder on every serial port by
itself, shows who it is, polls it continuously and runs its zero-point, multiturn-reset,
factory-reset and self-calibration operations.

  --help            this text, on standard output
  --version         the program's version
  --port NAME|PATH  search only this port: a listed port, a virtual port's name or a device
                    path (default: every port)
  --serial S        take only the encoder with serial number S, on whatever port it is; another
                    one that answers is named and passed by. When more than one has S, the
                    program says where and ends: name one with --port

From a script: tovra2-cli; the readings charted over time: tovra2-scope.
)";

// Writes `text` on standard output: 0, or 1 where it could not be written.
int Answer(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

}  // namespace

int RunProgram(int argc, char* argv[]) {
  // The command line is answered with no window and no display needed.
  const auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "tovra2: %s\n", error->c_str());
    return 2;
  }
  const WindowOptions& options = std::get<WindowOptions>(parsed);
  if (options.help) return Answer(kUsage);
  if (options.version)
    return Answer("tovra2 " + platform::VersionText(platform::OwnFileVersion()) + "\n");

  // The layout is in fixed pixels: no scaling with the screen's resolution.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // Each poll repaints a few small areas. Through shared memory, the X connection waits for the
  // server before painting again where it last drew (a round trip and two wake-ups per poll);
  // sending those few kilobytes on the connection costs less.
  qputenv("QT_XCB_NO_MITSHM", "1");
  // Every argument is the program's own: none is left for the toolkit to read as its option.
  int toolkitArgc = 1;
  QApplication qt(toolkitArgc, argv);
  platform::Application.Initialize();
  // One serial number on more than one encoder: which one is meant, only a port can say.
  if (!options.choice.serial.empty() && options.choice.port.empty()) {
    const StationSurvey survey = SurveyPorts(platform::ListSerialPorts(), kBaudRates,
                                             [] { return platform::Application.Terminated(); });
    if (survey.stopped) return 0;
    if (const auto ambiguous = SerialAmbiguity(survey, options.choice.serial)) {
      std::fprintf(stderr, "tovra2: %s\n", ambiguous->c_str());
      return 2;
    }
  }
  platform::Application.SetTitle("Tovra-2 Asnychronous Serial (UART) Demo");
  TMainForm form;
  form.ChooseEncoder(options.choice);
  form.WatchPorts(std::make_unique<platform::PortWatch>());
  form.show();
  return platform::Application.Run();
}
