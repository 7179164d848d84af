// The table of live node blocks: every node block of every context, sorted
// by address. The node check of every public call searches it, so a pointer
// is judged without ever reading memory outside our own blocks.
#include <cassert>
#include <cstring>

#include "platform/container/idtab.h"
#include "platform/mem/mem.h"
#include "xml/xml_node_internal.h"

namespace {

xml_node_block* blocks;  // sorted by start, blocks never overlap
int32_t block_count;
int32_t block_room;

// Index of the last block whose start is not above address, or -1.
int32_t find_block(uintptr_t address) {
    int32_t low = 0, high = block_count - 1, found = -1;
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        if (blocks[mid].start <= address) {
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return found;
}

}  // namespace

int xml_blocks_add(xmlNode* start, int32_t count, xmlContext* context) {
    assert(start && count > 0 && context);
    if (block_count == block_room) {
        int32_t room = block_room ? block_room * 2 : 16;
        int32_t bytes = room * static_cast<int32_t>(sizeof(xml_node_block));
        void* grown = blocks ? mal_realloc(blocks, bytes) : mal_alloc(bytes, MAL_DEFAULT | MAL_TRACKED);
        if (!grown) return -1;
        blocks = static_cast<xml_node_block*>(grown);
        block_room = room;
    }
    uintptr_t s = reinterpret_cast<uintptr_t>(start);
    int32_t at = find_block(s) + 1;
    assert(at == 0 || blocks[at - 1].end <= s);
    memmove(blocks + at + 1, blocks + at, (block_count - at) * sizeof(xml_node_block));
    blocks[at].start = s;
    blocks[at].end = s + static_cast<uintptr_t>(count) * sizeof(xmlNode);
    blocks[at].context = context;
    block_count++;
    return 0;
}

void xml_blocks_remove(const xmlContext* context) {
    int32_t kept = 0;
    for (int32_t i = 0; i < block_count; i++)
        if (blocks[i].context != context) blocks[kept++] = blocks[i];
    block_count = kept;
}

xml_node_state xml_node_classify(const void* pointer, xmlContext** context) {
    if (context) *context = nullptr;
    if (!pointer) return XML_NODE_BAD;
    if (pointer == idtab_freed_marker) return XML_NODE_FREE;
    uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (p % 4 != 0) return XML_NODE_BAD;
    int32_t i = find_block(p);
    if (i < 0 || p >= blocks[i].end) return XML_NODE_BAD;
    if ((p - blocks[i].start) % sizeof(xmlNode) != 0) return XML_NODE_BAD;
    // Inside one of our blocks at a slot boundary: the record may be read.
    const xmlNode* node = static_cast<const xmlNode*>(pointer);
    if (context) *context = blocks[i].context;
    if (node->magic == XML_NODE_LIVE) return XML_NODE_OK;
    if (node->magic == XML_NODE_FREED) return XML_NODE_FREE;
    return XML_NODE_BAD;
}

int NodeIsValid(const xmlNode* node) { return xml_node_classify(node, nullptr) == XML_NODE_OK; }

xmlContext* xmlNodeContext(const xmlNode* node) {
    xmlContext* context;
    return xml_node_classify(node, &context) == XML_NODE_OK ? context : nullptr;
}

xmlNode* xmlGetFreedNodeMarker(void) { return static_cast<xmlNode*>(idtab_freed_marker); }

static_assert(sizeof(xmlNode) <= IDTAB_FREED_MARKER_SIZE, "the freed-node marker holds a node");
