#include "core/recording/statistics.h"
