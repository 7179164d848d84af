// The pattern language of the search calls, read left to right: moves
// ("right", "left", "fChild", "lChild", "parent"), searches ("?"
// descendants, "-" levels, "^" ancestors) and conditions "<name attr
// attr=\"value\" =\"value\">". A name or value too long for its area, or for
// the pattern's text pool, makes the pattern invalid.
#include <cassert>
#include <cstring>

#include "xml/xml_search_internal.h"

namespace {

enum { ELEMENT_AREA = 256, NAME_AREA = 1024, VALUE_AREA = 1024 };

bool carries_condition(int32_t type) {
    return type == XML_STEP_CONDITION || type == XML_STEP_DESCENDANTS || type == XML_STEP_LEVELS ||
           type == XML_STEP_ANCESTORS;
}

// A bounded text area of the condition parser.
struct area {
    char* bytes;
    int32_t room;  // including the NUL
    int32_t used;
    bool put(char c) {
        if (used + 1 >= room) return false;
        bytes[used++] = c;
        bytes[used] = '\0';
        return true;
    }
    void clear() {
        used = 0;
        bytes[0] = '\0';
    }
};

struct parser {
    const char* text;
    int32_t at;
    xmlPattern* pattern;
    xmlPatternStep* last;  // last step of the chain
};

// A copy of text in the pattern's pool, or NULL when it lacks room.
const char* keep(xmlPattern* p, const char* text, int32_t length) {
    if (p->text_used + length + 1 > XML_PATTERN_TEXT) return nullptr;
    char* copy = p->text + p->text_used;
    memcpy(copy, text, length);
    copy[length] = '\0';
    p->text_used += length + 1;
    return copy;
}

// Appends a step, with a first-child step between two condition steps.
xmlPatternStep* add_step(parser* ps, int32_t type) {
    xmlPattern* p = ps->pattern;
    bool between = ps->last && carries_condition(ps->last->type) && carries_condition(type);
    if (p->step_count + (between ? 2 : 1) > XML_PATTERN_STEPS) return nullptr;
    if (between) {
        xmlPatternStep* child = &p->steps[p->step_count++];
        *child = xmlPatternStep{XML_STEP_FCHILD, nullptr, nullptr, nullptr, false};
        ps->last->next = child;
        ps->last = child;
    }
    xmlPatternStep* step = &p->steps[p->step_count++];
    *step = xmlPatternStep{type, nullptr, nullptr, nullptr, false};
    if (ps->last) ps->last->next = step;
    else p->head = step;
    ps->last = step;
    return step;
}

// Adds an attribute test (name and value may be empty); false when the
// pools lack room.
bool add_test(xmlPattern* p, xmlPatternStep* step, const area& name, const char* value, int32_t value_length) {
    if (p->test_count >= XML_PATTERN_TESTS) return false;
    xmlPatternTest* t = &p->tests[p->test_count++];
    t->next = nullptr;
    t->name = nullptr;
    t->value = nullptr;
    if (name.used && !(t->name = keep(p, name.bytes, name.used))) return false;
    if (value && !(t->value = keep(p, value, value_length))) return false;
    xmlPatternTest** link = &step->tests;
    while (*link) link = &(*link)->next;
    *link = t;
    return true;
}

// Ends a quoted value: it must be two quotes or more around the text.
bool end_value(xmlPattern* p, xmlPatternStep* step, area& name, area& value) {
    if (value.used < 2 || value.bytes[0] != '"' || value.bytes[value.used - 1] != '"') return false;
    if (!add_test(p, step, name, value.bytes + 1, value.used - 2)) return false;
    name.clear();
    value.clear();
    return true;
}

// A presence test for a pending attribute name.
bool end_name(xmlPattern* p, xmlPatternStep* step, area& name) {
    if (!name.used) return true;
    if (!add_test(p, step, name, nullptr, 0)) return false;
    name.clear();
    return true;
}

// Parses a condition after its "<" into step; false when it is invalid.
bool parse_condition(parser* ps, xmlPatternStep* step) {
    enum { ELEMENT, NAME, VALUE } state = ELEMENT;
    char element_bytes[ELEMENT_AREA], name_bytes[NAME_AREA], value_bytes[VALUE_AREA];
    area element{element_bytes, ELEMENT_AREA, 0}, name{name_bytes, NAME_AREA, 0}, value{value_bytes, VALUE_AREA, 0};
    element.clear();
    name.clear();
    value.clear();
    xmlPattern* p = ps->pattern;
    bool quoted = false;
    step->has_condition = true;
    for (;;) {
        char c = ps->text[ps->at];
        if (c == '\0') break;
        ps->at++;
        area& current = state == ELEMENT ? element : state == NAME ? name : value;
        if (quoted) {
            if (!current.put(c)) return false;
            if (c == '"') quoted = false;
            continue;
        }
        if (c == '>') break;
        if (c == ' ') {
            if (!current.used) continue;  // blanks at the start of an area
            if (state == ELEMENT) {
                state = NAME;
            } else if (state == NAME) {
                if (!end_name(p, step, name)) return false;
            } else {
                if (!end_value(p, step, name, value)) return false;
                state = NAME;
            }
            continue;
        }
        if (c == '=') {
            if (state == VALUE) return false;
            if (state == ELEMENT) {
                // The text read so far names an attribute, not the element.
                memcpy(name.bytes, element.bytes, element.used + 1);
                name.used = element.used;
                element.clear();
                state = NAME;
            }
            if (ps->text[ps->at] == '"') {
                state = VALUE;
            } else if (!end_name(p, step, name)) {
                return false;
            }
            continue;
        }
        if (c == '"') quoted = true;
        if (!current.put(c)) return false;
    }
    if (state == VALUE) {
        if (!end_value(p, step, name, value)) return false;
    } else if (state == NAME) {
        if (!end_name(p, step, name)) return false;
    }
    if (element.used && !(step->name = keep(p, element.bytes, element.used))) return false;
    return true;
}

// A move keyword at the parser's position, followed by the end, "." or "<".
int32_t keyword_at(const parser* ps, int32_t* length) {
    static const struct {
        const char* word;
        int32_t type;
    } words[] = {{"right", XML_STEP_RIGHT},   {"left", XML_STEP_LEFT},     {"fChild", XML_STEP_FCHILD},
                 {"lChild", XML_STEP_LCHILD}, {"parent", XML_STEP_PARENT}};
    const char* s = ps->text + ps->at;
    for (const auto& w : words) {
        size_t n = strlen(w.word);
        if (strncmp(s, w.word, n) == 0 && (s[n] == '\0' || s[n] == '.' || s[n] == '<')) {
            *length = static_cast<int32_t>(n);
            return w.type;
        }
    }
    return 0;
}

}  // namespace

