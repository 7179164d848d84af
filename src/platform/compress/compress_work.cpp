// The work memory of a compress run: allocated once by the file-list driver
// (or by a stream operation called on its own) and freed at the end.
#include "platform/compress/compress_internal.h"
#include "platform/mem/mem.h"

namespace {

compress_work* run_work;  // the file-list run in progress, or null

void* take(int32_t length) { return mal_alloc(length, MAL_DEFAULT | MAL_TRACKED); }

compress_work* work_alloc(int32_t flags) {
    compress_work* w = static_cast<compress_work*>(take((int32_t)sizeof(compress_work)));
    if (!w) return nullptr;
    *w = compress_work{};
    w->htab = static_cast<int32_t*>(take(COMPRESS_HTAB_BYTES));
    w->codetab = static_cast<uint16_t*>(take(COMPRESS_HSIZE * 2));
    w->in_buf = static_cast<unsigned char*>(take(COMPRESS_IO_BUF));
    w->out_buf = static_cast<unsigned char*>(take(COMPRESS_IO_BUF));
    if (flags & COMPRESS_DEBUG) w->debug_tab = static_cast<int32_t*>(take(COMPRESS_DEBUG_BYTES));
    if (!w->htab || !w->codetab || !w->in_buf || !w->out_buf || ((flags & COMPRESS_DEBUG) && !w->debug_tab)) {
        compress_work_end(w, true);
        return nullptr;
    }
    return w;
}

}  // namespace

compress_work* compress_work_begin(int32_t flags, bool* owned) {
    *owned = run_work == nullptr || ((flags & COMPRESS_DEBUG) && !run_work->debug_tab);
    return *owned ? work_alloc(flags) : run_work;
}

void compress_work_end(compress_work* w, bool owned) {
    if (!w || !owned) return;
    if (w == run_work) run_work = nullptr;
    mal_free(w->htab);
    mal_free(w->codetab);
    mal_free(w->in_buf);
    mal_free(w->out_buf);
    mal_free(w->debug_tab);
    mal_free(w);
}

compress_work* compress_work_current(void) { return run_work; }

compress_work* compress_work_start_run(int32_t flags) {
    run_work = work_alloc(flags);
    return run_work;
}
