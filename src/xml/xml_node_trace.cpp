// The trace hook and the node check of every public call: misuse and node
// traffic are visible only through the hook, and without one nothing is said.
#include "xml/xml_node_internal.h"

// Routes each message of the node checks through one global hook, so a failed check either reports
// there or stays silent. The check functions judge the node first and call TraceNodeAccess only
// when that fails; a null node is refused or accepted without a message. xml_check_owned builds on
// validity and also demands that the node belongs to the context the caller names.
xmlTraceHookFn xmlTraceHook = nullptr;

// Returns the hook just installed, not the one it replaces; NULL turns tracing off.
xmlTraceHookFn xmlSetTraceHook(xmlTraceHookFn hook) {
    xmlTraceHook = hook;
    return hook;
}

void TraceNodeAccess(const xmlNode* node, const xmlContext* context, const char* operation) {
    if (!xmlTraceHook || !operation) return;
    const char* prefix = "";
    const char* condition = "";
    const char* suffix = "";
    uint32_t value = 0;
    if (node) {
        switch (xml_node_classify(node, nullptr)) {
        case XML_NODE_OK:
            value = static_cast<uint32_t>(node->id);
            break;
        case XML_NODE_FREE:
            condition = "Free Node Access";
            value = static_cast<uint32_t>(node->id);
            break;
        case XML_NODE_BAD:
            condition = "Invalid Node Access";
            // The id of a node classified as bad is not read; the message shows ffffffff instead.
            value = 0xFFFFFFFFu;
            break;
        }
        if (*condition) {
            prefix = "*** error *** ";
            suffix = " ***:";
        }
    }
    xmlTraceHook(0, "%s%s%s%s: Node %08x, Context %d[%02x]\n", prefix, condition, suffix, operation,
                 value, context ? context->memid : -1, context ? xml_context_number(context) : 0);
}

void xml_trace_foreign(const xmlNode* node) {
    if (!xmlTraceHook) return;
    xmlTraceHook(0, "*** error ***, Node %8x was created on context [%02x]\n",
                 static_cast<uint32_t>(node->id), node->ctxnum);
}

int xmlCheckNode(const xmlNode* node, const xmlContext* context, const char* operation) {
    if (!node) return 0;
    if (NodeIsValid(node)) return 1;
    TraceNodeAccess(node, context, operation);
    return 0;
}

int xmlCheckOptionalNode(const xmlNode* node, const xmlContext* context, const char* operation) {
    return !node || xmlCheckNode(node, context, operation);
}

int xml_check_owned(const xmlNode* node, xmlContext* context, const char* operation) {
    if (!node) return 0;
    xmlContext* owner;
    // The owner is compared only after the node is classified as OK. A null context is then
    // refused without a message, while a different owner is reported.
    if (xml_node_classify(node, &owner) != XML_NODE_OK) {
        TraceNodeAccess(node, context, operation);
        return 0;
    }
    if (!context) return 0;
    if (owner != context) {
        xml_trace_foreign(node);
        return 0;
    }
    return 1;
}
