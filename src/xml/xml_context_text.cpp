// The text table of a context: every distinct text (element names, data,
// processing instructions) is stored once, reference counted, in 1024
// bucket chains sorted by hash, length and bytes. Short texts live in
// fixed slots recycled through the context's slot list (shared with short
// attributes); longer ones get a tracked block of their own.
#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"
#include "xml/xml_node_internal.h"

// Header of an interned text; the text and its NUL follow it.
struct xmlTextEntry {
    xmlTextEntry* next;  // next entry of the bucket chain, or of the free slot list
    int32_t refcount;
    int32_t length;      // bytes without the NUL
    uint32_t hash;
};

namespace {

enum { SLOT_TEXT_ROOM = 48, SLOT_SIZE = XML_SLOT_SIZE };
static_assert(sizeof(xmlTextEntry) + SLOT_TEXT_ROOM == XML_SLOT_SIZE, "a short text fills a slot");

char* text_of(xmlTextEntry* entry) { return reinterpret_cast<char*>(entry + 1); }
xmlTextEntry* entry_of(const char* text) {
    return reinterpret_cast<xmlTextEntry*>(const_cast<char*>(text)) - 1;
}

uint32_t hash_bytes(const char* text, int32_t length) {
    uint32_t h = 0;
    for (int32_t i = 0; i < length; i++) h = h * 33 + static_cast<unsigned char>(text[i]);
    return h;
}

// <0, 0, >0 as the entry sorts before, with or after the text.
int compare(const xmlTextEntry* entry, uint32_t hash, int32_t length, const char* text) {
    if (entry->hash != hash) return entry->hash < hash ? -1 : 1;
    if (entry->length != length) return entry->length < length ? -1 : 1;
    return memcmp(text_of(const_cast<xmlTextEntry*>(entry)), text, length);
}

}  // namespace

// A free slot, refilling the slot list when it is empty.
void* xml_slot_take(xmlContext* context) {
    xmlTextEntry* slot = context->free_slots;
    if (slot) {
        context->free_slots = slot->next;
        return slot;
    }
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
    uint32_t hash = hash_bytes(text, length);
    xmlTextEntry** link = &context->buckets[hash & (XML_TEXT_BUCKETS - 1)];
    while (*link) {
        int order = compare(*link, hash, length, text);
        if (order == 0) {
            (*link)->refcount++;
            return text_of(*link);
        }
        if (order > 0) break;
        link = &(*link)->next;
    }
    xmlTextEntry* entry;
    if (length >= SLOT_TEXT_ROOM) {
        entry = static_cast<xmlTextEntry*>(mal_alloc_cat(
            3, static_cast<int32_t>(sizeof(xmlTextEntry)) + length + 1, MAL_BY_ID | MAL_TRACKED, context->memid));
    } else {
        entry = static_cast<xmlTextEntry*>(xml_slot_take(context));
    }
    if (!entry) return nullptr;
    entry->refcount = 1;
    entry->length = length;
    entry->hash = hash;
    memcpy(text_of(entry), text, length);
    text_of(entry)[length] = '\0';
    entry->next = *link;
    *link = entry;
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
    xmlTextEntry** link = &context->buckets[entry->hash & (XML_TEXT_BUCKETS - 1)];
    while (*link && *link != entry) link = &(*link)->next;
    if (!*link) return;  // not of this context: left alone
    *link = entry->next;
    if (entry->length >= SLOT_TEXT_ROOM)
        mal_free(entry);
    else
        xml_slot_give(context, entry);
}

int32_t StringRefCount(const char* text) { return text ? entry_of(text)->refcount : 0; }

int32_t xml_text_length(const char* text) { return text ? entry_of(text)->length : 0; }
