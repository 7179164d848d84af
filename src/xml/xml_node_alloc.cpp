// Node allocation: nodes come from large zero-filled blocks of the
// context's memory id and are recycled first-in first-out through the
// context's free list; each live node is registered in the id table.
#include <cassert>
#include <cstring>

#include "platform/container/idtab.h"
#include "platform/mem/mem.h"
#include "xml/xml_node_internal.h"

namespace {

unsigned char keep_freed_ids;  // while set, freed ids point at the marker

const char* category_name(int category) {
    static const char* const names[] = {"general", "node", "attribute", "string", "context"};
    return category >= 0 && category < 5 ? names[category] : nullptr;
}

// Makes the memory id of a context on its first node.
bool make_memid(xmlContext* context) {
    int32_t id = mal_new_id(0, 0x20000, category_name, "xml:");
    if (id == 0) return false;
    context->memid = id;
    context->node_refill = 100;
    context->slot_refill = 100;
    TraceNodeAccess(nullptr, context, "SetContextId");
    return true;
}

// Puts a node at the tail of the free list.
void append_free(xmlContext* context, xmlNode* node) {
    node->right = nullptr;
    if (context->free_tail) context->free_tail->right = node;
    else context->free_head = node;
    context->free_tail = node;
}

// A node from the free list, or from a new block; NULL without memory.
xmlNode* take_node(xmlContext* context) {
    xmlNode* node = context->free_head;
    if (node) {
        context->free_head = node->right;
        if (!context->free_head) context->free_tail = nullptr;
        node->right = nullptr;
        return node;
    }
    if (!context->memid && !make_memid(context)) return nullptr;
    int32_t count = context->node_refill;
    auto* block = static_cast<xmlNode*>(
        mal_alloc_cat(1, count * static_cast<int32_t>(sizeof(xmlNode)), MAL_BY_ID, context->memid));
    if (!block) return nullptr;
    if (xml_blocks_add(block, count, context) != 0) return nullptr;
    // One pass zero-fills the block and chains all but its first node, in
    // address order, into the (empty) free list.
    assert(!context->free_head);
    block[0] = xmlNode{};
    for (int32_t i = 1; i < count; i++) {
        block[i] = xmlNode{};
        block[i].right = i + 1 < count ? block + i + 1 : nullptr;
    }
    if (count > 1) {
        context->free_head = block + 1;
        context->free_tail = block + count - 1;
    }
    context->node_refill = 10000;
    return block;
}

}  // namespace

int xmlSetKeepFreedIds(int flag) {
    keep_freed_ids = static_cast<unsigned char>(flag);
    return keep_freed_ids;
}

xmlNode* AllocNode(xmlContext* context, xmlNode* parent) {
    assert(context);
    xmlNode* node = take_node(context);
    if (!node) return nullptr;
    assert(node->magic != XML_NODE_LIVE);
    uint32_t id;
    if (idtab_add(node, context->memid, &id) != 0) {
        node->magic = XML_NODE_FREED;
        append_free(context, node);
        return nullptr;
    }
    node->id = static_cast<int32_t>(id);
    node->magic = XML_NODE_LIVE;
    node->ctxnum = xml_context_number(context);
    if (!parent) return node;
    if (!xml_is_element(parent)) {
        FreeNode(node, context);
        return nullptr;
    }
    node->parent = parent;
    node->left = parent->lchild;
    if (parent->lchild) parent->lchild->right = node;
    else parent->fchild = node;
    parent->lchild = node;
    return node;
}

void FreeNode(xmlNode* node, xmlContext* context) {
    assert(node && context);
    xmlContext* owner;
    if (xml_node_classify(node, &owner) != XML_NODE_OK) return;  // not a live node: left alone
    if (owner != context) {
        // Another context's node: reported and left as it is.
        xml_trace_foreign(node);
        return;
    }
    uint32_t id = static_cast<uint32_t>(node->id);
    memset(node, 0, sizeof *node);
    node->magic = XML_NODE_FREED;
    append_free(context, node);
    if (keep_freed_ids) idtab_mark_freed(id);
    else idtab_remove(id);
}
