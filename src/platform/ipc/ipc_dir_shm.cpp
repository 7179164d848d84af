// The shared-memory entry points handed to an in-process driver library.
#include "platform/ipc/ipc_dir.h"
#include "platform/vmc/vmc_deps.h"
#include "platform/vmc/vmc_init_deps.h"

AlShmComboTable al_shm_combo_table(void) { return *shm_combo_table(); }
