// Installing the data-language table: parsing the lib/data_langs text,
// normalising the codes and checking the file's rules (one base, no
// duplicates, "und" reserved). A file that breaks them stops the process.
#include <cassert>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/lang/data_lang_internal.h"
#include "platform/mem/mem.h"
#include "platform/stream/stream.h"
#include "platform/text/snprintf.h"

// The active count doubles as the state: 0 not read yet, -1 none, positive a loaded table.
// set_data_langs and read_data_langs return at once unless it is 0.
data_lang_table data_langs = {nullptr, 0, 0, -1, false};
void (*data_lang_stop_hook)(const char* message) = nullptr;

namespace {

// Indexes 0 to 62 hold languages; 63 is the undefined language.
constexpr int TABLE_MAX = DATA_LANG_UNDEFINED;
// Bytes of lib/data_langs that are read at most: far more than 63 lines need.
constexpr int64_t FILE_MAX = 1 << 20;

// Logs a configuration error of lib/data_langs and stops the process.
[[noreturn]] __attribute__((format(printf, 1, 2))) void stop(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    al_vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    al_hook_log(__FILE__, __LINE__, "user", 0, "%s", text);
    // A hook that throws leaves here before abort. install fills data_langs only after its last
    // possible stop, so the table then still counts as not loaded.
    if (data_lang_stop_hook) data_lang_stop_hook(text);
    abort();
}

// The languages read so far, by kind.
struct lang_lists {
    data_lang_entry base;
    bool have_base;
    data_lang_entry active[TABLE_MAX];
    int n_active;  // without the base
    data_lang_entry further[TABLE_MAX];
    int n_further;
};

void add(data_lang_entry* list, int* count, const data_lang_entry& e, int total) {
    // The total passed in counts the base even before its line is read, which keeps a place for
    // it: at most 62 other languages fit, and the last index is 62.
    if (total >= TABLE_MAX) stop("Too many data languages in data_langs (maximum %d)", TABLE_MAX);
    list[(*count)++] = e;
}

// One line after its leading blanks and tabs.
void read_line(lang_lists* l, const std::string& line, int number) {
    char format[32];
    // The result is "%5[a-zA-Z_ ]:%c". "en_US:b" gives the code "en_US" and the status 'b'; a
    // sixth letter before the colon fails the match, and text after the status letter is ignored.
    al_snprintf(format, sizeof format, "%%%d[a-zA-Z_ ]:%%c", DATA_LANG_CODE_LEN);
    char code[DATA_LANG_CODE_SIZE] = {};
    char status = 0;
    if (sscanf(line.c_str(), format, code, &status) != 2)
        stop("Invalid line in data_langs (format=lllll:s) line# %d:[%s]", number, line.c_str());
    data_lang_entry e = {};
    data_lang_normalise(code, e.code);
    e.status = status;
    // Tested after normalising, so "UND" is caught as well, and before the status, so even a line
    // with an unknown status letter stops the process here.
    if (strcmp(e.code, "und  ") == 0) stop("Data Language '%s' not allowed", e.code);
    int total = 1 + l->n_active + l->n_further;
    switch (status) {
        case '+':
        case '-':
            add(l->further, &l->n_further, e, total);
            break;
        case 'a':
            add(l->active, &l->n_active, e, total);
            break;
        case 'b':
            if (l->have_base) stop("Multiple base data languages defined in data_langs");
            l->base = e;
            l->have_base = true;
            break;
        default:
            // Unlike the other errors in a line, this one does not stop the process: the language
            // is left out and reading goes on.
            al_hook_log(__FILE__, __LINE__, "user", 0, "Invalid status %c at language %s in data_langs", status,
                        e.code);
    }
}

void install(const lang_lists& l) {
    if (!l.have_base) stop("no base data language defined");
    int total = 1 + l.n_active + l.n_further;
    assert(total <= TABLE_MAX);
    data_lang_entry all[TABLE_MAX];
    // The queries take the indexes below active as the active languages, so the order matters.
    // With 2 active and 1 further, the base is at 0, the active ones at 1 and 2, the further one
    // at 3.
    all[0] = l.base;
    memcpy(all + 1, l.active, l.n_active * sizeof(data_lang_entry));
    memcpy(all + 1 + l.n_active, l.further, l.n_further * sizeof(data_lang_entry));
    // Pairs are compared across the kinds, so a code listed both as 'a' and as '+' is a duplicate
    // too.
    for (int i = 0; i < total; ++i)
        for (int j = i + 1; j < total; ++j)
            if (strcasecmp(all[i].code, all[j].code) == 0) stop("duplicate data language [%s]", all[j].code);
    data_lang_entry* t = static_cast<data_lang_entry*>(
        mal_alloc(static_cast<int32_t>(total * sizeof(data_lang_entry)), MAL_GLOBAL | MAL_ZERO));
    if (!t) stop("No memory for %d data languages", total);
    memcpy(t, all, total * sizeof(data_lang_entry));
    data_langs.entries = t;
    data_langs.active = 1 + l.n_active;
    data_langs.further = l.n_further;
    data_langs.current = -1;
}

}  // namespace

