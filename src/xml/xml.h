// The XML document library: trees kept in per-context node pools, built,
// changed, searched, read (through expat) and written back.
//
// Every tree lives in an xmlContext that owns one memory id, a pool of node
// records with a free list and a table of interned texts. Every public call
// (names beginning "xml") checks each node argument: a node is valid only
// when it lies at a slot boundary inside a live node block of a context and
// carries the live magic. A bad node is reported to the optional trace hook
// and the call returns its failure result (-1, NULL or 0).
//
// The second half of this header holds the internal forms that the library's
// own reader and writer use; applications call only the "xml" functions.
#pragma once

#include <cstdint>

struct xmlAttribute;
struct xmlTextEntry;

// Kind byte of a node.
enum : uint8_t {
    XML_KIND_ELEMENT_BIT = 0x08,  // element-like: name, attributes, children
    XML_KIND_TEXT_BIT = 0x10,     // text node: data or processing instruction
    XML_KIND_ELEMENT = 8,
    XML_KIND_DTD = 9,   // element-like plus 0x01
    XML_KIND_DATA = 16,
    XML_KIND_PI = 18,   // text plus 0x02
};

// Public kind numbers of xmlGetType and xmlNewNode.
enum { XML_TYPE_DATA = 1, XML_TYPE_ELEMENT = 2, XML_TYPE_DTD = 3, XML_TYPE_PI = 4 };

// Magic values of a node record.
enum : uint16_t { XML_NODE_LIVE = 50100, XML_NODE_FREED = 15435 };

// Placement modes of xmlMoveList and xmlDuplicate.
enum {
    XML_PLACE_LEFT = 1,        // between the target's left neighbour and the target
    XML_PLACE_RIGHT = 2,       // between the target and its right neighbour
    XML_PLACE_AFTER_LAST = 3,  // behind the target's last sibling
    XML_PLACE_DETACH = 4,      // a top-level run of its own (no target)
    XML_PLACE_FIRST_CHILD = 5, // in front of the target's first child
    XML_PLACE_LAST_CHILD = 6,  // behind the target's last child
};

// One node of a tree.
struct xmlNode {
    xmlNode* right;       // next node of the same parent, NULL at the end
    xmlNode* left;        // previous node, NULL at the start
    xmlNode* fchild;      // first child (element-like nodes only)
    xmlNode* lchild;      // last child (element-like nodes only)
    xmlNode* parent;      // NULL for a top-level node
    const char* text;     // interned text: element or DOCTYPE name, data, PI text
    xmlAttribute* attr;   // first attribute (element-like nodes only)
    int32_t id;           // public id from the id table
    uint16_t magic;       // XML_NODE_LIVE while live, XML_NODE_FREED once freed
    uint8_t kind;         // XML_KIND_*
    uint8_t ctxnum;       // (owning context address >> 3) & 0xff
};

// One attribute; name and value are private copies in the context's memory
// id. The record, its name and its first value are one piece (a slot of the
// context when it fits one, else a block); a value set later is a block of
// its own.
struct xmlAttribute {
    xmlAttribute* next;   // next attribute in insertion order
    char* name;           // behind the record
    char* value;          // behind the name, or a block of its own
};

// A context: the node pool, the text table and the memory id behind them.
struct xmlContext {
    uintptr_t* texts;          // text table: open addressing by hash, each slot an entry's
                               // address tagged with hash bits (xml_context_text.cpp); NULL until the first text
    uint32_t text_shift;       // 32 - log2 of the table's slots
    uint32_t text_count;       // texts in the table
    xmlTextEntry* free_slots;  // free list of slots: short texts and short attributes
    xmlNode* free_head;        // free-node list, taken at the head ...
    xmlNode* free_tail;        // ... and returned at the tail
    int32_t memid;             // the context's memory id, 0 until the first node
    int32_t refcount;
    int32_t node_refill;       // nodes per new node block: 100, then 10000
    int32_t slot_refill;       // slots per new slot block: 0 without memory id, 100, then 1000
};

// The operations through which the reader and the writer reach a byte
// stream. A stream object begins with a pointer to such a table (see
// xmlStreamObject); self is the stream object.
struct xmlStreamOps {
    int32_t (*read)(void* self, void* buffer, int32_t length);      // bytes read, 0 at the end
    int32_t (*write)(void* self, const void* bytes, int32_t length); // bytes taken, < 0 failure
    int64_t (*tell)(void* self);                                     // current position
    int64_t (*seek)(void* self, int64_t position);                   // to an absolute position
    int (*is_binary)(void* self);  // non-zero when positions are byte offsets
};

