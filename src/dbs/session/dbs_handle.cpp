// The handle table of sessions, cursors and query states.
#include "dbs/session/dbs_handle.h"

#include <cassert>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "dbs/session/dbs_session.h"
#include "platform/mem/mem.h"

namespace {

// Numbers records of several kinds with ids that callers can pass around instead of pointers. An
// id is the position in a chain of fixed-size pages, counted from 1, so 0 can mean failure. Adding
// fills the first free slot and appends a page when all are full; lookups also compare the kind.
// The table holds only pointers and does not free the records.
struct handle_page {
    handle_page* next;
    void* records[DBS_HANDLE_PAGE];
    int32_t kinds[DBS_HANDLE_PAGE];
    uint16_t used;
};

handle_page* pages;

// The page and slot of id, or NULL.
handle_page* locate(int32_t id, int* slot) {
    // The slot is not set for such an id, so callers must test the page first.
    if (id <= 0) return nullptr;
    // With P slots to a page, id P is the last slot of the first page and id P + 1 is slot 0 of
    // the second.
    int32_t index = id - 1;
    handle_page* p = pages;
    for (int32_t n = index / DBS_HANDLE_PAGE; p && n > 0; --n) p = p->next;
    *slot = index % DBS_HANDLE_PAGE;
    return p;
}

}  // namespace

int32_t dbs_handle_add(int32_t kind, void* record) {
    assert(record);
    int32_t number = 0;
    handle_page** link = &pages;
    for (handle_page* p = pages; p; p = p->next, ++number) {
        // After the walk this is the last page's link, or the head of an empty chain, where the
        // new page is hung.
        link = &p->next;
        if (p->used >= DBS_HANDLE_PAGE) continue;
        for (int i = 0; i < DBS_HANDLE_PAGE; ++i) {
            if (p->records[i]) continue;
            p->records[i] = record;
            p->kinds[i] = kind;
            ++p->used;
            return number * DBS_HANDLE_PAGE + i + 1;
        }
    }
    handle_page* fresh = static_cast<handle_page*>(mal_alloc(sizeof(handle_page), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!fresh) {
        dbs_errno = DBS_E_MEMORY;
        return 0;
    }
    memset(fresh, 0, sizeof *fresh);
    fresh->records[0] = record;
    fresh->kinds[0] = kind;
    fresh->used = 1;
    *link = fresh;
    return number * DBS_HANDLE_PAGE + 1;
}

void* dbs_handle_get(int32_t kind, int32_t id) {
    int slot = 0;
    handle_page* p = locate(id, &slot);
    if (!p || !p->records[slot] || p->kinds[slot] != kind) return nullptr;
    return p->records[slot];
}

// The kind is not compared, so the caller must pass an id of the right kind. An emptied page stays
// in the chain, because removing it would shift the ids of later pages.
int dbs_handle_remove(int32_t id) {
    int slot = 0;
    handle_page* p = locate(id, &slot);
    if (!p || !p->records[slot]) return 1;
    p->records[slot] = nullptr;
    p->kinds[slot] = 0;
    --p->used;
    return 0;
}

// The callback may remove the handle it is given, since pages stay in place, but it must not free
// the table.
void dbs_handle_each(int32_t kind, void (*fn)(int32_t id, void* record, void* arg), void* arg) {
    int32_t number = 0;
    for (handle_page* p = pages; p; p = p->next, ++number)
        for (int i = 0; i < DBS_HANDLE_PAGE; ++i)
            if (p->records[i] && p->kinds[i] == kind) fn(number * DBS_HANDLE_PAGE + i + 1, p->records[i], arg);
}

// Leaves an empty chain, so the next added record gets id 1 again.
void dbs_handle_free_all(void) {
    while (pages) {
        handle_page* next = pages->next;
        mal_free(pages);
        pages = next;
    }
}

int32_t dbs_session_id_add(dbs_session* session) { return dbs_handle_add(DBS_H_SESSION, session); }

dbs_session* dbs_session_by_id(int32_t id) {
    return static_cast<dbs_session*>(dbs_handle_get(DBS_H_SESSION, id));
}

int dbs_session_id_remove(int32_t id) { return dbs_handle_remove(id); }
