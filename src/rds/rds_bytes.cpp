// The byte store of an RDS: pages from the process's free list (or the
// allocator), a page table that grows by 30 % when the RDS may grow it, and
// the overflow file for the bytes beyond the pages.
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/mem/mem.h"
#include "dbsbase/err/dbs_errno.h"
#include "rds/report/qp_trace.h"
#include "rds/report/qs_error.h"
#include "rds/rds_internal.h"

namespace {

// A page: the link of the free list in front of its data bytes.
struct PageHead {
    PageHead* next_free;
};
// One allocation holds the link and the data: with 8-byte pointers 8 + 8192 = 8200 bytes.
constexpr int32_t page_block = static_cast<int32_t>(sizeof(PageHead)) + RDS_PAGE_SIZE;

// The process's free pages, the most recently freed first.
PageHead* free_pages = nullptr;

// Pops the head of free_pages or allocates a block, and returns the address just behind the link.
// Only a newly allocated page is zeroed; a reused one still holds the bytes of its last owner, so
// nothing may be read from it before it is stored.
char* take_page() {
    PageHead* p = free_pages;
    if (p) {
        free_pages = p->next_free;
        p->next_free = nullptr;
    } else {
        p = static_cast<PageHead*>(mal_alloc(page_block, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
        if (!p) return nullptr;
    }
    return reinterpret_cast<char*>(p + 1);
}

// Copies the page addresses into a larger zeroed table; the pages themselves stay where they are,
// so addresses into them remain valid. The new slots are null until a store reaches them. On
// failure the old table stays in use.
int grow_table(RDS* rds) {
    int32_t n = static_cast<int32_t>(rds->nr_pages * 1.3);
    // The product is cut to a whole number, which for small tables gives no growth: 16 becomes 20,
    // but 3 * 1.3 is cut to 3 and needs this step to become 4.
    if (n <= rds->nr_pages) n = rds->nr_pages + 1;
    auto* table = static_cast<char**>(mal_alloc(n * static_cast<int32_t>(sizeof(char*)),
                                                MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
    if (!table) {
        qs_error("No memory for %d pages", n);
        return -1;
    }
    memcpy(table, rds->pages, sizeof(char*) * static_cast<size_t>(rds->nr_pages));
    mal_free(rds->pages);
    rds->pages = table;
    rds->nr_pages = n;
    return 0;
}

// The stored offset at which the overflow file begins. It is 64 bits wide because 524288 pages
// already make 2^32 bytes.
uint64_t page_bytes(const RDS* rds) { return static_cast<uint64_t>(rds->nr_pages) * RDS_PAGE_SIZE; }

}  // namespace

// The page must come from take_page: the link is found directly in front of the data. The memory
// goes to the free list, not back to the allocator.
void rds_free_page(char* page) {
    if (!page) return;
    PageHead* p = reinterpret_cast<PageHead*>(page) - 1;
    p->next_free = free_pages;
    free_pages = p;
}

// Empties the slots but keeps the table and nr_pages, so later stores can fill it again. tot_bytes
// is left alone; rds_drop_contents resets it.
void rds_free_pages(RDS* rds) {
    if (!rds || !rds->pages) return;
    rds_hash_drop(rds);  // its slots hold addresses in the pages
    for (int32_t i = 0; i < rds->nr_pages; ++i) {
        rds_free_page(rds->pages[i]);
        rds->pages[i] = nullptr;
    }
}

// The result is -1 in every case, so a caller can record the error and return in one statement.
int rds_internal(const char* source, int line) {
    qp_illegal(source, line);
    qs_set_errno(DBS_E_STATE);
    return -1;
}

// Overwrites stored bytes, appends, or does both in one call. A range may cross pages and run on
// into the overflow file: 100 bytes at offset 131000 with 16 pages put 72 in the last page and 28
// at file offset 0. After a failure tot_bytes is unchanged, though bytes already copied stay
// changed.
int rds_write_bytes(RDS* rds, uint32_t offset, const void* bytes, int32_t count) {
    assert(rds);
    // An offset equal to tot_bytes appends; a larger one would leave a gap of bytes never stored.
    if (offset > rds->tot_bytes) {
        qp_illegal("rds_func", 181);
        qs_error("W: Part of overflow skipped (tot %d offset %d)\n", static_cast<int>(rds->tot_bytes),
                 static_cast<int>(offset));
        return -1;
    }
    // tot_bytes has 32 bits, so the end must fit it; the sum is taken in 64 bits to keep it from
    // wrapping before the test.
    if (count <= 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > UINT32_MAX) {
        return rds_internal("rds_func", 188);
    }
    rds_note_change(rds);
    const char* src = static_cast<const char*>(bytes);
    // Most stores lie inside one page that is already there.
    const uint32_t first = offset / RDS_PAGE_SIZE, in_page = offset % RDS_PAGE_SIZE;
    if (first < static_cast<uint32_t>(rds->nr_pages) && in_page + static_cast<uint32_t>(count) <= RDS_PAGE_SIZE &&
        rds->pages[first]) {
        rds_copy(rds->pages[first] + in_page, src, count);
        if (offset + static_cast<uint32_t>(count) > rds->tot_bytes) rds->tot_bytes = offset + static_cast<uint32_t>(count);
        return 0;
    }
    uint64_t at = offset;
    int32_t left = count;
    while (left > 0) {
        // One growth is enough here: a growing RDS keeps its bytes in pages, so the offset is at
        // most the table's end, and grow_table adds at least one slot.
        if (at >= page_bytes(rds) && (rds->flags & RDS_GROWING) && grow_table(rds) != 0) return -1;
        // With a fixed table the remaining bytes belong to the overflow file.
        if (at >= page_bytes(rds)) break;
        int32_t slot = static_cast<int32_t>(at / RDS_PAGE_SIZE);
        int32_t pos = static_cast<int32_t>(at % RDS_PAGE_SIZE);
        if (!rds->pages[slot]) {
            // Stores never leave a gap: a new page starts at its first byte.
            assert(pos == 0 || at < rds->tot_bytes);
            rds->pages[slot] = take_page();
            if (!rds->pages[slot]) {
                qs_error("No memory for a page of %d bytes", RDS_PAGE_SIZE);
                return -1;
            }
        }
        int32_t n = RDS_PAGE_SIZE - pos < left ? RDS_PAGE_SIZE - pos : left;
        rds_copy(rds->pages[slot] + pos, src, n);
        src += n;
        at += static_cast<uint64_t>(n);
        left -= n;
    }
    if (left > 0) {
        if (!rds->ovf_stream && open_overflow_file(rds) != 0) return -1;
        if (rds_ovf_write(rds, static_cast<int64_t>(at - page_bytes(rds)), src, left) != 0) return -1;
    }
    // The count of stored bytes rises only once the store succeeded.
    if (offset + static_cast<uint32_t>(count) > rds->tot_bytes) rds->tot_bytes = offset + static_cast<uint32_t>(count);
    return 0;
}

// Copies from the pages first, then from the overflow file. A count beyond the stored bytes is cut
// and still returns 0: with 1000 bytes stored, 200 from offset 900 give 100, and the rest of the
// buffer is untouched. Reading at the very end is an error.
int rds_read_bytes(int32_t count, uint32_t offset, RDS* rds, void* buffer) {
    assert(rds);
    if (offset > rds->tot_bytes) {
        qp_illegal("rds_func", 245);
        qs_error("R: Part of overflow skipped (tot %d offset %d)\n", static_cast<int>(rds->tot_bytes),
                 static_cast<int>(offset));
        return -1;
    }
    if (count > static_cast<int64_t>(rds->tot_bytes - offset)) count = static_cast<int32_t>(rds->tot_bytes - offset);
    if (count <= 0) {
        return rds_internal("rds_func", 252);
    }
    char* dst = static_cast<char*>(buffer);
    uint64_t at = offset;
    while (count > 0 && at < page_bytes(rds)) {
        int32_t slot = static_cast<int32_t>(at / RDS_PAGE_SIZE);
        int32_t pos = static_cast<int32_t>(at % RDS_PAGE_SIZE);
        int32_t n = RDS_PAGE_SIZE - pos < count ? RDS_PAGE_SIZE - pos : count;
        assert(rds->pages[slot]);
        rds_copy(dst, rds->pages[slot] + pos, n);
        dst += n;
        at += static_cast<uint64_t>(n);
        count -= n;
    }
    if (count > 0) return rds_ovf_read(rds, static_cast<int64_t>(at - page_bytes(rds)), dst, count);
    return 0;
}

// Avoids a copy where the range lies in one piece in a page or a cached file block; otherwise the
// bytes are gathered in buffer, which needs room for n. The caller must use the returned pointer,
// as buffer may not have been filled.
const char* rds_bytes_view(RDS* rds, uint32_t offset, int32_t n, char* buffer) {
    uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(n);
    // The last byte, end - 1, decides the page: 100 bytes from 8092 end at 8192 and still lie
    // wholly in page 0.
    if (end <= rds->tot_bytes && end <= page_bytes(rds) && offset / RDS_PAGE_SIZE == (end - 1) / RDS_PAGE_SIZE) {
        const char* page = rds->pages[offset / RDS_PAGE_SIZE];
        assert(page);
        return page + offset % RDS_PAGE_SIZE;
    }
    if (end <= rds->tot_bytes && offset >= page_bytes(rds) && rds->ovf_stream) {
        if (const char* p = rds_ovf_view(rds, static_cast<int64_t>(offset - page_bytes(rds)), n)) return p;
    }
    return rds_read_bytes(n, offset, rds, buffer) == 0 ? buffer : nullptr;
}

// Lends the whole page or file block around the range, so that a caller can reach neighbouring
// rows without another call. The result points at stored offset *lo, not at offset, and is good up
// to *hi: with 20000 bytes stored, offset 17000 gives 16384 to 20000. On NULL neither limit is
// set.
const char* rds_bytes_run(RDS* rds, uint32_t offset, int32_t n, uint32_t* lo, uint32_t* hi) {
    const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(n);
    const uint32_t from = offset / RDS_PAGE_SIZE * RDS_PAGE_SIZE;
    const uint64_t to = std::min<uint64_t>(static_cast<uint64_t>(from) + RDS_PAGE_SIZE, rds->tot_bytes);
    // Rejects a range that crosses into the next page as well as one that passes the stored bytes.
    if (n <= 0 || end > to) return nullptr;
    const char* p = nullptr;
    if (to <= page_bytes(rds)) {
        p = rds->pages[from / RDS_PAGE_SIZE];
    } else if (from >= page_bytes(rds) && rds->ovf_stream) {
        // Pages and file blocks share the 8 KB grid of stored bytes.
        p = rds_ovf_view(rds, static_cast<int64_t>(from - page_bytes(rds)), static_cast<int32_t>(to - from));
    }
    if (!p) return nullptr;
    *lo = from;
    *hi = static_cast<uint32_t>(to);
    return p;
}

// Gives the place of stored bytes for changing them directly. It cannot append. NULL with *failed
// still 0 means that the range has no single place to edit, so the change has to go through
// rds_write_bytes.
char* rds_bytes_edit(RDS* rds, uint32_t offset, int32_t n, int* failed) {
    *failed = 0;
    const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(n);
    if (n <= 0 || end > rds->tot_bytes) return nullptr;
    // Noted before the pointer is handed out, since the caller's own writes through it are not
    // seen here.
    rds_note_change(rds);
    if (end <= page_bytes(rds)) {
        if (offset / RDS_PAGE_SIZE != (end - 1) / RDS_PAGE_SIZE) return nullptr;
        char* page = rds->pages[offset / RDS_PAGE_SIZE];
        assert(page);
        return page + offset % RDS_PAGE_SIZE;
    }
    // A range that begins in the pages and ends in the file lies in two separate places.
    if (offset < page_bytes(rds) || !rds->ovf_stream) return nullptr;
    return rds_ovf_edit(rds, static_cast<int64_t>(offset - page_bytes(rds)), n, failed);
}

// Forgets all rows along with what was derived from them, and keeps the page table for new stores
// from offset 0.
void rds_drop_contents(RDS* rds) {
    // Raised directly, whether or not a window exists, so that a change count remembered from
    // before the clear no longer matches.
    rds->changes++;
    rds_window_drop(rds);
    rds_hash_drop(rds);
    rds->pending = 0;
    rds_ovf_drop(rds);
    rds_free_pages(rds);
    rds->cur_offset = 0;
    rds->tot_entry = 0;
    rds->cur_entry = 0;
    rds->tot_bytes = 0;
}
