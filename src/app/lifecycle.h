// Pure pieces of the window's lifecycle.
#pragma once

#include <optional>
#include <string>

#include "platform/version.h"

using platform::VersionText;
