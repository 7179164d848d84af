// Services that the multibyte set-up calls in the conversion library
// (convert.h), shared memory and its object store (the character layer is
// vmc.h).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/shm/shm.h"
#include "platform/shm/shm_store.h"
#include "platform/vmc/convert.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"
