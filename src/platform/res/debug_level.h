// The resource debug_level: a bit set (written in octal) that switches the
// layer's traces.
#pragma once

#include <cstdint>

extern uint32_t debug_level;