// Head of every stream object; the operations' data follow it.
struct xmlStreamObject {
    const xmlStreamOps* ops;
};

// The trace hook: printf-style, first argument 0.
typedef int (*xmlTraceHookFn)(int zero, const char* format, ...);

// ---- Contexts ----

// A new context with reference count 1 and no memory id yet, or NULL.
xmlContext* xmlCreateContext(void);
// Adds a reference and returns the context; NULL does nothing.
xmlContext* LinkContext(xmlContext* context);
// Drops a reference; at a count of 1 deletes the context instead.
void UnlinkContext(xmlContext* context);
// Deletes the context at a count of 1 or less, else drops one reference.
void DeleteContext(xmlContext* context);
// Stores the trace hook (NULL: none) and returns it.
xmlTraceHookFn xmlSetTraceHook(xmlTraceHookFn hook);
// Stores the keep-freed-ids flag byte and returns it. While set, the id of a
// freed node keeps pointing at the freed-node marker and is never reused.
int xmlSetKeepFreedIds(int flag);
// The freed-node marker: a static zero-filled record laid out as a node.
xmlNode* xmlGetFreedNodeMarker(void);
// 1 for a valid node pointer, else 0. Safe for any pointer value.
int NodeIsValid(const xmlNode* node);

// ---- Creation (parent NULL: a new top-level node; else appended as its last child) ----

// kind: XML_TYPE_DATA, _ELEMENT, _DTD or _PI; NULL for another kind.
xmlNode* xmlNewNode(xmlNode* parent, xmlContext* context, const char* text, int kind);
xmlNode* xmlNewElement(xmlNode* parent, xmlContext* context, const char* name);
xmlNode* xmlNewData(xmlNode* parent, xmlContext* context, const char* text);
// A data node holding exactly count bytes (stored with a NUL appended).
xmlNode* xmlNewDataNBytes(xmlNode* parent, xmlContext* context, const char* bytes, int32_t count);
// An element with one data child.
xmlNode* xmlNewDataElement(xmlNode* parent, xmlContext* context, const char* name, const char* text);
xmlNode* xmlNewDataElementNBytes(xmlNode* parent, xmlContext* context, const char* name,
                                 const char* bytes, int32_t count);

// ---- Changing texts and attributes (0, or -1) ----

int xmlSetName(xmlNode* node, xmlContext* context, const char* name);
int xmlSetData(xmlNode* node, xmlContext* context, const char* text);
int xmlSetAttribute(xmlNode* node, xmlContext* context, const char* name, const char* value);
// 0 also when no attribute has that name.
int xmlDeleteAttribute(xmlNode* node, const char* name);
// 0; -1 bad or NULL element; -2 when a node or text is not made.
int xmlRewriteDataElement(xmlNode* element, xmlContext* context, const char* child_name,
                          const char* text);

// ---- Reading texts ----

enum { XML_NAME_BUFFER = 1025 };  // buffer size of xmlGetNameValue and xmlGetAttributeNameValue

// The name copied into buffer[XML_NAME_BUFFER], NUL-filled; 0 or -1.
int xmlGetNameValue(const xmlNode* node, char* buffer);
// The stored name itself, or NULL; valid for the node's life, not to be changed.
const char* xmlGetName(const xmlNode* node);
// The node's text (text node) or its gathered descendant texts (element-like).
int xmlGetData(const xmlNode* node, char* buffer, int32_t size);
int32_t xmlGetDataLength(const xmlNode* node);
// The gathered texts of every child element of that name; 0 when one exists.
int xmlGetDataElement(const xmlNode* element, const char* child_name, char* buffer, int32_t size);
// Summed text length of the matching children; -1 when none matches.
int32_t xmlGetDataElementLength(const xmlNode* element, const char* child_name);
// The value copied with at most size - 1 bytes, the rest NUL-filled; 0 or -1.
int xmlGetAttributeValue(const xmlNode* node, const char* name, char* buffer, int32_t size);
// The stored value itself, or NULL.
const char* xmlGetAttribute(const xmlNode* node, const char* name);
// The name of the first attribute into buffer[XML_NAME_BUFFER]; -1 without attributes.
int xmlGetAttributeNameValue(const xmlNode* node, char* buffer);
// The stored name of the first attribute, or NULL.
const char* xmlGetAttributeName(const xmlNode* node);

// ---- Kinds, ids, neighbours and counts (NULL node: failure result, no trace) ----

