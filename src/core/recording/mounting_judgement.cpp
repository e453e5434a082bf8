#include "core/recording/mounting_judgement.h"
