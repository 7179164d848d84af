// Services of other layers that the environment lookups call: opening and
// the access test by name.
#pragma once

#include "platform/stream/sopen.h"
