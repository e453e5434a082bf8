// The window's search for the encoder: every listed port at every rate, shown in its port
// list and rate group as it goes.
#pragma once

#include "core/link/search.h"
