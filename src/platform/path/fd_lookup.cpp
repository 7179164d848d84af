// Looking names up in a definition table and handing out the paths of the
// entry found, one at a time, through the process-wide path cursor.
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/path/path_deps.h"
#include "platform/path/path_internal.h"
#include "platform/text/snprintf.h"

namespace {

const char dyn_var[] = "${DYN_PATH_ELEMS}";

fd_table* current_table;  // the table of the last lookup
const char* cursor;       // next path of its entry

// The end of the path that starts at p: the next ':' that is not the colon
// of a drive ("C:/"), or the end of the text.
const char* path_end(const char* p) {
    const char* q = p;
    if (isalpha(static_cast<unsigned char>(q[0])) && q[1] == ':' && (q[2] == '/' || q[2] == '\\')) q += 2;
    q += strcspn(q, ":");
    return q;
}

// The path list of an entry with its ${DYN_PATH_ELEMS} path repeated for
// each element: P A E1 B : A E2 B : ... C, where the list is P A${..}B:C
// and P holds the paths before. Rebuilt when the elements text changes.
const char* dyn_paths(fd_entry* e) {
    const char* elems = get_dyn_path_elems();
    if (!elems) elems = "";
    if (e->buffer && e->dyn_text && !strcmp(e->dyn_text, elems)) return e->buffer;

    const char* list = e->paths;
    const char* var = strstr(list, dyn_var);
    assert(var);
    const char* path = list;  // start of the path holding the variable
    for (const char* end = path_end(path); *end && end < var; end = path_end(path)) path = end + 1;
    const char* after = var + sizeof dyn_var - 1;
    const char* b_end = after + strcspn(after, ":");
    std::string out(list, path);
    for (const char* p = elems; *p;) {
        size_t k = strcspn(p, ":");
        if (k > 0) {
            out.append(path, var).append(p, k).append(after, b_end).append(":");
        }
        p += k;
        if (*p) ++p;
    }
    if (*b_end) out.append(b_end + 1);

    int32_t size = static_cast<int32_t>(out.size() + 1);
    if (size > e->buffer_size) {
        char* grown = static_cast<char*>(e->buffer ? mal_realloc(e->buffer, size)
                                                   : mal_alloc(size, MAL_DEFAULT | MAL_TRACKED));
        if (!grown) return nullptr;
        e->buffer = grown;
        e->buffer_size = size;
    }
    char* text = mal_strdup(elems, MAL_DEFAULT | MAL_TRACKED);
    if (!text) return nullptr;
    if (e->dyn_text) mal_free(e->dyn_text);
    e->dyn_text = text;
    memcpy(e->buffer, out.c_str(), out.size() + 1);
    return e->buffer;
}

// Searches key with the product user's prefix, then without.
fd_entry* search_both(const fd_table* table, const char* key) {
    const char* user = product_user_name();
    if (user && *user) {
        char prefixed[FD_KEY_MAX + 2];
        if (al_snprintf(prefixed, sizeof prefixed, "{%s}%s", user, key) >= 0 &&
            strlen(prefixed) <= FD_KEY_MAX) {
            if (fd_entry* e = fd_search_key(table, prefixed)) return e;
        }
    }
    return fd_search_key(table, key);
}

}  // namespace

int fd_entry_compare(const void* a, const void* b) {
    return strcmp(static_cast<const fd_entry*>(a)->key, static_cast<const fd_entry*>(b)->key);
}

fd_entry* fd_search_key(const fd_table* table, const char* key) {
    if (!table || table->count <= 0 || strlen(key) > FD_KEY_MAX) return nullptr;
    int32_t lo = 0, hi = table->count;  // the first key not below key lies in [lo, hi]
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (strcmp(table->entries[mid].key, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < table->count && !strcmp(table->entries[lo].key, key)) return &table->entries[lo];
    return nullptr;
}

int fd_lookup(const char* name, fd_table* table, int company) {
    current_table = table;
    cursor = nullptr;
    if (!name || !*name || !table) return 0;
    std::string nm(name);
    auto first = [&](size_t k) { return nm.substr(0, k); };
    std::string keys[8];
    int n = 0;
    if (company != -1) {
        char c3[16];
        snprintf(c3, sizeof c3, "|%03d", company);
        for (const std::string& part : {nm, first(5), first(2), std::string("*")}) {
            keys[n++] = part + c3;
            keys[n++] = part + "|*";
        }
    } else {
        for (const std::string& k : {nm, first(6), first(3), "?" + nm.substr(1, 5), "?" + nm.substr(1, 2),
                                     first(1), std::string("*")})
            keys[n++] = k;
    }
    for (int i = 0; i < n; ++i) {
        if (fd_entry* e = search_both(table, keys[i].c_str())) {
            cursor = e->expansion == FD_DYN ? dyn_paths(e) : e->paths;
            if (!cursor) al_set_error(ENOMEM);
            return cursor ? 1 : 0;
        }
    }
    return 0;
}

int fd_next_path(fd_table* table, const char* name, char* out, int index, int company) {
    assert(out);
    out[0] = 0;
    if (index == 0 && !fd_lookup(name, table, company)) return 0;
    if (table != current_table) return 0;  // the cursor went to another table's lookup
    while (cursor && *cursor) {
        const char* start = cursor;
        const char* end = path_end(start);
        cursor = *end ? end + 1 : end;
        std::string path(start, end);
        if (path.find("__SKIPDIR__") != std::string::npos) {
            if (path_tracing(PATH_TRACE)) strm_trace(PATH_TRACE, "    file_path skipped (%s)\n", path.c_str());
            continue;
        }
        if (path.empty()) continue;
        std::string made;
        for (char c : path) {
            if (c == '#' && company != -1) {
                char digits[16];
                snprintf(digits, sizeof digits, "%03d", company);
                made += digits;
            } else {
                made += c;
            }
        }
        if (made.size() >= EXPAND_PATH_SIZE) {
            al_set_error(ENAMETOOLONG);
            return 0;
        }
        memcpy(out, made.c_str(), made.size() + 1);
        return 1;
    }
    return 0;
}

void fd_table_release(fd_table* table) {
    for (int32_t i = 0; table->entries && i < table->count; ++i) {
        fd_entry* e = &table->entries[i];
        if (e->buffer) mal_free(e->buffer);
        if (e->dyn_text) mal_free(e->dyn_text);
        e->buffer = e->dyn_text = nullptr;
        e->buffer_size = 0;
    }
    if (current_table == table) {
        current_table = nullptr;
        cursor = nullptr;
    }
}
