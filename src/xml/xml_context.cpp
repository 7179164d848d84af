// Contexts: creation, references and deletion. A context owns a memory id
// (made with its first node) from which everything of its trees comes, so
// deleting the context releases it all at once.
#include <cassert>

#include "memid/memid.h"
#include "platform/container/idtab.h"
#include "platform/mem/mem.h"
#include "xml/xml_node_internal.h"

namespace {

void destroy(xmlContext* context) {
    TraceNodeAccess(nullptr, context, "DeleteContext");
    if (context->memid) {
        idtab_release_owner(context->memid);
        mal_del_id(context->memid);
    }
    xml_blocks_remove(context);
    mal_free(context->texts);
    mal_free(context);
}

}  // namespace

xmlContext* xmlCreateContext(void) {
    auto* context = static_cast<xmlContext*>(
        mal_alloc(sizeof(xmlContext), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, dbadmMemId));
    if (!context) return nullptr;
    context->refcount = 1;
    context->node_refill = 100;
    context->slot_refill = 0;
    TraceNodeAccess(nullptr, context, "CreateContext");
    return context;
}

xmlContext* LinkContext(xmlContext* context) {
    if (!context) return nullptr;
    context->refcount++;
    TraceNodeAccess(nullptr, context, "LinkContext");
    return context;
}

void UnlinkContext(xmlContext* context) {
    if (!context) return;
    if (context->refcount <= 1) {
        TraceNodeAccess(nullptr, context, "UnlinkContext -> DeleteContext");
        destroy(context);
        return;
    }
    context->refcount--;
    TraceNodeAccess(nullptr, context, "UnlinkContext");
}

void DeleteContext(xmlContext* context) {
    if (!context) return;
    if (context->refcount <= 1) {
        destroy(context);
        return;
    }
    TraceNodeAccess(nullptr, context, "DeleteContext -> UnlinkContext");
    UnlinkContext(context);
}
