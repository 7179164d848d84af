// The data-type ("dt") and content-type ("ct") attributes of an element.
#include <cstring>

#include "xml/xml_node_internal.h"

namespace {

// Codes are not positions in the table: "i4" and "int" share code 6, so every later row's code is
// one less than its place. Matching is exact and case-sensitive.
const struct {
    const char* value;
    int code;
} data_types[] = {
    {"string", 1},  {"i1", 2},           {"ui1", 3},         {"i2", 4},    {"ui2", 5},
    {"i4", 6},      {"int", 6},          {"ui4", 7},         {"i8", 8},    {"ui8", 9},
    {"r4", 10},     {"r8", 11},          {"boolean", 12},    {"dateTime", 13},
    {"dateTime.tz", 14}, {"date", 15},   {"time", 16},       {"time.tz", 17},
    {"fixed", 18},  {"bin.base64", 19},  {"xml.node", 20},
};

// Does nothing without a usable buffer, so a caller may pass none and take just the code.
void put(char* buffer, int32_t size, const char* text) {
    if (buffer && size > 0) xml_copy_filled(buffer, text, size);
}

}  // namespace

// A missing attribute yields 1, the code of "string". 0 stands for both a failed node check and an
// unlisted type; the buffer then holds the message or the attribute's own value.
int xmlGetDt(const xmlNode* node, char* buffer, int32_t size) {
    put(buffer, size, "");
    if (!xml_check_element(node, "xmlGetDt")) {
        put(buffer, size, "Invalid XML node");
        return 0;
    }
    const char* value = FindAttribute(node, "dt");
    if (!value) {
        put(buffer, size, "XML attribute 'dt=' not specified");
        return 1;
    }
    put(buffer, size, value);
    for (const auto& t : data_types)
        if (strcmp(value, t.value) == 0) return t.code;
    return 0;
}

int xmlGetCt(const xmlNode* node) {
    if (!xml_check_element(node, "xmlGetCt")) return 0;
    const char* value = FindAttribute(node, "ct");
    if (!value) return 0;
    if (strcmp(value, "array") == 0) return 1;
    if (strcmp(value, "elements") == 0) return 2;
    return 0;
}
