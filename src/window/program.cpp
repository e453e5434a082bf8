#include "window/program.h"

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>

#include "system/application.h"
#include "system/port_watch.h"
#include "system/version.h"
#include "window/main_form.h"

namespace {

const char* const kUsage = R"(Usage: tovra2 [--help | --version]
One window that finds a Tovra-2 absolute rotary magnetic encoder on every serial port by
itself, shows who it is, polls it continuously and runs its zero-point, multiturn-reset,
factory-reset and self-calibration operations. It takes no other options.

  --help     this text, on standard output
  --version  the program's version

From a script: tovra2-cli; the readings charted over time: tovra2-scope.
)";

// --help or --version among the arguments: answered on standard output, with no window and no
// display needed. Nothing otherwise.
std::optional<int> Answer(int argc, char* argv[]) {
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    help = help || argument == "--help" || argument == "-h";
    version = version || argument == "--version";
  }
  if (!help && !version) return std::nullopt;
  const std::string text =
      help ? kUsage : "tovra2 " + platform::VersionText(platform::OwnFileVersion()) + "\n";
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

}  // namespace

int RunProgram(int argc, char* argv[]) {
  if (const std::optional<int> status = Answer(argc, argv)) return *status;
  // The layout is in fixed pixels: no scaling with the screen's resolution.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // Each poll repaints a few small areas. Through shared memory, the X connection waits for the
  // server before painting again where it last drew (a round trip and two wake-ups per poll);
  // sending those few kilobytes on the connection costs less.
  qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication qt(argc, argv);
  platform::Application.Initialize();
  platform::Application.SetTitle("Tovra-2 Asnychronous Serial (UART) Demo");
  TMainForm form;
  form.WatchPorts(std::make_unique<platform::PortWatch>());
  form.show();
  return platform::Application.Run();
}
