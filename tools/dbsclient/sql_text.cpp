// A SELECT in SQL text as the SQL layer's row-source tree: Sort over
// Project over Filter over the table (sql_text.h).
#include "sql_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sqlnet/sqlnwtokentype.h"

namespace {

using zt::dbsclient::DdColumn;
using zt::dbsclient::DdTable;

// The subset, on one line, for a complaint.
const std::string kTakes = [] {
    std::string t = "sql takes " DBSCLIENT_SQL_SUBSET;
    for (size_t at = t.find('\n'); at != std::string::npos; at = t.find('\n', at)) t.replace(at, t.find_first_not_of(" \n", at) - at, " ");
    return t.substr(0, t.find_last_not_of(" .") + 1);
}();

// The words of the text: names and numbers, quoted texts (kept with their
// quote), operators and commas.
bool split(const std::string& text, std::vector<std::string>* out, std::string* error) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (isspace(c)) {
            ++i;
        } else if (c == '\'') {
            std::string word = "'";
            for (++i;; ++i) {
                if (i >= text.size()) return *error = "a text without its closing quote", false;
                if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') word += text[++i];
                else if (text[i] == '\'') break;
                else word += text[i];
            }
            ++i;
            out->push_back(word);
        } else if (isalnum(c) || c == '_' || c == '.' || c == '-' || c == '*') {
            size_t end = i;
            while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || strchr("_.-*", text[end])))
                ++end;
            out->push_back(text.substr(i, end - i));
            i = end;
        } else if (strchr("<>=!", static_cast<char>(c))) {
            size_t n = i + 1 < text.size() && strchr("<>=", text[i + 1]) ? 2 : 1;
            out->push_back(text.substr(i, n));
            i += n;
        } else if (c == ',') {
            out->push_back(",");
            ++i;
        } else {
            return *error = std::string("unexpected '") + static_cast<char>(c) + "': " + kTakes, false;
        }
    }
    return true;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The reference counters are no columns of a table leaf: its columns are
// the dictionary's others (then the record time).
bool counter(const DdColumn& c) { return upper(c.name) == "REFCNTD" || upper(c.name) == "REFCNTU"; }

// A column's place in the table leaf by its name, with or without the
// prefix t_; -1 when the leaf has none of that name.
int column_index(const DdTable& t, const std::string& name) {
    std::string n = upper(name);
    if (n.rfind("T_", 0) == 0 && n.size() > 2) n = n.substr(2);
    int at = 0;
    for (const DdColumn& c : t.columns) {
        if (counter(c)) continue;
        if (upper(c.name) == n) return at;
        ++at;
    }
    return -1;
}

// Why name is no column of the leaf: the reference counters are the
// server's own, the others unknown.
std::string no_column(const DdTable& t, const std::string& name) {
    std::string n = upper(name);
    if (n.rfind("T_", 0) == 0 && n.size() > 2) n = n.substr(2);
    std::string why = "the table " + t.name + " has no column " + name;
    for (const DdColumn& c : t.columns)
        if (counter(c) && upper(c.name) == n)
            return why + ": Refcntd and Refcntu are the server's reference counters, which a SELECT does not "
                         "show (read shows the whole row)";
    return why;
}

// The dictionary column at a place of the leaf.
const DdColumn& leaf_column(const DdTable& t, int index) {
    for (const DdColumn& c : t.columns)
        if (!counter(c) && index-- == 0) return c;
    return t.columns.back();  // not reached: the index came from column_index
}

// The kind of a column's values in the result rows (DecodeSqlRows).
char kind_of(const DdColumn& c) {
    switch (c.c_type) {
    case 2: case 3: case 7: case 8: return 'i';
    case 4: case 5: return 'd';
    case 6: case 14: return 's';
    default: return '?';
    }
}

const struct {
    const char* op;
    int token;
} kOperators[] = {
    {"=", SQLNWTSCEquals},        {"<>", SQLNWTSCNotEquals}, {"!=", SQLNWTSCNotEquals},
    {"<", SQLNWTSCLessThan},      {"<=", SQLNWTSCLessThanOrEquals}, {">", SQLNWTSCGreaterThan},
    {">=", SQLNWTSCGreaterThanOrEquals},
};

