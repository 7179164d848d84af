// expat's four event handlers: they build elements, attributes, data nodes
// and processing instructions under the element on top of the parse state's
// stack, converting each text through the input converter.
//
// Character data: expat hands every line end over as a piece of its own. A
// piece that is one line feed ends the pending data node, so each line of
// text becomes a data node and line ends are not kept. Text collects in the
// state's character-data area until the next event; white space collected
// while no data node is pending is dropped, so indentation leaves no nodes.
#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"
#include "xml/xml_ascii.h"
#include "xml/xml_node_internal.h"
#include "xml/xml_read_int.h"

namespace {

const char kConversionFailed[] = "Conversion to LOCAL failed";
const char kNoStack[] = "No more stack entries available";
const char kNoValue[] = "No attribute value supplied";
const char kNoMemory[] = "out of memory";

xmlNode* TopElement(const xmlParseState* state) {
    assert(state->top > state->stack);
    return state->top[-1];
}

// Every byte is a blank, tab, line feed, vertical tab, form feed or carriage return.
bool IsAllWhitespace(const char* bytes, int length) {
    for (int i = 0; i < length; i++) {
        char c = bytes[i];
        if (c != ' ' && (c < '\t' || c > '\r')) return false;
    }
    return true;
}

// A text handed to the tree: its bytes and their length.
struct xmlText {
    const char* bytes;
    size_t length;
};

// Our converter would copy ASCII as it stands: then the source serves as it
// is (true).
[[gnu::always_inline]] inline bool TakeAsIs(const char* source, int32_t size, xmlText* text) {
    size_t length = 0;
    if (xmlInputConverter != xmlUtf8ToVmcConverter || !xml_scan_ascii(source, &length) ||
        length >= static_cast<size_t>(size))
        return false;
    *text = {source, length};
    return true;
}

// Converts source into destination (size bytes); false after setting the
// conversion message. Without a converter the source itself. Our own
// converter returns the length of its text; another's result is only
// known to be positive.
bool ConvertText(xmlParseState* state, const char* source, char* destination, int32_t size, xmlText* text) {
    if (!xmlInputConverter) {
        *text = {source, strlen(source)};
        return true;
    }
    if (TakeAsIs(source, size, text)) return true;
    int r = xmlInputConverter(destination, source, size);
    if (r < 0) {
        state->message = kConversionFailed;
        return false;
    }
    bool known = xmlInputConverter == xmlUtf8ToVmcConverter && r < size;
    *text = {destination, known ? static_cast<size_t>(r) : strlen(destination)};
    assert(text->length == strlen(destination));
    return true;
}

void ResetCharData(xmlParseState* state) {
    if (state->text != state->inline_text) mal_free(state->text);
    state->text = state->inline_text;
    state->capacity = XML_READ_CHARBUF;
    state->cursor = state->text;
    state->room = state->capacity;
    state->text[0] = 0;
}

void AppendCharData(xmlParseState* state, const char* bytes, int32_t length) {
    if (state->room <= length) {
        int32_t used = static_cast<int32_t>(state->cursor - state->text);
        int64_t capacity = state->capacity;
        while (capacity <= static_cast<int64_t>(used) + length) capacity *= 2;
        assert(capacity <= INT32_MAX);
        char* area;
        if (state->text == state->inline_text) {
            area = static_cast<char*>(mal_alloc(static_cast<int32_t>(capacity), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
            memcpy(area, state->text, static_cast<size_t>(used));
        } else {
            area = static_cast<char*>(mal_realloc(state->text, static_cast<int32_t>(capacity)));
        }
        state->text = area;
        state->capacity = static_cast<int32_t>(capacity);
        state->cursor = area + used;
        state->room = state->capacity - used;
    }
    xml_copy_short(state->cursor, bytes, static_cast<size_t>(length));
    state->cursor += length;
    state->room -= length;
    *state->cursor = 0;
}

// Gives the pending data node its collected text, then empties the area.
void FlushCharData(xmlParseState* state) {
    if (state->pending) {
        int32_t length = static_cast<int32_t>(state->cursor - state->text);
        xmlConvBuffer converted;
        ConvBufferInit(&converted, length, 2);
        xmlText text;
        if (ConvertText(state, state->text, converted.data, converted.size, &text))
            state->pending->text = StringInternN(text.bytes, static_cast<int32_t>(text.length), state->context);
        state->pending = nullptr;
        ConvBufferRelease(&converted);
    }
    if (state->cursor != state->text) ResetCharData(state);
}

// Appends an attribute behind *tail, or replaces the value of one of the
// same name (two names the converter made equal; only possible when
// may_repeat); 0 after setting a message.
int AddAttribute(xmlParseState* state, xmlNode* element, xmlAttribute** tail, xmlText name, xmlText value,
                 bool may_repeat) {
    for (xmlAttribute* a = may_repeat ? element->attr : nullptr; a; a = a->next) {
        if (a->name[0] == name.bytes[0] && strcmp(a->name, name.bytes) == 0) {
            if (xmlSetAttribute(element, state->context, name.bytes, value.bytes) == 0) return 1;
            state->message = kNoMemory;
            return 0;
        }
    }
    xmlAttribute* attr = xml_new_attribute(state->context, name.bytes, name.length, value.bytes, value.length);
    if (!attr) {
        state->message = kNoMemory;
        return 0;
    }
    assert(!attr->next);
    if (*tail)
        (*tail)->next = attr;
    else
        element->attr = attr;
    *tail = attr;
    return 1;
}

void XMLCALL ParserStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    xmlParseState* state = static_cast<xmlParseState*>(data);
    FlushCharData(state);
    if (state->top == state->stack + XML_READ_STACK) {
        state->message = kNoStack;
        return;
    }
    char buffer[2 * XML_READ_CONVBUF];
    char* first_half = buffer;
    char* second_half = buffer + XML_READ_CONVBUF;
    xmlText element_name;
    if (!TakeAsIs(name, XML_READ_CONVBUF, &element_name) &&
        !ConvertText(state, name, first_half, XML_READ_CONVBUF, &element_name))
        return;
    xmlNode* element = xml_new_node(TopElement(state), state->context, XML_KIND_ELEMENT, element_name.bytes,
                                    static_cast<int32_t>(element_name.length), "NewElement");
    if (!element) {
        state->message = kNoMemory;
        return;
    }
    *state->top++ = element;
    xmlAttribute* tail = nullptr;
    // expat refuses a repeated name; names taken as they stand stay apart.
    bool converted_name = false;
    for (const XML_Char** pair = attributes; *pair; pair += 2) {
        if (!pair[1]) {
            state->message = kNoValue;
            return;
        }
        xmlText attr_name;
        xmlText attr_value;
        if (!TakeAsIs(pair[0], XML_READ_CONVBUF, &attr_name) &&
            !ConvertText(state, pair[0], first_half, XML_READ_CONVBUF, &attr_name))
            return;
        if (!TakeAsIs(pair[1], XML_READ_CONVBUF, &attr_value) &&
            !ConvertText(state, pair[1], second_half, XML_READ_CONVBUF, &attr_value))
            return;
        if (attr_name.bytes != pair[0]) converted_name = true;
        if (!AddAttribute(state, element, &tail, attr_name, attr_value, converted_name)) return;
    }
}

void XMLCALL ParserEndElement(void* data, const XML_Char*) {
    xmlParseState* state = static_cast<xmlParseState*>(data);
    FlushCharData(state);
    if (state->top - state->stack > 1) state->top--;
    if (state->top - state->stack == 1) state->root_closed = 1;
}

void XMLCALL ParserProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text) {
    xmlParseState* state = static_cast<xmlParseState*>(data);
    FlushCharData(state);
    // The text is "%s %s" of target and data.
    size_t target_length = strlen(target);
    size_t text_length = strlen(text);
    size_t size = target_length + text_length + 2;
    char local[XML_READ_CONVBUF];
    char* joined = local;
    if (size > sizeof local) joined = static_cast<char*>(mal_alloc(static_cast<int32_t>(size), MAL_DEFAULT | MAL_TRACKED));
    memcpy(joined, target, target_length);
    joined[target_length] = ' ';
    memcpy(joined + target_length + 1, text, text_length + 1);
    char converted[XML_READ_CONVBUF];
    xmlText pi;
    bool made = ConvertText(state, joined, converted, sizeof converted, &pi);
    if (made && !NewPI(TopElement(state), state->context, pi.bytes)) state->message = kNoMemory;
    if (joined != local) mal_free(joined);
}

void XMLCALL ParserCharData(void* data, const XML_Char* bytes, int length) {
    xmlParseState* state = static_cast<xmlParseState*>(data);
    assert(state->whitespace_mode == 0);
    if (length == 1 && bytes[0] == '\n') {
        FlushCharData(state);
        return;
    }
    if (!state->pending && !IsAllWhitespace(bytes, length)) {
        xmlNode* node = AllocNode(state->context, TopElement(state));
        if (!node) {
            state->message = kNoMemory;
            return;
        }
        node->kind = XML_KIND_DATA;
        if (xmlTraceHook) TraceNodeAccess(node, state->context, "ParserCharData");
        state->pending = node;
    }
    AppendCharData(state, bytes, length);
}

}  // namespace

