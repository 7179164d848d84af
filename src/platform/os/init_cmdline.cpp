// split_command_line: a command line into words, after the program's own
// file name.
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/host/registry_host.h"
#include "platform/os/init.h"

namespace {

// Turns a command line into a NULL-ended word array whose strings lie in fixed-size slots of the
// caller's buffer. program_file fills slot 0, then a single pass over the text copies each word,
// without its quotes, into the next slot. Any failure ends in refuse, which leaves an empty list
// even if slots were already written.
enum { WORD_MAX = AL_CMD_WORD_SIZE - 1 };

// The program's file path, or its name part when the path does not fit a
// slot: false when neither fits.
bool program_file(char* slot) {
    char path[PATH_MAX];
    if (host_module_path(nullptr, path, sizeof path) != 0) return false;
    const char* name = path;
    if (strlen(name) > WORD_MAX) {
        const char* slash = strrchr(path, '/');
        name = slash ? slash + 1 : path;
        if (strlen(name) > WORD_MAX) return false;
    }
    strcpy(slot, name);
    return true;
}

int refuse(int* count, char** words) {
    words[0] = nullptr;
    if (count) *count = 0;
    al_set_error(E2BIG);
    return -1;
}

}  // namespace

int split_command_line(const char* text, int* count, char* buffer, char** words, int max_words) {
    assert(buffer && words);
    // The limit is tested first because program_file writes slot 0.
    if (max_words < 1 || !program_file(buffer)) return refuse(count, words);
    words[0] = buffer;
    int n = 1;
    const char* p = text ? text : "";
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        // Tested only when another word starts, so blanks after the last permitted word are
        // accepted.
        if (n == max_words) return refuse(count, words);
        char* word = buffer + n * AL_CMD_WORD_SIZE;
        int len = 0;
        bool in_double = false, in_single = false;
        // Quotes can open mid-word: a"b c"d gives ab cd, and a lone "" gives an empty word. An
        // unclosed quote runs to the end of the text.
        for (; *p && (in_double || in_single || *p != ' '); ++p) {
            if (*p == '"' && !in_single) {
                in_double = !in_double;
            } else if (*p == '\'' && !in_double) {
                in_single = !in_single;
            } else {
                if (len == WORD_MAX) return refuse(count, words);
                word[len++] = *p;
            }
        }
        word[len] = 0;
        words[n++] = word;
    }
    // n can equal max_words here, hence the extra entry in words.
    words[n] = nullptr;
    if (count) *count = n;
    return n;
}
