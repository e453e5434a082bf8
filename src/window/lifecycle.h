// Pure pieces of the window's lifecycle.
#pragma once

#include <optional>
#include <string>

#include "system/version.h"

using platform::VersionText;
