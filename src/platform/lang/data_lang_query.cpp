// Questions about the installed data languages: counts, names, display
// codes, lookups by code and the current language.
#include <cassert>
#include <cstring>

#include "platform/lang/data_lang_internal.h"

namespace {

const char UNDEFINED_CODE[] = "und  ";
const char ERRONEOUS[] = "<erroneous language index>";

// Zero unless a table is loaded, so the -1 counts that stand for no data languages never enter the
// sum and in_table rejects every index.
int total(void) { return data_langs_loaded() ? data_langs.active + data_langs.further : 0; }

bool in_table(int index) { return index >= 0 && index < total(); }

// The first n characters of text padded with blanks to a whole code.
void pad_code(char* out, const char* text, size_t n) {
    assert(n <= DATA_LANG_CODE_LEN);
    memcpy(out, text, n);
    memset(out + n, ' ', DATA_LANG_CODE_LEN - n);
    out[DATA_LANG_CODE_LEN] = 0;
}

}  // namespace

int data_lang_next(char* code, int* index, char* status) {
    assert(index);
    if (!data_langs_loaded()) return -1;
    // A caller starts with *index at 0. After a result of 1 the language just returned is at
    // *index - 1, because the index has moved on.
    if (*index < 0 || *index >= total()) return 0;
    const data_lang_entry& e = data_langs.entries[*index];
    if (code) memcpy(code, e.code, DATA_LANG_CODE_SIZE);
    if (status) *status = e.status;
    ++*index;
    return 1;
}

int data_lang_active_count(void) { return data_langs.active; }

// Without a table, active itself carries the answer: 0 before loading, -1 for none.
int data_lang_total_count(void) { return data_langs_loaded() ? total() : data_langs.active; }

int data_lang_current(void) { return data_langs_loaded() ? data_langs.current : -1; }

const char* data_lang_current_code(void) { return data_lang_name(data_lang_current()); }

const char* data_lang_base_code(void) { return data_lang_name(data_langs_loaded() ? 0 : -1); }

int data_lang_set_current(int index) {
    // With 3 active and 2 further languages, 0 to 2 are accepted and 3 and 4 refused: a further
    // language cannot become current.
    if (!data_langs_loaded() || index < 0 || index >= data_langs.active) return -1;
    data_langs.current = index;
    return 0;
}

const char* data_lang_name(int index) {
    if (index == DATA_LANG_UNDEFINED) return UNDEFINED_CODE;
    return in_table(index) ? data_langs.entries[index].code : ERRONEOUS;
}

const char* data_lang_display_name(int index) {
    if (data_langs.display_on && in_table(index) && data_langs.entries[index].display[0])
        return data_langs.entries[index].display;
    return data_lang_name(index);
}

int data_lang_set_display(int index, const char* text) {
    assert(text);
    if (!in_table(index)) return -1;
    // Longer text is cut: "German" becomes "Germa". Empty text is stored as five blanks, so
    // display[0] is no longer NUL and data_lang_display_name returns the blanks.
    pad_code(data_langs.entries[index].display, text, strnlen(text, DATA_LANG_CODE_LEN));
    data_langs.display_on = true;
    return 0;
}

int data_lang_index(const char* code) {
    assert(code);
    char padded[DATA_LANG_CODE_SIZE];
    size_t n = strlen(code);
    if (n > DATA_LANG_CODE_LEN) return -1;
    pad_code(padded, code, n);
    // Comes before the loaded check, so "und" gives 63 even without a table.
    if (strcasecmp(padded, UNDEFINED_CODE) == 0) return DATA_LANG_UNDEFINED;
    if (!data_langs_loaded()) return -1;
    for (int i = 0; i < data_langs.active; ++i)
        if (strcasecmp(padded, data_langs.entries[i].code) == 0) return i;
    return -1;
}

int data_lang_select(const char* code) {
    int i = data_lang_index(code);
    // Any other index comes from the active languages, so it needs no range check before it is
    // stored.
    if (i < 0 || i == DATA_LANG_UNDEFINED) return 1;
    data_langs.current = i;
    return 0;
}