// A value of the text: a quoted text or a number.
bool value(const std::string& w, zt::SqlTokens* out, std::string* error) {
    if (!w.empty() && w[0] == '\'') return *out = zt::sqlt::Str(w.substr(1)), true;
    char* end = nullptr;
    if (w.find_first_of(".eE") == std::string::npos) {
        errno = 0;
        long long v = strtoll(w.c_str(), &end, 10);
        // An integer beyond an int32 goes as the double it is.
        if (!w.empty() && !*end && errno == 0 && v >= INT32_MIN && v <= INT32_MAX)
            return *out = zt::sqlt::Int(static_cast<int32_t>(v)), true;
    }
    double d = strtod(w.c_str(), &end);
    if (!w.empty() && !*end && std::isfinite(d)) return *out = zt::sqlt::Real(d), true;
    if (!w.empty() && !*end) return *error = "'" + w + "' is out of range: a finite number is expected", false;
    return *error = "'" + w + "' is neither a number nor a quoted text", false;
}

}  // namespace

bool sql_select_parse(const std::string& text, const std::map<std::string, DdTable>& tables, sql_select* out,
                      std::string* error) {
    std::vector<std::string> w;
    if (!split(text, &w, error)) return false;
    size_t at = 0;
    auto is = [&](const char* word) { return at < w.size() && upper(w[at]) == word; };
    auto fail = [&](const std::string& why) { return *error = why, false; };
    if (!is("SELECT")) return fail("the sql request takes a SELECT");
    ++at;
    std::vector<std::string> names;
    for (;;) {
        if (at >= w.size()) return fail("SELECT without FROM");
        names.push_back(w[at++]);
        if (at < w.size() && w[at] == ",") ++at;
        else break;
    }
    if (!is("FROM") || at + 1 >= w.size()) return fail("SELECT needs FROM and a table");
    std::string table = w[at + 1];
    at += 2;
    // The table's own name, or its physical name with the company number.
    const DdTable* t = nullptr;
    int compnr = 0;
    for (const auto& [name, d] : tables) {
        if (table == name) t = &d;
        else if (table.size() == name.size() + 3 && table.compare(0, name.size(), name) == 0 &&
                 table.find_first_not_of("0123456789", name.size()) == std::string::npos)
            t = &d, compnr = atoi(table.c_str() + name.size());
        if (t) break;
    }
    if (!t) return fail("no dd line described the table " + table);
    out->table = t->name;
    out->compnr = compnr;

    std::vector<int> columns;
    for (const std::string& n : names) {
        if (n == "*") {
            for (const DdColumn& c : t->columns)
                if (!counter(c)) columns.push_back(column_index(*t, c.name));
            continue;
        }
        int i = column_index(*t, n);
        if (i < 0) return fail(no_column(*t, n));
        columns.push_back(i);
    }
    zt::SqlTokens source = zt::sqlt::Table(t->name, compnr);
    std::vector<zt::SqlTokens> conditions;
    if (is("WHERE")) {
        do {
            ++at;
            if (at + 2 >= w.size()) return fail("WHERE needs COLUMN OP VALUE");
            int i = column_index(*t, w[at]);
            if (i < 0) return fail(no_column(*t, w[at]));
            int token = 0;
            for (const auto& o : kOperators)
                if (w[at + 1] == o.op) token = o.token;
            if (!token) return fail("unknown comparison '" + w[at + 1] + "'");
            zt::SqlTokens v;
            if (!value(w[at + 2], &v, error)) return false;
            conditions.push_back(zt::sqlt::Compare(token, {zt::sqlt::Col(0, i)}, {v}));
            at += 3;
        } while (is("AND"));
        source = zt::sqlt::Filter(conditions.size() == 1 ? conditions[0] : zt::sqlt::And(conditions), source);
    }
    std::vector<zt::SqlTokens> exprs;
    for (int i : columns) {
        exprs.push_back(zt::sqlt::Col(0, i));
        out->kinds += kind_of(leaf_column(*t, i));
    }
    out->tree = zt::sqlt::Project(false, exprs, source);
    if (is("ORDER")) {
        ++at;
        if (!is("BY")) return fail("ORDER without BY");
        std::vector<zt::sqlt::SortSpec> specs;
        do {
            ++at;
            if (at >= w.size()) return fail("ORDER BY needs a column");
            int i = column_index(*t, w[at++]);
            int position = -1;
            for (size_t k = 0; k < columns.size(); ++k)
                if (columns[k] == i && position < 0) position = static_cast<int>(k);
            if (position < 0) return fail("ORDER BY " + w[at - 1] + ": not a selected column");
            bool descending = is("DESC");
            if (is("ASC") || is("DESC")) ++at;
            specs.push_back({position, -1, descending});
        } while (at < w.size() && w[at] == ",");
        out->tree = zt::sqlt::Sort(specs, out->tree);
    }
    if (at < w.size()) return fail("unexpected '" + w[at] + "': " + kTakes);
    return true;
}
