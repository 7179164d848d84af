// Where the date and currency table lives: in the shared segment's
// "Date Currency" slot when this process is attached (the first process
// fills it under the segment lock, later ones read it while the file is
// unchanged), else private memory of the process.
#include <cassert>

#include "platform/lang/datecurr_internal.h"
#include "platform/mem/mem.h"
#include "platform/shm/shm.h"

namespace {

constexpr int STAT_CATEGORY = 4;

bool holding_lock = false;  // a new shared table is being filled

datecurr_index* shared_place(int64_t mtime, int64_t size, bool* fresh) {
    if (shm_not_attached()) return nullptr;
    auto* found = static_cast<datecurr_index*>(shm_slot_get(SHM_SLOT_DATECURR));
    if (found) return found->mtime == mtime ? found : nullptr;
    if (shm_lock() != 0) return nullptr;
    found = static_cast<datecurr_index*>(shm_slot_get(SHM_SLOT_DATECURR));
    if (found) {  // another process was first
        shm_unlock();
        return found->mtime == mtime ? found : nullptr;
    }
    auto* index = static_cast<datecurr_index*>(shm_brk(nullptr, sizeof(datecurr_index)));
    char* text = index ? static_cast<char*>(shm_brk(nullptr, static_cast<size_t>(size + 1))) : nullptr;
    if (!text) {
        shm_unlock();
        return nullptr;
    }
    index->mtime = mtime;
    index->text = text;
    holding_lock = true;
    *fresh = true;
    return index;
}

}  // namespace

datecurr_index* datecurr_place(int64_t mtime, int64_t size, bool* fresh) {
    assert(size >= 0 && size < INT32_MAX && fresh);
    *fresh = false;
    if (datecurr_index* shared = shared_place(mtime, size, fresh)) return shared;
    auto* index = static_cast<datecurr_index*>(
        mal_alloc_cat(STAT_CATEGORY, sizeof(datecurr_index), MAL_GLOBAL | MAL_ZERO));
    char* text = static_cast<char*>(
        mal_alloc_cat(STAT_CATEGORY, static_cast<int32_t>(size + 1), MAL_GLOBAL | MAL_ZERO));
    if (!index || !text) return nullptr;
    index->mtime = mtime;
    index->text = text;
    *fresh = true;
    return index;
}

void datecurr_publish(datecurr_index* index, bool filled) {
    if (!holding_lock) return;
    holding_lock = false;
    if (filled) shm_slot_set(SHM_SLOT_DATECURR, index);  // readers see it whole
    shm_unlock();
}
