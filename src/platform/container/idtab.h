// The integer id table: gives any pointer a public 32-bit id that can be
// stored or passed on instead of the pointer and turned back into it.
//
// Slots live in leaf pages of 256, reached through radix records of 256
// children (levels 1 to 3). A slot's internal index holds its position in
// the page in bits 0-7 and the position of each record level above in the
// next 8-bit groups. Index 0 is a placeholder made on first use and is
// refused by every lookup; public ids are the indexes XORed with
// 0x7FFFFFFF (skipping 0x7FFFFFFF), so the first id is 0x7FFFFFFE. Freed
// slots are reused last-released-first. Everything is process-wide and
// unguarded; the table only grows.
#pragma once

#include <cstddef>
#include <cstdint>

// A slot of a leaf page.
struct idtab_entry {
    union {
        void* pointer;       // the registered pointer
        uint32_t next_free;  // in a free slot: the internal index of the next free slot
    };
    intptr_t owner;   // owner word; 0 in a free slot
    uint32_t index;   // the slot's internal index; 0 in a free slot
};

// The freed-node marker of the XML library: a zero-filled static record of
// IDTAB_FREED_MARKER_SIZE bytes, laid out as the library's node record.
enum { IDTAB_FREED_MARKER_SIZE = 256 };
extern void* const idtab_freed_marker;

// Registers pointer with an owner word and stores its public id in *id.
// 0, or -1 when memory or the 32-bit index space runs out.
int idtab_add(void* pointer, intptr_t owner, uint32_t* id);
// Releases id. 0, or -1 when the id is not registered.
int idtab_remove(uint32_t id);
// Stores the pointer registered under id in *pointer and returns 0, or
// stores NULL and returns -1.
int idtab_lookup(uint32_t id, void** pointer);
// Points a registered id at idtab_freed_marker and keeps it registered.
// 0, or -1 when the id is not registered.
int idtab_mark_freed(uint32_t id);
// Releases every id registered with owner; nothing for owner 0.
void idtab_release_owner(intptr_t owner);
// The slot of an internal index, or NULL when a record or page on the way
// is missing.
idtab_entry* idtab_slot(uint32_t index);
