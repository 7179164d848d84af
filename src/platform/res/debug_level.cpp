// Storage of the resource debug_level; the resource table fills it.
#include "platform/res/debug_level.h"

uint32_t debug_level = 0;