int ParserCreate(xmlParseState* state, xmlContext* context, char* error) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return -1;
    // No external entity is ever loaded.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    state->context = context;
    state->top = state->stack;
    state->pending = nullptr;
    state->text = state->inline_text;
    state->capacity = XML_READ_CHARBUF;
    state->cursor = state->text;
    state->room = state->capacity;
    state->text[0] = 0;
    state->message = nullptr;
    state->whitespace_mode = 0;
    state->parser = parser;
    state->root_closed = 0;
    XML_SetUserData(parser, state);
    XML_SetElementHandler(parser, ParserStartElement, ParserEndElement);
    XML_SetCharacterDataHandler(parser, ParserCharData);
    XML_SetProcessingInstructionHandler(parser, ParserProcessingInstruction);
    error[0] = 0;
    xmlNode* root = NewElement(nullptr, context, "NULL");
    if (!root) {
        XML_ParserFree(parser);
        return -1;
    }
    *state->top++ = root;
    return 0;
}

xmlNode* ParserFinish(xmlParseState* state, int ok) {
    XML_ParserFree(state->parser);
    state->parser = nullptr;
    if (state->text != state->inline_text) mal_free(state->text);
    state->text = state->inline_text;
    xmlNode* root = state->stack[0];
    if (!ok) {
        RemoveList(root, root, state->context);
        return nullptr;
    }
    xmlNode* first = root->fchild;
    if (first) {
        xmlNode* last = nullptr;
        CutList(&first, &last, nullptr, nullptr);
    }
    RemoveList(root, root, state->context);
    return first;
}
