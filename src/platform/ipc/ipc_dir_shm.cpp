// The shared-memory entry points handed to an in-process driver library.
#include "platform/ipc/ipc_dir.h"
#include "platform/vmc/vmc_deps.h"
#include "platform/vmc/vmc_init_deps.h"

AlShmComboTable al_shm_combo_table(void) {
    AlShmComboTable t = {};
    t.entry[1] = reinterpret_cast<void (*)(void)>(shm_brk);
    t.entry[6] = reinterpret_cast<void (*)(void)>(shm_attach_count);
    return t;
}
