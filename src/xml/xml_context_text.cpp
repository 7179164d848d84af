// The text table of a context: every distinct text (element names, data,
// processing instructions) is stored once, reference counted. The table is
// open-addressed by the text's hash with linear probing, grown at half load
// and kept without tombstones (a removal shifts its followers back). Short
// texts live in fixed slots recycled through the context's slot list (shared
// with short attributes); longer ones get a tracked block of their own.
#include <cassert>
#include <climits>
#include <cstring>

#include "memid/memid.h"
#include "platform/mem/mem.h"
#include "xml/xml_node_internal.h"

namespace {

enum { SLOT_TEXT_ROOM = 48, SLOT_SIZE = XML_SLOT_SIZE };
static_assert(sizeof(xmlTextEntry) + SLOT_TEXT_ROOM == XML_SLOT_SIZE, "a short text fills a slot");

char* text_of(xmlTextEntry* entry) { return reinterpret_cast<char*>(entry + 1); }
xmlTextEntry* entry_of(const char* text) {
    return reinterpret_cast<xmlTextEntry*>(const_cast<char*>(text)) - 1;
}

uint64_t load64(const char* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
uint32_t load32(const char* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

uint64_t mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// The hash of a text: eight bytes a step, the last step over the last
// eight (or fewer, for short texts) bytes, never past the text's end.
uint32_t hash_bytes(const char* text, int32_t length) {
    uint64_t h = static_cast<uint64_t>(length) * 0xC2B2AE3D27D4EB4Full;
    int32_t i = 0;
    for (; i + 8 < length; i += 8) h = mix(h, load64(text + i));
    int32_t rest = length - i;
    uint64_t tail;
    if (rest >= 8)
        tail = load64(text + length - 8);
    else if (rest >= 4)
        tail = load32(text + i) | static_cast<uint64_t>(load32(text + length - 4)) << 32;
    else if (rest > 0)
        tail = static_cast<unsigned char>(text[i]) | static_cast<uint64_t>(static_cast<unsigned char>(text[i + rest / 2])) << 8 |
               static_cast<uint64_t>(static_cast<unsigned char>(text[length - 1])) << 16;
    else
        tail = 0;
    h = mix(h, tail) * 0xFF51AFD7ED558CCDull;
    return static_cast<uint32_t>(h >> 32);
}

// A slot of the table holds an entry's address with the top 16 bits of its
// hash above it: a probe reads an entry only when those agree, and in a
// table of up to 65536 slots they give the entry's home slot as well.
enum { TAG_SHIFT = 48 };
uintptr_t tagged(xmlTextEntry* entry) {
    uintptr_t address = reinterpret_cast<uintptr_t>(entry);
    assert(address >> TAG_SHIFT == 0);
    return address | static_cast<uintptr_t>(entry->hash >> 16) << TAG_SHIFT;
}
xmlTextEntry* untagged(uintptr_t slot) {
    return reinterpret_cast<xmlTextEntry*>(slot & ((uintptr_t{1} << TAG_SHIFT) - 1));
}
bool tag_matches(uintptr_t slot, uint32_t hash) { return slot >> TAG_SHIFT == hash >> 16; }

bool same(const xmlTextEntry* entry, uint32_t hash, int32_t length, const char* text) {
    return entry->hash == hash && entry->length == length &&
           xml_same_short(text_of(const_cast<xmlTextEntry*>(entry)), text, static_cast<size_t>(length));
}

enum { FIRST_SHIFT = 22 };  // 1024 slots to start with

// The home slot of a hash: its high bits.
uint32_t home(uint32_t hash, uint32_t shift) { return hash >> shift; }
// The home slot of a table slot's entry, from its tag where that suffices.
uint32_t slot_home(uintptr_t slot, uint32_t shift) {
    return shift >= 16 ? static_cast<uint32_t>(slot >> TAG_SHIFT) >> (shift - 16) : home(untagged(slot)->hash, shift);
}

uint32_t slot_mask(const xmlContext* context) { return (1u << (32 - context->text_shift)) - 1; }

uintptr_t* new_table(uint32_t shift) {
    int64_t bytes = int64_t{1} << (32 - shift) << 3;
    if (bytes > INT32_MAX) return nullptr;
    return static_cast<uintptr_t*>(
        mal_alloc(static_cast<int32_t>(bytes), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, dbadmMemId));
}

// Doubles the table; false when no memory is available (the old one stays).
bool grow(xmlContext* context) {
    uint32_t shift = context->text_shift - 1;
    uintptr_t* table = new_table(shift);
    if (!table) return false;
    uint32_t mask = (1u << (32 - shift)) - 1;
    for (uint32_t i = 0, n = slot_mask(context); i <= n; i++) {
        uintptr_t slot = context->texts[i];
        if (!slot) continue;
        uint32_t j = slot_home(slot, shift);
        while (table[j]) j = (j + 1) & mask;
        table[j] = slot;
    }
    mal_free(context->texts);
    context->texts = table;
    context->text_shift = shift;
    return true;
}

}  // namespace

void* xml_slot_refill(xmlContext* context) {
    assert(!context->free_slots);
    int32_t count = context->slot_refill;
    if (count <= 0) return nullptr;  // no memory id yet
    auto* block = static_cast<char*>(mal_alloc_cat(3, count * SLOT_SIZE, MAL_BY_ID, context->memid));
    if (!block) return nullptr;
    for (int32_t i = count - 1; i >= 1; i--) {
        auto* s = reinterpret_cast<xmlTextEntry*>(block + i * SLOT_SIZE);
        s->next = context->free_slots;
        context->free_slots = s;
    }
    context->slot_refill = 1000;
    return block;
}

void xml_slot_give(xmlContext* context, void* slot) {
    auto* s = static_cast<xmlTextEntry*>(slot);
    s->next = context->free_slots;
    context->free_slots = s;
}

namespace {

const char* intern(const char* text, int32_t length, xmlContext* context) {
    assert(context);
    if (!text || length < 0) return nullptr;
    if (!context->texts) {
        context->texts = new_table(FIRST_SHIFT);
        if (!context->texts) return nullptr;
        context->text_shift = FIRST_SHIFT;
    }
    uint32_t hash = hash_bytes(text, length), mask = slot_mask(context);
    uint32_t i = home(hash, context->text_shift);
    for (uintptr_t slot; (slot = context->texts[i]) != 0; i = (i + 1) & mask) {
        if (!tag_matches(slot, hash)) continue;
        xmlTextEntry* e = untagged(slot);
        if (same(e, hash, length, text)) {
            e->refcount++;
            return text_of(e);
        }
    }
    // At half load the table doubles first; a full table takes no more.
    if (context->text_count + 1 > (mask + 1) / 2) {
        if (grow(context)) {
            mask = slot_mask(context);
            for (i = home(hash, context->text_shift); context->texts[i]; i = (i + 1) & mask) {}
        } else if (context->text_count + 1 >= mask + 1) {
            return nullptr;
        }
    }
    xmlTextEntry* entry;
    if (length >= SLOT_TEXT_ROOM) {
        entry = static_cast<xmlTextEntry*>(mal_alloc_cat(
            3, static_cast<int32_t>(sizeof(xmlTextEntry)) + length + 1, MAL_BY_ID | MAL_TRACKED, context->memid));
    } else {
        entry = static_cast<xmlTextEntry*>(xml_slot_take(context));
    }
    if (!entry) return nullptr;
    entry->next = nullptr;
    entry->refcount = 1;
    entry->length = length;
    entry->hash = hash;
    xml_copy_short(text_of(entry), text, static_cast<size_t>(length));
    text_of(entry)[length] = '\0';
    context->texts[i] = tagged(entry);
    context->text_count++;
    return text_of(entry);
}

}  // namespace

const char* StringIntern(const char* text, xmlContext* context) {
    return text ? intern(text, static_cast<int32_t>(strlen(text)), context) : nullptr;
}

const char* StringInternN(const char* text, int32_t length, xmlContext* context) {
    return intern(text, length, context);
}

void StringRelease(const char* text, xmlContext* context) {
    if (!text || !context) return;
    xmlTextEntry* entry = entry_of(text);
    if (--entry->refcount > 0) return;
    if (!context->texts) return;
    uint32_t mask = slot_mask(context), i = home(entry->hash, context->text_shift);
    uintptr_t own = tagged(entry);
    while (context->texts[i] && context->texts[i] != own) i = (i + 1) & mask;
    if (!context->texts[i]) return;  // not of this context: left alone
    // Shift back every follower whose home slot does not lie between the
    // hole and itself, so that no probe run is cut.
    for (uint32_t j = i;;) {
        j = (j + 1) & mask;
        uintptr_t slot = context->texts[j];
        if (!slot) break;
        uint32_t k = slot_home(slot, context->text_shift);
        bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (stays) continue;
        context->texts[i] = slot;
        i = j;
    }
    context->texts[i] = 0;
    context->text_count--;
    if (entry->length >= SLOT_TEXT_ROOM)
        mal_free(entry);
    else
        xml_slot_give(context, entry);
}

int32_t StringRefCount(const char* text) { return text ? entry_of(text)->refcount : 0; }

int32_t xml_text_length(const char* text) { return text ? entry_of(text)->length : 0; }