bool data_lang_normalise(const char* code, char* out) {
    assert(code && out);
    size_t n = strlen(code);
    if (n > DATA_LANG_CODE_LEN) {
        out[0] = 0;
        return false;
    }
    bool after = false;
    for (size_t i = 0; i < DATA_LANG_CODE_LEN; ++i) {
        // Positions past the end of code are read as blanks, which the case change leaves alone:
        // "EN_us" becomes "en_US" and "DE" becomes "de   ".
        unsigned char c = i < n ? static_cast<unsigned char>(code[i]) : ' ';
        if (c == '_') after = true;
        out[i] = static_cast<char>(after ? toupper(c) : tolower(c));
    }
    out[DATA_LANG_CODE_LEN] = 0;
    return true;
}

void set_data_langs(const char* text) {
    if (data_langs.active != 0) return;
    data_langs.current = -1;
    if (!text || !*text) {
        // With -1 rather than 0, a later call finds the question settled and returns at once.
        data_langs.active = data_langs.further = -1;
        return;
    }
    lang_lists l = {};
    int number = 0;
    for (const char* p = text; *p;) {
        const char* end = strchr(p, '\n');
        size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
        std::string line(p, length);
        p += length + (end ? 1 : 0);
        // Counted before blank lines and comments are skipped, so the number in an error message
        // is the line's place in the file.
        ++number;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;  // an empty line
        line.erase(0, start);
        // A line ending in "\r\n" loses its '\r' here; one that held nothing else becomes empty
        // and is skipped below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        read_line(&l, line, number);
    }
    install(l);
}

void read_data_langs(void) {
    if (data_langs.active != 0) return;
    std::string text;
    if (al_stream* s = open_qhv_file("lib/data_langs")) {
        int64_t size = sseek(s, 0, SEEK_END);
        if (size > FILE_MAX) {
            // Closed first because stop does not return, and a hook that throws would leave the
            // stream open.
            sclose(s);
            stop("lib/data_langs is too large (%lld bytes)", static_cast<long long>(size));
        }
        if (size > 0 && sseek(s, 0, SEEK_SET) == 0) {
            text.resize(static_cast<size_t>(size));
            int32_t got = sread(s, text.data(), static_cast<int32_t>(size));
            // A short read keeps the bytes that came; a failed one leaves an empty text, which
            // counts as no data languages.
            text.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        sclose(s);
    }
    set_data_langs(text.c_str());
    // set_data_langs leaves -1, so the base is chosen here. When no table was loaded,
    // data_lang_current still returns -1.
    data_langs.current = 0;
}

void data_lang_reset(void) {
    // An active count of 0 lets the next set_data_langs or read_data_langs install a table again.
    data_langs = {nullptr, 0, 0, -1, false};
}
