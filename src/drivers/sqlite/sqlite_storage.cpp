// Storage clauses of the SQLite driver: the line of inf_storage_param that
// applies to a table or an index is found as the other drivers find it
// (user list, table, company and kind fields, first match wins) and logged;
// SQLite has no storage clauses, so it is not applied.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_server_desc.h"
#include "dbs/log/dbs_log.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/user/user.h"

namespace {

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> out(1);
    for (char ch : text) {
        if (ch == at) out.emplace_back();
        else out.back() += ch;
    }
    return out;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

bool table_selected(const std::string& field, const std::string& table) {
    std::string f = trimmed(field);
    if (f == "*") return true;
    for (const std::string& p : split(f, ',')) {
        std::string q = trimmed(p);
        if (q.empty()) continue;
        if (q == table || q == table.substr(0, 2) || (table.size() >= 5 && q == table.substr(0, 5))) return true;
    }
    return false;
}

bool company_selected(const std::string& field, int compnr) {
    std::string f = trimmed(field);
    if (f.empty() || f == "*") return true;
    for (const std::string& p : split(f, ',')) {
        std::string q = trimmed(p);
        if (!q.empty() && q.size() <= 3 && q.find_first_not_of("0123456789") == std::string::npos && std::stoi(q) == compnr)
            return true;
    }
    return false;
}

bool kind_selected(const std::string& field, const std::string& kind) {
    std::string f = trimmed(field);
    if (f.empty() || f == "*") return true;
    for (const std::string& p : split(f, ',')) {
        std::string q = trimmed(p);
        if (q == kind || (q == "I" && kind[0] == 'I')) return true;
    }
    return false;
}

// The user list in front of the table field, taken off the field; true when
// the line applies to the user.
bool user_selected(std::string* field, const char* user) {
    std::string f = trimmed(*field);
    if (f.empty() || f[0] != '{') return true;
    size_t close = f.find('}');
    if (close == std::string::npos) return false;
    *field = f.substr(close + 1);
    for (const std::string& name : split(f.substr(1, close - 1), ','))
        if (trimmed(name) == user) return true;
    return false;
}

}  // namespace

// The clause of the first line that selects the table and kind; empty when
// no line does or the file cannot be read.
std::string sq_storage_clause(const char* table_name, int compnr, const char* kind) {
    const char* path = dbs_desc.caps.storage_param_file;
    std::string text;
    if (!path || !sq_read_info_file(path, &text)) return "";
    std::string joined;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            joined += "  ";
            ++i;
        } else {
            joined += text[i] == '\t' ? ' ' : text[i];
        }
    }
    std::string table = table_name;
    if (!table.empty()) table[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(table[0])));
    for (std::string line : split(joined, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split(line, ':');
        if (f.size() < 4) continue;
        if (!user_selected(&f[0], product_user_name()) || !table_selected(f[0], table) ||
            !company_selected(f[1], compnr) || !kind_selected(f[2], kind))
            continue;
        size_t at = 0;
        for (int n = 0; n < 3; ++n) at = line.find(':', at) + 1;
        return line.substr(at);
    }
    return "";
}

void sq_storage_note(const dbs_dd* dd, const char* kind) {
    if (!dbs_log_on(DBS_LOG_TABLE)) return;
    std::string clause = sq_storage_clause(dd->tname, dd->phys_compnr, kind);
    if (trimmed(clause).empty()) return;
    dbs_log_category(DBS_LOG_TABLE, "\nStorage clause of %s%03d (%s) not applied by SQLite: %s", dd->tname, int(dd->phys_compnr), kind,
                   clause.c_str());
}