int xmlGetType(const xmlNode* node);  // XML_TYPE_*, or -1
// The node's id, also stored in *id (0 for NULL or a bad node). id may be NULL.
int32_t xmlNodeHashId(const xmlNode* node, int32_t* id);
// 0 and the node stored, or -1 and NULL stored when the id is not registered.
int xmlNodeFromHashId(int32_t id, xmlNode** node);
xmlNode* xmlGetParent(const xmlNode* node);
xmlNode* xmlGetFChild(const xmlNode* node);
xmlNode* xmlGetLChild(const xmlNode* node);
xmlNode* xmlGetRSib(const xmlNode* node);
xmlNode* xmlGetLSib(const xmlNode* node);
int32_t xmlGetNumAttributes(const xmlNode* node);
int32_t xmlGetNumChilds(const xmlNode* node);
int32_t xmlGetNumSib(const xmlNode* node);   // both sides, the node not counted
int32_t xmlGetRNumSib(const xmlNode* node);
int32_t xmlGetLNumSib(const xmlNode* node);

// ---- Moving, copying and deleting runs ----
// A run goes from first along right siblings to last. last NULL: up to the
// last sibling; first NULL: from the first sibling of last.

// The run's first node at its new place, or NULL. Refused: a target inside
// the run, and a target of another context than the run.
xmlNode* xmlMoveList(xmlNode* first, xmlNode* last, int mode, xmlNode* target);
xmlNode* xmlMoveListLeft(xmlNode* first, xmlNode* last, xmlNode* target);
xmlNode* xmlMoveListRight(xmlNode* first, xmlNode* last, xmlNode* target);
xmlNode* xmlMoveListAfterLast(xmlNode* first, xmlNode* last, xmlNode* target);
xmlNode* xmlMoveListDetach(xmlNode* first, xmlNode* last, xmlNode* target);  // target must be NULL
xmlNode* xmlMoveListFirstChild(xmlNode* first, xmlNode* last, xmlNode* target);
xmlNode* xmlMoveListLastChild(xmlNode* first, xmlNode* last, xmlNode* target);

// Copies the run into context (the target, when given, must be of that
// context); the first node of the placed copy, or NULL.
xmlNode* xmlDuplicate(xmlNode* first, xmlNode* last, xmlContext* context, int mode, xmlNode* target);
xmlNode* xmlDuplicateLeft(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target);
xmlNode* xmlDuplicateRight(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target);
xmlNode* xmlDuplicateAfterLast(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target);
xmlNode* xmlDuplicateDetached(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target);
xmlNode* xmlDuplicateFirstChild(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target);
xmlNode* xmlDuplicateLastChild(xmlNode* first, xmlNode* last, xmlContext* context, xmlNode* target);

// Unlinks the run and frees it with all descendants; 0, or -1 (also for
// (NULL, NULL) and for nodes of another context).
int xmlDeleteList(xmlNode* first, xmlNode* last, xmlContext* context);

// ---- Search and enumeration ----

// First element-like node of exactly that name in the node's subtree (the node first).
xmlNode* xmlFindFirst(xmlNode* node, const char* name);
xmlNode* xmlFindFirstInList(xmlNode* first, xmlNode* last, const char* name);
// First node the pattern reaches from the node alone / from the run; NULL.
xmlNode* xmlFindFirstMatch(xmlNode* node, const char* pattern);
xmlNode* xmlFindFirstMatchInList(xmlNode* first, xmlNode* last, const char* pattern);
// A new top-level element "Enumeration" (TYPE "InMemory XmlNodes") in
// context, children "e0", "e1" ... each holding a node id in decimal.
xmlNode* xmlFindMatch(xmlNode* node, const char* pattern, xmlContext* context);
xmlNode* xmlFindMatchInList(xmlNode* first, xmlNode* last, xmlContext* context, const char* pattern);
// Elements of that name in the node's subtree (max_count 0: no limit); NULL
// when nothing matched. *count receives the number of entries.
xmlNode* xmlFindNodes(xmlNode* node, xmlContext* context, const char* name, int32_t max_count,
                      int32_t* count);
// One group per sibling run that holds matches (TYPE "Enumeration"); NULL
// when nothing matched. *count receives the total number of matches.
xmlNode* xmlFindSetOfSiblingNodes(xmlNode* node, xmlContext* context, const char* name,
                                  int32_t* count);

