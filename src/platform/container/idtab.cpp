// The integer id table: radix records, leaf pages, the free-slot list and
// the mapping between internal indexes and public ids.
#include "platform/container/idtab.h"

#include <cassert>

#include "platform/mem/mem.h"

namespace {

enum { FANOUT = 256, MAX_LEVEL = 3 };

// An inner record of the radix tree.
struct idtab_record {
    int level;                  // 1 to 3; a level-1 record's children are leaf pages
    void* child[FANOUT];        // records one level lower, or leaf pages (idtab_entry[256])
    idtab_record* parent;       // NULL for the root
    uint32_t prefix;            // the internal-index bits that lead to this record
};

const uint32_t id_mask = 0x7FFFFFFF;
// The last index of the 32-bit space: its public id would be the reserved
// 0x7FFFFFFF, so it is never handed out.
const uint32_t last_index = 0xFFFFFFFF;

alignas(16) unsigned char freed_marker_record[IDTAB_FREED_MARKER_SIZE];

idtab_record* root;        // NULL until first use
idtab_record* growth;      // the record in which growth continues
uint32_t free_head;        // internal index of the first free slot
uint32_t free_count;       // number of free slots
bool placeholder_made;     // index 0 is taken

void* alloc_zeroed(size_t size) {
    return mal_alloc(static_cast<int32_t>(size), MAL_GLOBAL | MAL_ZERO);
}

uint32_t public_id(uint32_t index) { return (index < id_mask ? index : index + 1) ^ id_mask; }

// The internal index of a public id; 0 (refused everywhere) for id 0x7FFFFFFF
// and for id 0, which is never handed out.
uint32_t internal_index(uint32_t id) {
    uint32_t j = id ^ id_mask;
    if (j == id_mask) return 0;
    return j > id_mask ? j - 1 : j;
}

idtab_record* new_record(int level, idtab_record* parent, uint32_t prefix) {
    assert(level >= 1 && level <= MAX_LEVEL);
    idtab_record* r = static_cast<idtab_record*>(alloc_zeroed(sizeof(idtab_record)));
    if (!r) return nullptr;
    r->level = level;
    r->parent = parent;
    r->prefix = prefix;
    return r;
}

// Adds a leaf page at position i of a level-1 record and puts its slots in
// front of the free list, slot 0 first.
int add_page(idtab_record* r, int i) {
    assert(r->level == 1 && !r->child[i]);
    idtab_entry* page = static_cast<idtab_entry*>(alloc_zeroed(sizeof(idtab_entry) * FANOUT));
    if (!page) return -1;
    const uint32_t base = (static_cast<uint32_t>(i) << 8) | r->prefix;
    for (int k = 0; k < FANOUT - 1; ++k) page[k].next_free = base | static_cast<uint32_t>(k + 1);
    page[FANOUT - 1].next_free = free_head;
    r->child[i] = page;
    free_head = base;
    free_count += FANOUT;
    return 0;
}

int first_empty_child(const idtab_record* r) {
    for (int i = 0; i < FANOUT; ++i)
        if (!r->child[i]) return i;
    return -1;
}

// Adds one leaf page where growth continues, adding records and a new root
// as needed.
int grow(void) {
    idtab_record* r = growth;
    for (;;) {
        int i = first_empty_child(r);
        if (i >= 0) {
            while (r->level > 1) {
                uint32_t prefix = (static_cast<uint32_t>(i) << (8 * r->level)) | r->prefix;
                idtab_record* lower = new_record(r->level - 1, r, prefix);
                if (!lower) return -1;
                r->child[i] = lower;
                growth = r = lower;
                i = 0;
            }
            return add_page(r, i);
        }
        if (r->parent) {
            r = r->parent;
            continue;
        }
        if (r->level + 1 > MAX_LEVEL) return -1;
        idtab_record* top = new_record(r->level + 1, nullptr, 0);
        if (!top) return -1;
        top->child[0] = r;
        r->parent = top;
        root = r = top;
    }
}

int add_entry(void* pointer, intptr_t owner, uint32_t* id) {
    if (free_count == 0 && grow() != 0) return -1;
    const uint32_t h = free_head;
    if (h == last_index) return -1;
    idtab_entry* slot = idtab_slot(h);
    if (!slot) return -1;
    assert(slot->index == 0 && slot->owner == 0);
    slot->index = h;
    --free_count;
    *id = public_id(h);
    free_head = slot->next_free;
    slot->pointer = pointer;
    slot->owner = owner;
    return 0;
}

// The registered slot of a public id, or NULL.
idtab_entry* registered_slot(uint32_t id) {
    const uint32_t index = internal_index(id);
    if (index == 0) return nullptr;
    idtab_entry* slot = idtab_slot(index);
    return slot && slot->index == index ? slot : nullptr;
}

void release(idtab_entry* slot) {
    const uint32_t index = slot->index;
    assert(index != 0);
    slot->next_free = free_head;
    slot->owner = 0;
    slot->index = 0;
    free_head = index;
    ++free_count;
}

// Releases the owner's slots below r, highest first, so that they are
// reused lowest first.
void release_owner_below(idtab_record* r, intptr_t owner) {
    for (int i = FANOUT - 1; i >= 0; --i) {
        if (!r->child[i]) continue;
        if (r->level > 1) {
            release_owner_below(static_cast<idtab_record*>(r->child[i]), owner);
            continue;
        }
        idtab_entry* page = static_cast<idtab_entry*>(r->child[i]);
        for (int k = FANOUT - 1; k >= 0; --k)
            if (page[k].index != 0 && page[k].owner == owner) release(&page[k]);
    }
}

}  // namespace

void* const idtab_freed_marker = freed_marker_record;

int idtab_add(void* pointer, intptr_t owner, uint32_t* id) {
    assert(id);
    if (!root) {
        root = new_record(1, nullptr, 0);
        if (!root) return -1;
        growth = root;
    }
    if (!placeholder_made) {
        uint32_t placeholder_id;
        if (add_entry(reinterpret_cast<void*>(1), 0, &placeholder_id) != 0) return -1;
        assert(internal_index(placeholder_id) == 0);
        placeholder_made = true;
    }
    return add_entry(pointer, owner, id);
}

int idtab_remove(uint32_t id) {
    idtab_entry* slot = registered_slot(id);
    if (!slot) return -1;
    release(slot);
    return 0;
}

int idtab_lookup(uint32_t id, void** pointer) {
    assert(pointer);
    idtab_entry* slot = registered_slot(id);
    *pointer = slot ? slot->pointer : nullptr;
    return slot ? 0 : -1;
}

int idtab_mark_freed(uint32_t id) {
    idtab_entry* slot = registered_slot(id);
    if (!slot) return -1;
    slot->pointer = idtab_freed_marker;
    return 0;
}

void idtab_release_owner(intptr_t owner) {
    if (owner == 0 || !root) return;
    release_owner_below(root, owner);
}

idtab_entry* idtab_slot(uint32_t index) {
    idtab_record* r = root;
    if (!r) return nullptr;
    // Bits above what the root covers lead nowhere.
    if (r->level < MAX_LEVEL && (index >> (8 * (r->level + 1))) != 0) return nullptr;
    while (r->level > 1) {
        r = static_cast<idtab_record*>(r->child[(index >> (8 * r->level)) & 0xFF]);
        if (!r) return nullptr;
    }
    idtab_entry* page = static_cast<idtab_entry*>(r->child[(index >> 8) & 0xFF]);
    return page ? &page[index & 0xFF] : nullptr;
}
