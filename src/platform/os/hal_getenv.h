// al_getenv for the host layer: declared by the environment module; a weak
// fallback over the process environment stands in until it defines it.
#pragma once

#include "platform/env/env.h"
