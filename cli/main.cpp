// tovra2-cli: the encoder from a script.
#include <QCoreApplication>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/records.h"
#include "cli/session.h"
#include "cli/terminal_line.h"
#include "system/version.h"

int main(int argc, char** argv) {
  cli::KeepStandardDescriptors();
  const auto parsed = cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    cli::Say(*error);
    return cli::kExitUsage;
  }
  const cli::Options& options = std::get<cli::Options>(parsed);
  if (options.help)
    return cli::StandardOutput().Write(cli::Usage()) ? cli::kExitOk : cli::kExitOutput;
  if (options.version)
    return cli::StandardOutput().Write("tovra2-cli " +
                                       platform::VersionText(platform::OwnFileVersion()) + "\n")
               ? cli::kExitOk
               : cli::kExitOutput;
  // Serial ports want an application object.
  QCoreApplication application(argc, argv);
  cli::CatchEndSignals();
  const int status = cli::RunCommand(options);
  // A progress line left by a command stopped on its way: the terminal's line given back empty.
  cli::ClearProgress();
  // Stopped by a signal: the port is closed and the output complete; the program ends by it.
  cli::EndBySignal();
  return status;
}
