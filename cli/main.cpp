// tovra2-cli: the encoder from a script.
#include <QCoreApplication>
#include <cstdio>

#include "cli/commands.h"
#include "cli/options.h"
#include "platform/application.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  const auto parsed = cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "tovra2-cli: %s\n", error->c_str());
    return cli::kExitUsage;
  }
  const cli::Options& options = std::get<cli::Options>(parsed);
  if (options.help) {
    std::fputs(cli::Usage().c_str(), stdout);
    return cli::kExitOk;
  }
  if (options.version) {
    std::printf("tovra2-cli %s\n", platform::VersionText(platform::OwnFileVersion()).c_str());
    return cli::kExitOk;
  }
  // Serial ports want an application object; Ctrl+C and a terminate signal stop a command
  // after the exchange under way.
  QCoreApplication application(argc, argv);
  platform::Application.Initialize();
  const int status = cli::RunCommand(options);
  return platform::Application.Terminated() && status != cli::kExitUsage ? cli::kExitInterrupted
                                                                         : status;
}
