// One line of a national table: the directives that switch between the
// case-pair, digit and space sections, and the entries of each section.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/path/path.h"
#include "platform/text/numtext_escape.h"
#include "platform/text/split_words.h"
#include "platform/vmc/vmc_init_deps.h"
#include "platform/vmc/vmc_init_internal.h"

// Interprets a national table line by line, with the section in effect kept in vmc_nls_state
// between calls. A directive changes the section, the debugging bit or the table contents; another
// line is an entry of the current section and goes into the case tables, the digit set or the
// space set. VMCload_nls_table resets the section before each file, counts the lines in
// vmc_nls_line for error messages, and strips leading white space, which matters because
// directives are matched at the start of the line.
unsigned char vmc_nls_state = 0;
int vmc_nls_line = 0;

namespace {

// The section bits without the debugging bit, so that changing section leaves debugging as it was.
constexpr unsigned char modes = VMC_NLS_CASE_PAIR | VMC_NLS_DIGIT | VMC_NLS_SPACE;

// Compares only the start of the line, so text after the directive is ignored.
bool directive(const char* line, const char* word) { return strncmp(line, word, strlen(word)) == 0; }

bool debugging(void) { return vmc_nls_state & VMC_NLS_DEBUG; }

void enter(unsigned char mode, const char* trace) {
    // The old section bit goes before the new one comes in, so at most one section is in effect.
    vmc_nls_state = static_cast<unsigned char>((vmc_nls_state & ~modes) | mode);
    if (debugging()) fputs(trace, stderr);
}

// Decodes the escapes of text; true when it gives exactly one non-zero byte.
bool one_byte(const char* text, int* byte) {
    char decoded[VMC_LOCALE_LINE_SIZE];
    // The decoder is given no buffer size, so the length is checked first.
    if (strlen(text) >= sizeof decoded) return false;
    if (decode_escapes(text, decoded, 0) != 1 || decoded[0] == 0) return false;
    *byte = static_cast<unsigned char>(decoded[0]);
    return true;
}

// "L U": a lower-case byte and its upper-case byte; equal bytes clear L.
bool case_pair(const char* line) {
    char copy[VMC_LOCALE_LINE_SIZE];
    if (strlen(line) >= sizeof copy) return false;
    // The splitter works in place, and the line of the caller is const.
    strcpy(copy, line);
    // The third slot lets a line with too many words show up as a count other than 2.
    char* words[3];
    int n = 0;
    if (!split_words_into(copy, nullptr, words, 3, 0, " \t", " \t", SPLIT_NO_EMPTY, &n) || n != 2) return false;
    int lower, upper;
    if (!one_byte(words[0], &lower) || !one_byte(words[1], &upper)) return false;
    if (lower == upper) {
        VMCset_lower(lower, 0);
        VMCset_upper(lower, 0);
        if (debugging()) fprintf(stderr, "L=%3d, U=%3d (clearing entry)\n", lower, upper);
        return true;
    }
    // Each byte gets an entry in both tables. For "a A", upper[97] = 65 and lower[65] = 97, then
    // lower[97] = 97 and upper[65] = 65, so converting a byte already in the wanted case keeps it.
    VMCset_upper(lower, upper);
    VMCset_lower(upper, lower);
    VMCset_lower(lower, lower);
    VMCset_upper(upper, upper);
    if (debugging()) fprintf(stderr, "L=%3d, U=%3d\n", lower, upper);
    return true;
}

// Empties only what the current section fills; outside a section it changes nothing.
void clear(void) {
    if (debugging()) fputs("Clearing...\n", stderr);
    if (vmc_nls_state & VMC_NLS_CASE_PAIR) {
        for (int b = 0; b < 256; ++b) {
            VMCset_lower(b, 0);
            VMCset_upper(b, 0);
        }
    } else if (vmc_nls_state & VMC_NLS_DIGIT) {
        VMCclear_digits();
    } else if (vmc_nls_state & VMC_NLS_SPACE) {
        VMCclear_spaces();
    }
}

}  // namespace

void read_iso_tables(const char* line) {
    assert(line);
    if (!debugging() && directive(line, "(debug on)")) {
        vmc_nls_state |= VMC_NLS_DEBUG;
        fprintf(stderr, "Debug set on for %s\n", last_explode_path());
        return;
    }
    if (debugging() && directive(line, "(debug off)")) {
        vmc_nls_state &= static_cast<unsigned char>(~VMC_NLS_DEBUG);
        fprintf(stderr, "Debug set off for %s\n", last_explode_path());
        return;
    }
    if (directive(line, "(shift)")) return enter(VMC_NLS_CASE_PAIR, "Reading shift table...\n");
    if (directive(line, "(space)")) return enter(VMC_NLS_SPACE, "Reading space table...\n");
    if (directive(line, "(digit)")) return enter(VMC_NLS_DIGIT, "Reading digit table...\n");
    if (directive(line, "(clear)")) return clear();
    if (directive(line, "(end)")) {
        // Leaves the section but keeps debugging on, which VMCload_nls_table checks after the last
        // line to print the tables.
        vmc_nls_state &= VMC_NLS_DEBUG;
        return;
    }
    // Stays true outside a section, so stray lines there are skipped without an error.
    bool ok = true;
    int byte;
    if (vmc_nls_state & VMC_NLS_CASE_PAIR) {
        ok = case_pair(line);
    } else if (vmc_nls_state & (VMC_NLS_DIGIT | VMC_NLS_SPACE)) {
        bool digit = vmc_nls_state & VMC_NLS_DIGIT;
        // The whole line must decode to one byte; trailing text, even a space, makes the entry
        // invalid.
        ok = one_byte(line, &byte);
        if (ok) {
            if (digit) VMCset_digit(byte);
            else VMCset_space(byte);
            if (debugging()) fprintf(stderr, digit ? "D=%3d\n" : "S=%3d\n", byte);
        }
    }
    // A bad entry is reported and dropped; the section stays in effect for the following lines.
    if (!ok) vmc_error("read_iso_tables", 2, 34, vmc_nls_line, last_explode_path());
}
