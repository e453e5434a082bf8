// The commands of tovra2-cli.
#pragma once

#include "cli/options.h"

namespace cli {

// Runs `options.command`: its exit status.
int RunCommand(const Options& options);

}  // namespace cli
