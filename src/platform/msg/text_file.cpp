// Message text files: the line parser, the entry reader, read_text_file and
// print_text_file.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/msg/messages.h"
#include "platform/msg/text_file_internal.h"
#include "platform/stream/stream.h"
#include "platform/text/numtext_escape.h"
#include "platform/text/snprintf.h"

namespace {

const unsigned char MB_LEAD = 0x9B;  // first byte of a 4-byte multibyte character

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char* skip_blanks(char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// Reads the next line of at most max_line characters into line (max_line +
// 2 bytes). An over-long line is read to its end and reported with true in
// *too_long. false at the end of the file.
bool next_line(al_stream* s, char* line, int max_line, bool* too_long) {
    // One character more than allowed, so that a line that is too long differs from one that just
    // fits: with max_line 254 the limit is 255, the buffer holds 256 bytes, and a length of 255
    // counts as too long.
    const int limit = max_line + 1;  // characters sgets may store
    if (!sgets(s, line, limit + 1, 1)) return false;
    *too_long = static_cast<int>(strlen(line)) > max_line;
    if (*too_long) {
        std::vector<char> rest(static_cast<size_t>(limit) + 1);
        bool full = true;
        // A chunk that fills the limit means more of the line may follow; a shorter one ends it.
        // The remainder goes to a separate buffer and is dropped, so the next call starts on a new
        // line.
        while (full && sgets(s, rest.data(), limit + 1, 1))
            full = static_cast<int>(strlen(rest.data())) == limit;
    }
    return true;
}

}  // namespace

// Works in one pass and writes a NUL after the key and over the closing quote, so key and text
// point into line and last only as long as its contents. For the line K "a" they become K and a;
// anything after the closing quote is ignored. Only TEXT_LINE_ENTRY promises that both are set.
text_line_kind text_parse_line(char* line, char** key, char** text) {
    assert(line && key && text);
    char* p = skip_blanks(line);
    if (!*p || *p == '#') return TEXT_LINE_SKIP;
    *key = p;
    while (*p && !is_blank(*p)) ++p;
    if (!*p) return TEXT_LINE_EOF;
    *p++ = 0;
    p = skip_blanks(p);
    if (!*p) return TEXT_LINE_EOF;
    if (*p != '"') return TEXT_LINE_BAD_CHAR;
    *text = ++p;
    while (*p && *p != '"') {
        // Steps over the backslash and the character after it, so \" does not end the text. A
        // backslash as the very last character falls to the single step below and ends as
        // TEXT_LINE_EOF.
        if (*p == '\\' && p[1]) {
            p += 2;  // an escaped character, \" among them
        } else if (static_cast<unsigned char>(*p) == MB_LEAD) {
            // The bytes are tested in order, so the check stops at the NUL of a cut-off character.
            // Skipping all four keeps a trailing byte equal to a quote or backslash from being
            // read as one.
            if (!p[1] || !p[2] || !p[3]) return TEXT_LINE_EOF;
            p += 4;
        } else {
            ++p;
        }
    }
    if (!*p) return TEXT_LINE_EOF;
    *p = 0;
    return TEXT_LINE_ENTRY;
}

int text_read_entries(al_stream* s, const char* path, int max_line, const char* bad_char_format,
                      text_entry_fn fn, void* data) {
    assert(s && path && fn);
    std::vector<char> line(static_cast<size_t>(max_line) + 2);
    int number = 0;
    int answer = 0;
    bool too_long = false;
    while (answer == 0 && next_line(s, line.data(), max_line, &too_long)) {
        // Counts every line, comments and bad ones too, so logged numbers match the file; an
        // over-long line counts once because next_line has consumed its rest.
        ++number;
        if (too_long) {
            al_hook_log(__FILE__, __LINE__, "hashtext", 0, "Line too long at %d of %s\n", number, path);
            continue;
        }
        char *key = nullptr, *text = nullptr;
        switch (text_parse_line(line.data(), &key, &text)) {
            case TEXT_LINE_SKIP:
                break;
            case TEXT_LINE_EOF:
                al_hook_log(__FILE__, __LINE__, "hashtext", 0, "Unexpected eof at %d of %s\n", number, path);
                break;
            case TEXT_LINE_BAD_CHAR:
                al_hook_log(__FILE__, __LINE__, "hashtext", 0, bad_char_format, number, path);
                break;
            case TEXT_LINE_ENTRY:
                // key and text point into the line buffer, which the next line overwrites: fn must
                // copy what it wants to keep. A non-zero answer ends the loop, and the stream is
                // still closed below.
                answer = fn(key, text, data);
                break;
        }
    }
    sclose(s);
    return answer;
}

al_stream* text_open(char* path, int size, const char* format, const char* name, int letter) {
    char relative[1024];
    if (al_snprintf(relative, sizeof relative, format, name, letter) < 0) {
        al_set_error(ENAMETOOLONG);
        return nullptr;
    }
    // path only serves messages, so when the full path does not fit, the relative one stands in
    // and the opening goes ahead.
    if (al_snprintf(path, static_cast<size_t>(size), "%s/%s", get_qhv_dir(), relative) < 0)
        al_snprintf(path, static_cast<size_t>(size), "%s", relative);
    // The name goes through "%s" so that a percent sign in it is not taken as a conversion.
    return open_qhv_file("%s", relative);
}

namespace {

struct read_state {
    text_file_fn callback;
    void* data;
};

// Adapts the reader's raw entries to a text_file_fn. The decoded text lives in a local buffer that
// is gone when the callback returns.
int decode_and_call(const char* key, const char* raw, void* data) {
    const read_state* st = static_cast<const read_state*>(data);
    std::vector<char> text(strlen(raw) + 1);
    decode_escapes_plain(raw, text.data());
    return st->callback(key, text.data(), st->data);
}

int print_entry(const char* key, const char* text, void*) {
    char escaped[ESCAPES_SIZE];
    // A text that cannot be escaped is printed as empty quotes, so its key still appears.
    if (encode_escapes(escaped, text, 110) < 0) escaped[0] = 0;
    printf("%-15s \"%s\"\n", key, escaped);
    return 0;
}

}  // namespace

// A callback that itself answers -1 cannot be told apart from a file that did not open.
int read_text_file(text_file_fn callback, void* data, const char* name, int letter) {
    if (!callback || !name) return -1;
    char path[2048];
    al_stream* s = text_open(path, sizeof path, "lib/textinf/%s0%c", name, letter);
    if (!s) return -1;
    read_state st{callback, data};
    return text_read_entries(s, path, TEXT_LINE_MAX, "Unexpected char at %d of %s, \" expected.\n",
                             decode_and_call, &st);
}

int print_text_file(const char* name, int letter) {
    // The heading comes before the file is opened, so it appears even when the answer is -1, as
    // with a null name.
    printf("Contents of textfile %s0%c\n\n", name ? name : "", letter);
    int r = read_text_file(print_entry, nullptr, name, letter);
    fflush(stdout);
    return r;
}

void print_messages(const al_message_entry* table) {
    assert(table);
    // Before text_init the text in use is null; the default is then printed, not yet
    // escape-decoded.
    for (const al_message_entry* e = table; e->key; ++e)
        print_entry(e->key, e->text && *e->text ? *e->text : e->default_text, nullptr);
    fflush(stdout);
}