int ParsePattern(const char* text, xmlPattern* pattern) {
    assert(text && pattern);
    pattern->step_count = 0;
    pattern->test_count = 0;
    pattern->text_used = 0;
    pattern->head = nullptr;
    parser ps{text, 0, pattern, nullptr};
    while (text[ps.at]) {
        int32_t length = 0;
        int32_t type = keyword_at(&ps, &length);
        if (type) {
            if (!add_step(&ps, type)) return -1;
            ps.at += length;
            continue;
        }
        char c = text[ps.at++];
        if (c == '?' || c == '-' || c == '^') {
            type = c == '?' ? XML_STEP_DESCENDANTS : c == '-' ? XML_STEP_LEVELS : XML_STEP_ANCESTORS;
            if (!add_step(&ps, type)) return -1;
        } else if (c == '<') {
            xmlPatternStep* step = ps.last;
            bool search = step && (step->type == XML_STEP_DESCENDANTS || step->type == XML_STEP_LEVELS ||
                                   step->type == XML_STEP_ANCESTORS);
            if (!search || step->has_condition) step = add_step(&ps, XML_STEP_CONDITION);
            if (!step || !parse_condition(&ps, step)) return -1;
        }
    }
    return pattern->head ? 0 : -1;
}

bool ConditionMatches(const xmlPatternStep* step, const xmlNode* node) {
    if (step->name && (!node->text || strcmp(step->name, node->text) != 0)) return false;
    for (const xmlPatternTest* t = step->tests; t; t = t->next) {
        if (t->name) {
            const char* value = FindAttribute(node, t->name);
            if (!value || (t->value && strcmp(value, t->value) != 0)) return false;
        } else if (t->value) {
            bool any = false;
            for (const xmlAttribute* a = FirstAttribute(node); a && !any; a = a->next)
                any = strcmp(a->value, t->value) == 0;
            if (!any) return false;
        }
    }
    return true;
}
