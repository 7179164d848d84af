// Reading a file-definition table: lines of "[{users}]keys[:field]:paths",
// counted in a first pass, stored in a second, then sorted by key.
//
//   # comment
//   {u1,u2}obj,frm:${QHV}/app/obj:/shared/obj     (fd tables)
//   cust:000:/data/cust                           (isamdef, auditdef)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/host/last_error.h"
#include "platform/mem/mem.h"
#include "platform/path/path_deps.h"
#include "platform/path/path_internal.h"
#include "platform/stream/stream.h"
#include "platform/text/numtext.h"

namespace {

// One definition line taken apart (views into the expanded line).
struct fd_line {
    std::string_view user;   // the product user of a filtered line, else empty
    std::string_view keys;   // comma-separated keys
    std::string_view field;  // company field of isamdef/auditdef lines, else empty
    const char* paths;       // the path list
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Calls f for each non-empty comma-separated item of list.
template <class F>
void each_item(std::string_view list, F f) {
    while (true) {
        size_t comma = list.find(',');
        std::string_view item = trim(list.substr(0, comma));
        if (!item.empty()) f(item);
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

// Takes an expanded line apart; false for lines that do not count.
bool split_line(const char* text, int flags, fd_line* line) {
    std::string_view rest(text);
    line->user = {};
    line->field = {};
    if (!rest.empty() && rest.front() == '{') {
        size_t close = rest.find('}');
        if (close == std::string_view::npos) return false;
        std::string_view me(product_user_name());
        bool mine = false;
        each_item(rest.substr(1, close - 1), [&](std::string_view u) { mine = mine || (u == me && !me.empty()); });
        if (!mine) return false;
        line->user = me;
        rest.remove_prefix(close + 1);
    }
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    line->keys = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    if (flags & FD_PARSE_COMPANY) {
        size_t end = rest.find(':');
        if (end != 1 && end != 3) return false;  // also when there is no ':'
        line->field = rest.substr(0, end);
        rest.remove_prefix(end + 1);
    }
    line->paths = rest.data();
    return true;
}

// The stored key "[{user}]key[|field]"; false when it is longer than
// FD_KEY_MAX.
bool make_key(const fd_line& line, std::string_view key, std::string* out) {
    out->clear();
    if (!line.user.empty()) out->append("{").append(line.user).append("}");
    out->append(key);
    if (!line.field.empty()) out->append("|").append(line.field);
    return out->size() <= FD_KEY_MAX;
}

// Reads the next line into buffer (FD_LINE_MAX + 2 bytes); over-long lines
// are passed over whole. false at the end.
bool next_line(al_stream* s, char* buffer) {
    for (;;) {
        if (!sgets(s, buffer, FD_LINE_MAX + 2, 1)) return false;
        if (strlen(buffer) <= FD_LINE_MAX) return true;
        while (sgets(s, buffer, FD_LINE_MAX + 2, 1) && strlen(buffer) > FD_LINE_MAX) {
        }
    }
}

// Runs f(line, expansion) for each line that counts.
template <class F>
void each_line(al_stream* s, int flags, F f) {
    char raw[FD_LINE_MAX + 2];
    char expanded[EXPAND_PATH_SIZE];
    while (next_line(s, raw)) {
        if (raw[0] == '#') continue;
        if (!expand_path_vars(expanded, raw, 0)) continue;
        strip_trailing_blanks(expanded);
        fd_line line;
        if (split_line(expanded, flags, &line)) f(line);
    }
}

}  // namespace

int fd_table_parse(fd_table* table, al_stream* stream, int flags) {
    int saved = errno;
    std::string key;
    // First pass: count the keys.
    int32_t count = 0;
    each_line(stream, flags, [&](const fd_line& line) {
        each_item(line.keys, [&](std::string_view k) { count += make_key(line, k, &key); });
    });
    fd_entry* entries = nullptr;
    if (count > 0) {
        entries = static_cast<fd_entry*>(
            mal_alloc(static_cast<int32_t>(sizeof(fd_entry)) * count, MAL_GLOBAL | MAL_ZERO));
        if (!entries) {
            al_set_error(ENOMEM);
            return -1;
        }
    }
    // Second pass: fill. Equal path lists are stored once.
    int32_t filled = 0;
    int err = 0;
    std::unordered_map<std::string, const char*> lists;
    if (count > 0 && sseek(stream, 0, SEEK_SET) < 0) err = errno ? errno : EIO;
    if (!err && count > 0) {
        each_line(stream, flags, [&](const fd_line& line) {
            const char*& paths = lists[line.paths];
            if (!paths) paths = mal_strdup(line.paths, MAL_GLOBAL);
            each_item(line.keys, [&](std::string_view k) {
                if (err || filled == count || !make_key(line, k, &key)) return;
                fd_entry* e = &entries[filled++];
                e->key = mal_strdup(key.c_str(), MAL_GLOBAL);
                e->paths = paths;
                e->expansion = strstr(line.paths, "${DYN_PATH_ELEMS}") ? FD_DYN : FD_PLAIN;
                if (!e->key || !e->paths) err = ENOMEM;
            });
        });
    }
    if (err) {
        al_set_error(err);
        return -1;
    }
    std::stable_sort(entries, entries + filled,
                     [](const fd_entry& a, const fd_entry& b) { return fd_entry_compare(&a, &b) < 0; });
    table->entries = entries;
    table->count = filled;
    al_set_error(saved);
    return 0;
}
