#include "core/recording/typed_time.h"