// xmlListCmp flags.
enum {
    XML_CMP_NO_TEXT = 0x01,        // ignore the texts of non-element nodes
    XML_CMP_NO_ATTRIBUTES = 0x02,  // ignore attribute lists
    XML_CMP_BY_LEVEL = 0x40,       // compare children level by level
};
// 0 equal, 1 different, -1 bad node. depth <= 0: 99999.
int xmlListCmp(xmlNode* first1, xmlNode* last1, xmlNode* first2, xmlNode* last2, int32_t depth,
               int flags);
// Code of the "dt" attribute (1 "string" ... 20 "xml.node", 0 other), its
// value or a message in buffer; 0 for a bad node, 1 without the attribute.
int xmlGetDt(const xmlNode* node, char* buffer, int32_t size);
// 1 "array", 2 "elements", 0 otherwise (attribute "ct").
int xmlGetCt(const xmlNode* node);

// ==== Internal forms (the library's reader and writer) ====

// The node check of every public call: 1 for a valid node. For NULL returns
// 0 without a trace; for a bad pointer reports (node, context, operation) to
// the trace hook and returns 0.
int xmlCheckNode(const xmlNode* node, const xmlContext* context, const char* operation);
// The same for an argument that may be NULL: 1 for NULL or a valid node.
int xmlCheckOptionalNode(const xmlNode* node, const xmlContext* context, const char* operation);
// The context that owns a valid node, else NULL.
xmlContext* xmlNodeContext(const xmlNode* node);
// Reports node traffic or misuse to the hook (nothing without one).
void TraceNodeAccess(const xmlNode* node, const xmlContext* context, const char* operation);
// The hook in force (NULL: none).
extern xmlTraceHookFn xmlTraceHook;

// A live node, appended as last child of parent when one is given, or NULL.
xmlNode* AllocNode(xmlContext* context, xmlNode* parent);
// Returns a node to its context; callers unlink it first.
void FreeNode(xmlNode* node, xmlContext* context);

// Interned texts: NULL for a NULL text or without memory.
const char* StringIntern(const char* text, xmlContext* context);
const char* StringInternN(const char* text, int32_t length, xmlContext* context);
void StringRelease(const char* text, xmlContext* context);
// Reference count of an interned text (for checks).
int32_t StringRefCount(const char* text);

// Creation without a parent check; each reports the node to the hook.
xmlNode* NewElement(xmlNode* parent, xmlContext* context, const char* name);
xmlNode* NewDTD(xmlNode* parent, xmlContext* context, const char* name);
xmlNode* NewData(xmlNode* parent, xmlContext* context, const char* text);
xmlNode* NewDataNBytes(xmlNode* parent, xmlContext* context, const char* bytes, int32_t count);
xmlNode* NewPI(xmlNode* parent, xmlContext* context, const char* text);

// Attributes: the value of the first attribute of that name or NULL (no kind
// check); a new unlinked attribute; the node's first attribute.
const char* FindAttribute(const xmlNode* node, const char* name);
xmlAttribute* NewAttribute(xmlContext* context, const char* name, const char* value);
xmlAttribute* FirstAttribute(const xmlNode* node);

// Run operations of PlaceList: given the run (first completed, last may be
// NULL) and the new parent, store the run's first and last node; 1 done,
// 0 empty, -1 failure.
typedef int (*xmlRunOp)(xmlNode** first, xmlNode** last, xmlNode* parent, void* extra);
// Detaches the run (last NULL: to the last sibling) and gives its nodes the
// new parent; always 1.
int CutList(xmlNode** first, xmlNode** last, xmlNode* parent, void* unused);
// Copies the run into the context given as extra.
int CopyList(xmlNode** first, xmlNode** last, xmlNode* parent, void* context);
// Completes the run, applies op and links the result in by mode.
xmlNode* PlaceList(xmlNode* first, xmlNode* last, int mode, xmlRunOp op, void* extra, xmlNode* target);
// A move without validation or containment test.
xmlNode* MoveListUnchecked(xmlNode* first, xmlNode* last, int mode, xmlNode* target);
// Unlinks and deletes the run; 0, or -1 when both ends are NULL.
int RemoveList(xmlNode* first, xmlNode* last, xmlContext* context);
// Deletes the run without unlinking its ends from their neighbours; returns
// the node after the run.
xmlNode* DeleteList(xmlNode* first, xmlNode* last, xmlContext* context);

