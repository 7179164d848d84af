// Mirroring bracket characters for right-to-left display, by a list of
// pairs separated by colons (default "():{}:[]:<>"). Bytes inside a
// multibyte character and the colon itself are never mirrored.
#include <cassert>
#include <climits>
#include <cstring>

#include "platform/mem/mem.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_decode.h"

namespace {

const char default_pairs[] = "():{}:[]:<>";

const char* pairs = nullptr;  // NULL until first use: the default
char* copied_pairs = nullptr; // the list when it is a copy of the caller's

const char* current_pairs(void) { return pairs ? pairs : default_pairs; }

// The partner of b in the list, or b when it has none.
char partner(const char* list, char b) {
    if (b == ':' || b == 0) return b;
    const char* p = strchr(list, b);
    if (!p) return b;
    if (p[1] != ':' && p[1] != 0) return p[1];
    return p > list && p[-1] != ':' ? p[-1] : b;
}

}  // namespace

int VMCmirror(VmcString* s, int n) {
    assert(s);
    const char* list = current_pairs();
    int m = n > 0 ? static_cast<int>(strnlen(s, static_cast<size_t>(n))) : 0;
    if (!*list || m == 0) return 0;
    for (int i = 0; i < m;) {
        VmcChar c = 1;  // decode sets it; were it not, one byte is skipped
        int r = vmc::decode(s + i, LONG_MAX, &c);
        if (r == 1) {
            s[i] = partner(list, s[i]);
            ++i;
        } else {  // a multibyte character, or what there is of a cut one
            i += r > 0 ? r : static_cast<int>(c);
        }
    }
    return m;
}

void VMCset_mirror_pairs(const char* text) {
    const char* list;
    char* copy = nullptr;
    if (!text || !*text) {
        list = default_pairs;
    } else if (strcmp(text, "empty") == 0) {
        list = "";
    } else {
        copy = mal_strdup(text, MAL_DEFAULT | MAL_TRACKED);
        if (!copy) return;  // out of memory: the list in effect stays
        list = copy;
    }
    if (copied_pairs) mal_free(copied_pairs);
    copied_pairs = copy;
    pairs = list;
}
