// Parsed search patterns: a chain of steps, each with an optional element
// name and a list of attribute tests, held in fixed pools for one call.
#pragma once

#include <cstdint>

#include "xml/xml.h"

// Step types.
enum {
    XML_STEP_RIGHT = 2,
    XML_STEP_LEFT = 3,
    XML_STEP_FCHILD = 4,
    XML_STEP_LCHILD = 5,
    XML_STEP_PARENT = 6,
    XML_STEP_CONDITION = 65,
    XML_STEP_DESCENDANTS = 199,  // "?"
    XML_STEP_LEVELS = 200,       // "-"
    XML_STEP_ANCESTORS = 201,    // "^"
};

// One attribute test: a name needs that attribute; name and value need it
// with that value; a value alone needs some attribute with that value.
struct xmlPatternTest {
    xmlPatternTest* next;
    const char* name;   // NULL: any attribute
    const char* value;  // NULL: any value
};

struct xmlPatternStep {
    int32_t type;
    const char* name;         // element name, NULL: any
    xmlPatternTest* tests;
    xmlPatternStep* next;
    bool has_condition;       // a condition was parsed for the step
};

enum { XML_PATTERN_STEPS = 64, XML_PATTERN_TESTS = 64, XML_PATTERN_TEXT = 2048 };

// The pools of one parsed pattern.
struct xmlPattern {
    xmlPatternStep steps[XML_PATTERN_STEPS];
    xmlPatternTest tests[XML_PATTERN_TESTS];
    char text[XML_PATTERN_TEXT];
    int32_t step_count;
    int32_t test_count;
    int32_t text_used;
    xmlPatternStep* head;     // first step of the chain
};

// Parses text into pattern; 0, or -1 for an invalid pattern.
int ParsePattern(const char* text, xmlPattern* pattern);
// Whether an element-like node passes the step's name and attribute tests.
bool ConditionMatches(const xmlPatternStep* step, const xmlNode* node);

// Enumeration elements: a new top-level element "Enumeration" with the
// attribute TYPE, or NULL; an entry "e<index>" under it holding the id in
// decimal (0, or -1 when it cannot be made).
xmlNode* xml_enum_new(xmlContext* context, const char* type);
int AddEnumerationEntry(xmlNode* enumeration, xmlContext* context, int32_t index, int32_t id);
