#include "core/recording/ring_report.h"
