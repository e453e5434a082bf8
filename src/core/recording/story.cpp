#include "core/recording/story.h"
