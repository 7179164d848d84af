// The directory service: per machine name and device, a list of index blocks
// of entries sorted by inode number, each entry with a list of contexts.
// Writers hold the segment lock and make a machine's sequence word odd while
// they move entries; readers retry when it changed under them.
#include <sys/stat.h>

#include <atomic>
#include <cassert>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/shm/shm.h"
#include "platform/shm/shm_links.h"
#include "platform/shm/shm_store.h"

namespace {

// Acquire keeps the reads of blocks and entries that follow from moving ahead of this load. The
// const_cast is there because atomic_ref needs a non-const object.
uint32_t seq_load(const ShmSdsMachine* m) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m->sequence)).load(std::memory_order_acquire);
}

void seq_bump(ShmSdsMachine* m) {
    std::atomic_ref<uint32_t> s(m->sequence);
    // A separate load and store suffice because sequence changes only under the segment lock. One
    // change takes it from 4 to 5 and then to 6. The fence after the opening bump keeps the entry
    // writes behind the odd value.
    s.store(s.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

ShmSdsMachine* root(void) { return static_cast<ShmSdsMachine*>(shm_slot_get(SHM_SLOT_OBJECTS)); }

// The machine name of a path (before '!'): false when longer than 31.
bool machine_of(const char* path, char* out) {
    const char* bang = strchr(path, '!');
    // Without '!' the length is 0 and the name empty, which stands for local files.
    size_t n = bang ? static_cast<size_t>(bang - path) : 0;
    if (n >= SHM_SDS_MACHINE_SIZE) return false;
    memcpy(out, path, n);
    out[n] = 0;
    return true;
}

// Returns what follows the last '/', '\\' or '!': "m!/lib/x" gives "x". A path ending in a
// separator gives an empty name.
const char* base_of(const char* path) {
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == '!') b = p + 1;
    return b;
}

// Inode numbers are unique only within one device, so the device is part of the match.
ShmSdsMachine* find_machine(const char* name, uint64_t device) {
    for (ShmSdsMachine* m = root(); m; m = shm_link_load(m->next))
        if (m->device == device && strncmp(m->name, name, SHM_SDS_MACHINE_SIZE) == 0) return m;
    return nullptr;
}

// The entry with the key, or null.
ShmSdsEntry* find_entry(ShmSdsMachine* m, uint64_t key) {
    ShmSdsBlock* b = shm_link_load(m->first);
    while (b && b->highest < key) b = shm_link_load(b->next);
    if (!b) return nullptr;
    // Clamped because readers come here without the lock and may read count during a change.
    uint32_t lo = 0, hi = b->count < uint32_t{SHM_SDS_BLOCK_ENTRIES} ? b->count : uint32_t{SHM_SDS_BLOCK_ENTRIES};
    // Finds the first entry not below key. With keys 10, 20, 30 and key 20: mid 1 sets hi to 1,
    // mid 0 sets lo to 1, and entry 1 matches.
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (b->entries[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    return lo < b->count && b->entries[lo].key == key ? &b->entries[lo] : nullptr;
}

// Compares at most 8 characters, as many as new_context stores, so longer contexts that agree in
// the first 8 are the same one.
bool context_matches(const ShmSdsContext* c, const char* context) {
    return strncmp(c->name, context, SHM_SDS_CONTEXT_SIZE) == 0;
}

ShmSdsContext* new_context(const char* context, void* object) {
    auto* c = static_cast<ShmSdsContext*>(shm_store.sds_alloc(sizeof(ShmSdsContext)));
    if (!c) return nullptr;
    // For a null context the name stays all zero from the allocation.
    if (context) memcpy(c->name, context, strnlen(context, SHM_SDS_CONTEXT_SIZE));  // no NUL when 8 long
    c->object = object;
    return c;
}

ShmSdsBlock* new_block(uint64_t highest) {
    auto* b = static_cast<ShmSdsBlock*>(shm_store.sds_alloc(sizeof(ShmSdsBlock)));
    // An empty block has no entry to take highest from, so it starts with the key it is made for.
    if (b) b->highest = highest;
    return b;
}

void set_highest(ShmSdsBlock* b) {
    if (b->count) b->highest = b->entries[b->count - 1].key;
}

// Makes room for key around a full block: the block to insert into, or null.
ShmSdsBlock* make_room(ShmSdsMachine* m, ShmSdsBlock* b, uint64_t key) {
    const uint32_t N = SHM_SDS_BLOCK_ENTRIES;
    // Needs at most two rounds: the first either returns or links an empty neighbour, and the
    // second finds room in that neighbour.
    while (b->count >= N) {
        ShmSdsBlock* prev = b->prev;
        ShmSdsBlock* next = b->next;
        // The limit is N - 1 so that both blocks have room after the move. With 254 entries in
        // prev one moves and both hold 255; with 255 the move would fill prev, and prev could then
        // be returned full.
        if (prev && prev->count < N - 1) {
            // A key below the whole block can go at the end of prev without moving anything.
            if (key < b->entries[0].key) return prev;
            // Evens the two blocks out: with 256 here and 100 in prev, 256 - 178 = 78 move and
            // both hold 178.
            uint32_t move = N - (b->count + prev->count) / 2;
            if (move > b->count) move = b->count;
            if (move > N - prev->count) move = N - prev->count;
            memcpy(&prev->entries[prev->count], &b->entries[0], move * sizeof(ShmSdsEntry));
            prev->count += move;
            // The ranges can overlap, hence memmove; the copy between two blocks cannot.
            memmove(&b->entries[0], &b->entries[move], (b->count - move) * sizeof(ShmSdsEntry));
            b->count -= move;
            memset(&b->entries[b->count], 0, move * sizeof(ShmSdsEntry));
            set_highest(prev);
            // prev's new highest key is now the border that decides which block takes the key.
            return key <= prev->highest ? prev : b;
        }
        if (next && next->count < N - 1) {
            // add_locked passes a key above highest only for the last block, so in that case next
            // is the empty block linked in the round before and nothing needs to move.
            if (key <= b->highest) {
                uint32_t move = N - (b->count + next->count) / 2;
                if (move > N - next->count) move = N - next->count;
                // next's entries move up first, to open a gap at the front for this block's
                // highest keys; the order across both blocks is kept.
                memmove(&next->entries[move], &next->entries[0], next->count * sizeof(ShmSdsEntry));
                memcpy(&next->entries[0], &b->entries[b->count - move], move * sizeof(ShmSdsEntry));
                next->count += move;
                b->count -= move;
                memset(&b->entries[b->count], 0, move * sizeof(ShmSdsEntry));
                set_highest(b);
                if (key <= b->highest) return b;
            }
            return next;
        }
        // Reached when neither neighbour can take entries. The new block goes on the side where
        // the key belongs, and its own links are set before it is published to readers.
        ShmSdsBlock* fresh = new_block(key);
        if (!fresh) return nullptr;
        if (key > b->highest) {
            fresh->prev = b;
            fresh->next = next;
            if (next) next->prev = fresh;
            shm_link_publish(b->next, fresh);
        } else {
            fresh->next = b;
            fresh->prev = prev;
            b->prev = fresh;
            if (prev) shm_link_publish(prev->next, fresh);
            else shm_link_publish(m->first, fresh);
        }
        // The block is still full; the next round moves into the new neighbour.
    }
    return b;
}

int add_context(ShmSdsEntry* e, const char* context, void* object) {
    // 3 reports that the context is there already; its object is left unchanged. A null context
    // matches any record.
    for (ShmSdsContext* c = shm_link_load(e->contexts); c; c = shm_link_load(c->next))
        if (!context || context_matches(c, context)) return 3;
    ShmSdsContext* c = new_context(context, object);
    if (!c) return -1;
    c->next = e->contexts;
    shm_link_publish(e->contexts, c);
    return 0;
}

// sds_add's work under the lock.
int add_locked(const char* path, const struct stat* st, void* object, const char* context) {
    char machine[SHM_SDS_MACHINE_SIZE];
    const char* name = base_of(path);
    // Checked before any allocation, so a refused path leaves nothing behind in the segment.
    if (!machine_of(path, machine) || strlen(name) >= SHM_SDS_NAME_SIZE) return -1;  // refused, never cut
    uint64_t key = static_cast<uint64_t>(st->st_ino), device = static_cast<uint64_t>(st->st_dev);
    ShmSdsMachine* m = find_machine(machine, device);
    if (!m) {
        m = static_cast<ShmSdsMachine*>(shm_store.sds_alloc(sizeof(ShmSdsMachine)));
        // Both records are allocated before either is linked, so readers cannot meet a machine
        // without a block.
        ShmSdsBlock* b = m ? new_block(key) : nullptr;
        if (!b) return -1;
        m->version = SHM_STORE_VERSION;
        m->device = device;
        memcpy(m->name, machine, sizeof machine);
        m->first = b;
        // Ordered by device within one machine name.
        ShmSdsMachine* before = nullptr;
        ShmSdsMachine* at = root();
        // Stops at the first record of the same machine name with a larger device, otherwise at
        // the end. With devices 5 and 9 listed, 7 goes between them.
        while (at && !(strcmp(at->name, machine) == 0 && at->device > device)) {
            before = at;
            at = at->next;
        }
        m->next = at;
        if (before) shm_link_publish(before->next, m);
        else shm_slot_set(SHM_SLOT_OBJECTS, m);
        // The new record may have become the first one, so this process's copy of the root is
        // taken again.
        shm_store.sds_root = root();
    }
    // Picks the first block whose highest key reaches key, or the last block when none does.
    ShmSdsBlock* b = m->first;
    while (b->next && b->highest < key) b = b->next;
    // From here to the closing bump there must be no return: a sequence left odd would make each
    // later search of this machine use up its attempts and answer null.
    seq_bump(m);
    int result = 0;
    ShmSdsBlock* t = make_room(m, b, key);
    if (!t) {
        result = -1;
    } else {
        uint32_t i = 0;
        while (i < t->count && t->entries[i].key < key) ++i;
        ShmSdsEntry* e = &t->entries[i];
        if (i < t->count && e->key == key && strncmp(e->name, name, SHM_SDS_NAME_SIZE) == 0) {
            result = add_context(e, context, object);
        } else {
            // Allocated before any entry moves, so a failure leaves the entries as they are.
            ShmSdsContext* c = new_context(context, object);
            if (!c) {
                result = -1;
            } else {
                // A new key opens a gap: for 20 among 10 and 30, i is 1, one entry moves up and
                // count becomes 3. make_room has ensured the free place. The same inode under
                // another name reuses its entry, and the new context replaces the old list.
                if (!(i < t->count && e->key == key)) {
                    memmove(e + 1, e, (t->count - i) * sizeof(ShmSdsEntry));
                    t->count++;
                }
                memset(e, 0, sizeof *e);
                // At most 31 characters are copied, so the last byte stays NUL from the memset.
                strncpy(e->name, name, SHM_SDS_NAME_SIZE - 1);
                e->key = key;
                e->mtime = static_cast<int64_t>(st->st_mtime);
                e->contexts = c;
                set_highest(t);
            }
        }
    }
    seq_bump(m);
    return result;
}

}  // namespace

void* sds_search(const struct stat* st, const char* path, const char* context) {
    assert(st && path);
    if (shm_not_attached()) return nullptr;
    ShmSdsMachine* r = root();
    if (r && r->version != SHM_STORE_VERSION) return nullptr;
    char machine[SHM_SDS_MACHINE_SIZE];
    if (!machine_of(path, machine)) return nullptr;
    ShmSdsMachine* m = find_machine(machine, static_cast<uint64_t>(st->st_dev));
    if (!m) return nullptr;
    const char* name = base_of(path);
    // Bounded, so a sequence that stays odd or keeps changing ends as "not found" instead of an
    // endless loop.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint32_t seq = seq_load(m);
        if (seq & 1) continue;
        void* found = nullptr;
        ShmSdsEntry* e = find_entry(m, static_cast<uint64_t>(st->st_ino));
        // The modification time must match too, so a file changed since registration is not found.
        // The name check rejects an inode registered under another name.
        if (e && e->mtime == static_cast<int64_t>(st->st_mtime) && strncmp(e->name, name, SHM_SDS_NAME_SIZE) == 0) {
            for (ShmSdsContext* c = shm_link_load(e->contexts); c; c = shm_link_load(c->next)) {
                if (!context || context_matches(c, context)) {
                    found = c->object;
                    break;
                }
            }
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        // The result counts only if no writer came between: if 4 was read first and 6 now, the
        // search is repeated. The fence keeps the reads above ahead of this second load.
        if (seq_load(m) == seq) return found;
    }
    return nullptr;
}

int sds_add(const char* path, const struct stat* st, void* object, const char* context) {
    assert(path && st);
    if (!shm_store.sds_alloc) return -1;
    // An inode of 0 is the mark of a status buffer not yet filled.
    if (st->st_ino == 0) {
        al_hook_log(__FILE__, __LINE__, "sds_add", 0, "can't determine inode of %s", path);
        return -1;
    }
    ShmSdsMachine* r = root();
    if ((r && r->version != SHM_STORE_VERSION) || shm_not_attached()) return -1;
    if (shm_lock() != 0) return -1;
    int result = add_locked(path, st, object, context);
    shm_unlock();
    return result;
}

int sds_change(const char* path, const struct stat* st, void* object, const char* context) {
    assert(path && st);
    // With no allocator, no segment or a root of another version there is nothing to change, which
    // counts as success; a missing entry gives -1 further down.
    if (!shm_store.sds_alloc || shm_not_attached()) return 0;
    ShmSdsMachine* r = root();
    if (r && r->version != SHM_STORE_VERSION) return 0;
    char machine[SHM_SDS_MACHINE_SIZE];
    if (!machine_of(path, machine)) return -1;
    if (shm_lock() != 0) return -1;
    int result = -1;
    ShmSdsMachine* m = find_machine(machine, static_cast<uint64_t>(st->st_dev));
    // One pass without a sequence check is enough, because the lock keeps other writers out.
    ShmSdsEntry* e = m ? find_entry(m, static_cast<uint64_t>(st->st_ino)) : nullptr;
    if (e && strncmp(e->name, base_of(path), SHM_SDS_NAME_SIZE) == 0) {
        seq_bump(m);
        // Changed inside the two bumps so that a search that overlaps the update is repeated.
        e->mtime = static_cast<int64_t>(st->st_mtime);
        seq_bump(m);
        // Outside the bumps, since a context appears through a single published link. A context
        // already present (3) also counts as success.
        result = add_context(e, context, object) < 0 ? -1 : 0;
    }
    shm_unlock();
    return result;
}
