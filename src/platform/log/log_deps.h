// Services of other layers that logging calls: the event channel and the
// multibyte layer with its conversion library.
#pragma once

#include <cstdint>

#include "platform/event/event.h"    // the event channel
#include "platform/vmc/convert.h"    // the conversion library
#include "platform/vmc/vmc.h"        // VMCprotect_format
#include "platform/vmc/vmc_init.h"   // VMCread_mbstore, VMCset_store_mode: the store mode