// Depth-first pre-order name search from node along right siblings, ending
// after end (NULL: at the end of the sibling list).
xmlNode* FindFirst(xmlNode* node, xmlNode* end, const char* name);
// Appends the texts below node at *cursor (a blank between pieces, none at
// buffer_start); buffer_end is one past the buffer's last byte. 0 with the
// cursor on the new NUL, or -1 when the text does not fit (NUL in the
// buffer's last byte, cursor unchanged). The second form takes the cursor as
// the buffer start.
int GatherText(const xmlNode* node, char* buffer_start, char** cursor, char* buffer_end);
int GatherText(const xmlNode* node, char** cursor, char* buffer_end);
// Length that GatherText would produce without a limit.
int32_t TextLength(const xmlNode* node, int32_t running_length);

// ==== Reader and writer (xml_read*.cpp, xml_expat*.cpp, xml_write*.cpp) ====

struct al_stream;

// A text converter: writes the converted, NUL-terminated text into
// destination (size bytes) and returns its length, or a negative code.
typedef int (*xmlConverterFn)(char* destination, const char* source, int32_t size);

// The converters in force: set by every reader entry point and by
// xmlWriteTo, left set afterwards. NULL: texts are taken as they are.
extern xmlConverterFn xmlInputConverter;
extern xmlConverterFn xmlOutputConverter;

// Document UTF-8 to Vmc (then the normalisation hook), and back.
int xmlUtf8ToVmcConverter(char* destination, const char* source, int32_t size);
int xmlVmcToUtf8Converter(char* destination, const char* source, int32_t size);

// Stream objects over a platform stream and over a memory area.
struct xmlFileStream {
    xmlStreamObject head;     // ops = &xmlFileStreamOps
    al_stream* stream;
};
extern const xmlStreamOps xmlFileStreamOps;

struct xmlMemStream {
    xmlStreamObject head;     // ops = &xmlMemStreamOps
    char* cursor;             // next byte to read or write
    int32_t remaining;        // bytes from the cursor to the end of the area
    char* base;               // the area
    int32_t size;             // its size
    int32_t total;            // bytes read or asked to be written (tell)
};
extern const xmlStreamOps xmlMemStreamOps;

// Readers: the first node of the parsed top-level list, or NULL with a
// message in error (a caller's buffer of XML_ERROR_BUFFER bytes, emptied
// first). A stream is left just behind the document that was read.
enum { XML_ERROR_BUFFER = 1024 };
xmlNode* xmlReadFromStream(al_stream* stream, xmlContext* context, char* error);
xmlNode* xmlReadFromStreamConv(al_stream* stream, char* error, xmlConverterFn converter,
                               xmlContext* context);
xmlNode* xmlReadFromBuffer(const char* text, int32_t length, xmlContext* context, char* error);
xmlNode* xmlReadFromBufferConv(xmlConverterFn converter, const char* text, int32_t length,
                               xmlContext* context, char* error);
xmlNode* xmlReadFromOps(xmlConverterFn converter, xmlContext* context, char* error,
                        xmlStreamObject* stream);

// Writer state, one per write.
struct xmlWriter {
    char* cursor;             // next free byte of the buffer
    char* start;              // buffer start
    int32_t room;             // bytes left in the buffer
    int32_t size;             // buffer size
    int32_t error;            // 0, -1 a write or conversion failed, -2 a text not valid UTF-8
    xmlStreamObject* stream;  // NULL when the buffer is the whole destination
    int32_t written;          // bytes written
};

// Writers of the run from first to last (see Moving ...): the number of
// bytes written; -1 bad node or both NULL; -2 the declaration did not fit;
// -3 a write or conversion failed; -4 a text was not valid UTF-8.
int32_t xmlWriteTo(xmlNode* first, xmlWriter* writer, xmlNode* last, int indent);
int32_t xmlWriteToOps(xmlStreamObject* stream, xmlNode* first, int indent, xmlNode* last);
int32_t xmlWriteToStream(al_stream* stream, xmlNode* first);  // indented, to the last sibling
// The buffer alone: no NUL; the bytes placed in it.
int32_t xmlWriteToBuffer(char* buffer, int32_t size, xmlNode* first, xmlNode* last, int indent);
// The full length of the document, also when the area held only its beginning.
int32_t xmlWriteToMemory(void* area, int32_t size, xmlNode* first, xmlNode* last, int indent);

// 1 when the Vmc text converts to valid UTF-8 (quietly), else 0.
int xmlTextIsValid(const char* text);
// Replaces every bad UTF-8 sequence of the text's conversion by replacement
// and converts back in place: the number replaced, or -1.
int xmlRepairText(char* text, char replacement);
