// Driver parameters and storage clauses: the first line of the parameter
// file whose user list, table, company and kind fields all select the
// request. The file is chosen once per kind: the new file when it can be
// opened, else the older combined file (flags and clause on one line).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/env/env.h"
#include "platform/stream/stream.h"
#include "platform/user/user.h"
#include "qp/info/qdb_info.h"
#include "qp/info/qdb_info_int.h"

namespace {

enum file_choice { UNDECIDED, NEW_FILE, OLD_FILE };
enum { LOG_PARAMS = 0x200 };

struct param_kind {
    const char* label;  // "driver parameters", "storage parameters"
    file_choice choice;
};
param_kind driver_kind = {"driver parameters", UNDECIDED};
param_kind storage_kind = {"storage parameters", UNDECIDED};

// The path to read for a kind, deciding the file on first use.
const char* param_file(param_kind* kind, const char* new_file, bool* old) {
    const char* combined = dbs_desc.caps.third_file;
    if (kind->choice == UNDECIDED) {
        al_stream* s = new_file ? open_qhv_file("%s", new_file) : nullptr;
        kind->choice = s ? NEW_FILE : OLD_FILE;
        if (s) sclose(s);
        const char* chosen = kind->choice == NEW_FILE ? new_file : combined;
        if (dbs_log_on(LOG_PARAMS))
            dbs_log_printf(kind->choice == NEW_FILE ? "\nReading %s from '%s'" : "\nReading %s from '%s' (obsolete)",
                           kind->label, chosen ? chosen : "");
    }
    *old = kind->choice == OLD_FILE;
    return *old ? combined : new_file;
}

// The next ':'-separated field from *at (the rest of the text when no ':'
// follows); *at moves behind the separator, or to NULL at the end.
std::string field(const char** at) {
    if (!*at) return std::string();
    const char* colon = strchr(*at, ':');
    std::string f = colon ? std::string(*at, static_cast<size_t>(colon - *at)) : std::string(*at);
    *at = colon ? colon + 1 : nullptr;
    return f;
}

// Calls fn on each ','-separated item of a field.
template <typename Fn>
bool any_item(const std::string& f, Fn fn) {
    size_t start = 0;
    for (;;) {
        size_t comma = f.find(',', start);
        if (fn(f.substr(start, comma == std::string::npos ? std::string::npos : comma - start))) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

std::string trim_front(const std::string& s) {
    size_t i = s.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : s.substr(i);
}

bool table_selected(const std::string& f, const std::string& table) {
    std::string t = trim_front(f);
    if (t == "*") return true;
    return any_item(t, [&](const std::string& item) {
        std::string p = trim_front(item);
        return p == table || (p.size() == 2 && table.compare(0, 2, p) == 0 && table.size() >= 2) ||
               (p.size() == 5 && table.size() >= 5 && table.compare(0, 5, p) == 0);
    });
}

bool company_selected(const std::string& f, int32_t compnr) {
    std::string c = trim_front(f);
    if (c.empty() || c == "*") return true;
    return any_item(c, [&](const std::string& item) {
        std::string n = trim_front(item);
        while (!n.empty() && n.back() == ' ') n.pop_back();
        if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos) return false;
        return atoi(n.c_str()) == compnr;
    });
}

// kind: "T", or "I" and the index number.
bool kind_selected(const std::string& f, const char* kind) {
    std::string k = trim_front(f);
    if (k.empty() || k == "*") return true;
    bool index = kind[0] == 'I';
    return any_item(k, [&](const std::string& item) {
        std::string i = trim_front(item);
        while (!i.empty() && i.back() == ' ') i.pop_back();
        if (i == "T") return !index;
        if (i == "I") return index;
        return index && i.size() > 1 && i[0] == 'I' && i.substr(1) == kind + 1;
    });
}

bool user_selected(const std::string& list) {
    const char* user = product_user_name();
    return any_item(list, [&](const std::string& item) { return trim_front(item) == user; });
}

// The text behind the four selection fields of the first line that selects
// the request; false when none does.
bool find_line(const char* text, const std::string& table, int32_t compnr, const char* kind, std::string* rest) {
    qdb_line_walk walk{text};
    std::string line;
    while (walk.next(&line)) {
        if (line.empty() || line[0] == '#') continue;
        const char* at = line.c_str();
        std::string first = field(&at);
        std::string tables = first;
        if (!first.empty() && first[0] == '{') {
            size_t close = first.find('}');
            if (close == std::string::npos || !user_selected(first.substr(1, close - 1))) continue;
            tables = first.substr(close + 1);
        }
        if (!table_selected(tables, table)) continue;
        if (!company_selected(field(&at), compnr)) continue;
        if (!kind_selected(field(&at), kind)) continue;
        *rest = at ? at : "";
        return true;
    }
    return false;
}

std::string lowered(const char* table) {
    std::string t = table ? table : "";
    if (!t.empty() && t[0] >= 'A' && t[0] <= 'Z') t[0] = static_cast<char>(t[0] - 'A' + 'a');
    return t;
}

// The octal flags of a field: leading blanks skipped, up to the first
// character that is not an octal digit. False when there is no digit or
// the number is out of range.
bool octal_flags(const std::string& f, int32_t* flags) {
    size_t i = f.find_first_not_of(' ');
    if (i == std::string::npos || f[i] < '0' || f[i] > '7') return false;
    int64_t v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '7'; ++i) {
        v = v * 8 + (f[i] - '0');
        if (v > INT32_MAX) return false;
    }
    *flags = static_cast<int32_t>(v);
    return true;
}

int copy_clause(const std::string& text, char* clause, int32_t size, const char* table) {
    if (static_cast<int64_t>(text.size()) >= size)
        return qdb_info_fail("Format", __LINE__, "Storage clause for '%s' does not fit in %d bytes.", table, size);
    memcpy(clause, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

int qdb_get_driver_params(const char* table, int32_t* flags, int32_t compnr, const char* kind) {
    bool old = false;
    const char* path = param_file(&driver_kind, dbs_desc.caps.driver_param_file, &old);
    const char* text = nullptr;
    if (qdb_read_info_file(path, &text) != 0) return -1;
    std::string rest;
    if (!find_line(text, lowered(table), compnr, kind, &rest)) return 0;
    const char* at = rest.c_str();
    field(&at);  // the field the tool writes "group" into
    if (!octal_flags(field(&at), flags)) qdb_info_fail("Format", __LINE__, "Invalid index optimization specified.");
    return 0;
}

int qdb_get_storage_params(char* clause, int32_t size, const char* table, int32_t compnr, const char* kind) {
    if (size < 1) return -1;
    clause[0] = 0;
    bool old = false;
    const char* path = param_file(&storage_kind, dbs_desc.caps.storage_param_file, &old);
    const char* text = nullptr;
    if (qdb_read_info_file(path, &text) != 0) return -1;
    std::string rest;
    if (!find_line(text, lowered(table), compnr, kind, &rest)) return 0;
    const char* at = rest.c_str();
    if (old) {
        field(&at);  // skipped
        field(&at);  // the flags
    }
    return copy_clause(at ? at : "", clause, size, table);
}

void qdb_get_default_storage(char* clause, int32_t size) {
    if (size < 1) return;
    clause[0] = 0;
    bool old = false;
    const char* path = param_file(&storage_kind, dbs_desc.caps.storage_param_file, &old);
    const char* text = nullptr;
    if (qdb_read_info_file(path, &text) != 0) return;
    qdb_line_walk walk{text};
    std::string line;
    while (walk.next(&line)) {
        if (line.empty() || line[0] == '#') continue;
        const char* at = line.c_str();
        field(&at);
        field(&at);
        if (!at || !kind_selected(field(&at), "T")) continue;
        if (old) field(&at), field(&at);
        copy_clause(at ? at : "", clause, size, "*");
        return;
    }
}
