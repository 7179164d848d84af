// Where the date and currency table lives: private memory of the process.
#include <cassert>

#include "platform/lang/datecurr_internal.h"
#include "platform/mem/mem.h"

namespace {

constexpr int STAT_CATEGORY = 4;

}  // namespace

datecurr_index* datecurr_place(int64_t mtime, int64_t size, bool* fresh) {
    assert(size >= 0 && size < INT32_MAX && fresh);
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
