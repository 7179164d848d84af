// The reader of SQLite dumps (diff_dump.h).
#include "diff_dump.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace zd {

namespace {

// The quoted names and their types of a CREATE TABLE line.
bool ParseCreate(const std::string& line, Table& t, std::vector<bool>& kept, std::string& error) {
    // The list runs from the first '(' to the last ')', so parentheses inside a column's
    // definition stay in it. Each comma then ends an item, so a definition must not contain one.
    size_t open = line.find('(');
    // The comma operator stores the message in error and makes false the result; the other
    // failures here return the same way.
    if (open == std::string::npos) return error = "no column list: " + line, false;
    std::string list = line.substr(open + 1, line.rfind(')') - open - 1);
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        size_t a = item.find('"'), b = item.find('"', a + 1);
        if (a == std::string::npos || b == std::string::npos) return error = "no column name: " + item, false;
        std::string name = item.substr(a + 1, b - a - 1);
        if (name.rfind("t_", 0) != 0) return error = "not a column of the driver: " + name, false;
        name = name.substr(2);
        // A dropped column still gets an entry in kept, because the INSERT lines carry a value for
        // it. So kept follows the dump's columns and t.columns only the remaining ones.
        if (name.rfind("Refcnt", 0) == 0) {
            kept.push_back(false);
            continue;
        }
        Column c;
        // The first column kept becomes the key whatever its letter; a later "t_nAge" gives nAge
        // of kind long.
        if (t.columns.empty()) c = Column{"nr", "long", 0};
        else if (name[0] == 'h') c = Column{name, "short", 0};
        else if (name[0] == 'n') c = Column{name, "long", 0};
        else if (name[0] == 'd') c = Column{name, "double", 0};
        else if (name[0] == 'x') {
            // The prefix has six characters and atoi stops after the digits, so zkey6_20 gives the
            // width 20.
            size_t w = item.find("zkey6_");
            if (w == std::string::npos) return error = "no width of " + name, false;
            c = Column{name, "string", atoi(item.c_str() + w + 6)};
        } else return error = "no kind of " + name, false;
        t.columns.push_back(c);
        kept.push_back(true);
    }
    return true;
}

// The values of an INSERT line: integers, reals, 'texts' ('' a quote) and NULL.
bool ParseValues(const std::string& line, const Table& t, const std::vector<bool>& kept, std::vector<Value>& row,
                 std::string& error) {
    size_t p = line.find("VALUES(");
    if (p == std::string::npos) return error = "no values: " + line, false;
    p += 7;
    size_t column = 0;
    while (p < line.size() && line[p] != ')') {
        Value v;
        if (line[p] == '\'') {
            std::string s;
            for (p++; p < line.size(); p++) {
                // Of a doubled quote one is added and both are passed: 'it''s' gives it's.
                if (line[p] == '\'' && p + 1 < line.size() && line[p + 1] == '\'') s += line[p++];
                else if (line[p] == '\'') break;
                else s += line[p];
            }
            p++;
            v = Value::Text(s);
        } else if (line.compare(p, 4, "NULL") == 0) {
            p += 4;
        } else {
            char* end = nullptr;
            double d = strtod(line.c_str() + p, &end);
            const size_t n = static_cast<size_t>(end - (line.c_str() + p));
            if (n == 0) return error = "no value at " + line.substr(p), false;
            // The spelling decides the type, not the value: 3 is an integer, 3.0 and 3e0 are
            // reals.
            const bool real = line.substr(p, n).find_first_of(".eE") != std::string::npos;
            v = real ? Value::Real(d) : Value::Int(static_cast<int32_t>(d));
            p += n;
        }
        if (column >= kept.size()) return error = "too many values: " + line, false;
        // row.size() is the index in t.columns of the next kept column. With kept {true, false,
        // true}, the third value has column 2 but goes to t.columns[1].
        if (kept[column]) {
            // a real column holds reals also where the dump wrote an integer
            if (!v.null && t.columns[row.size()].kind == "double") v = Value::Real(v.num);
            row.push_back(v);
        }
        column++;
        if (p < line.size() && line[p] == ',') p++;
    }
    if (row.size() != t.columns.size()) return error = "too few values: " + line, false;
    return true;
}

}  // namespace

// One pass over the lines, in which a table's CREATE line must precede its INSERT lines; lines of
// other kinds are skipped. tables and kept share their indexes, and byName leads from the dump's
// table name to that index. The first line not understood discards the tables read so far.
std::vector<Table> ReadDump(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) return error = "cannot read " + path, std::vector<Table>{};
    std::vector<Table> tables;
    std::vector<std::vector<bool>> kept;
    std::map<std::string, size_t> byName;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("CREATE TABLE", 0) == 0) {
            size_t a = line.find('"'), b = line.find('"', a + 1);
            Table t;
            // Taken before the push, the size is this table's own index: the third one becomes
            // ttdfc001.
            t.name = std::string("ttdf") + char('a' + tables.size()) + "001";
            kept.emplace_back();
            if (!ParseCreate(line, t, kept.back(), error)) return {};
            byName[line.substr(a + 1, b - a - 1)] = tables.size();
            tables.push_back(t);
        } else if (line.rfind("INSERT INTO ", 0) == 0) {
            // "INSERT INTO " has 12 characters, and the name ends at the next space. It must equal
            // the text between the quotes of the CREATE line.
            std::string name = line.substr(12, line.find(' ', 12) - 12);
            auto it = byName.find(name);
            if (it == byName.end()) return error = "no table " + name, std::vector<Table>{};
            std::vector<Value> row;
            if (!ParseValues(line, tables[it->second], kept[it->second], row, error)) return {};
            tables[it->second].rows.push_back(row);
        }
    }
    return tables;
}

}  // namespace zd
