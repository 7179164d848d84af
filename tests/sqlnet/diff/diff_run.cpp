// The server of the differential test and the comparison of answers.
#include "diff_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <ctime>

#include <unistd.h>

#include "dbsclient/dbsquery.h"
#include "dbsclient/dbssql.h"
#include "dbsclient/dd_builder.h"
#include "dbsclient/query_rows.h"
#include "drivers/sqlite/sqlite_driver.h"

namespace zd {

namespace {

namespace p = zt::sqlp;

// Puts cases to a dbs_server child process and to SQLite on the same database file, and judges
// whether the answers agree. The constructor starts the server, which creates the tables, then
// opens the reference connection, registers functions with the layer's rules and loads the rows.
// Tree and Query send a case over one of the two roads, Reference runs SQL, and all three give an
// Answer of canonical text rows for Compare. They share the connection state: when the server ends
// during a case, Start(false) replaces it and keeps the tables.
enum { T_CRTBL = 4, D_COMMIT = 1, TOKEN_DIAG = 29, TOKEN_ROWS = 200, TOKEN_END = 201, TOKEN_DESTROY = 20 };

// The reference connection's functions say the layer's rules where they
// are not SQLite's. An error is "SQLSTATE native-code text".
void Fail(sqlite3_context* ctx, const char* what) { sqlite3_result_error(ctx, what, -1); }

// Callers ask this before they check their operands, so NULL wins over an error: zsubstr(NULL, 1,
// -1) is NULL despite the negative length.
bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; i++)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

// The text is fetched before the byte count, because fetching may convert the value and change its
// length. Taking the length from SQLite keeps NUL bytes inside a text; a NULL becomes the empty
// string.
std::string Text(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return std::string(reinterpret_cast<const char*>(p ? p : reinterpret_cast<const unsigned char*>("")),
                       static_cast<size_t>(sqlite3_value_bytes(v)));
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since s may be gone once the function returns.
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// zi32(x): INTEGER is 32 bits and wraps; a real passes.
void Wrap32(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The cast through uint32_t keeps the low 32 bits: 2147483648 becomes -2147483648.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        sqlite3_result_int64(ctx, static_cast<int32_t>(static_cast<uint32_t>(sqlite3_value_int64(argv[0]))));
    else sqlite3_result_value(ctx, argv[0]);
}

// zsubstr(s, start[, length]): SUBSTRING counts bytes from 1; the part of
// the range before 1 is cut away (SQLite counts a start below 1 from the
// end); a negative length is an error; NULL operands first.
void Substr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string src = Text(argv[0]);
    const int64_t L = static_cast<int64_t>(src.size()), st = static_cast<int32_t>(sqlite3_value_int64(argv[1]));
    // e is the first position after the range, counted from 1; without a length the range runs to
    // the end of the text.
    int64_t e = L + 1;
    if (argc > 2) {
        const int64_t n = static_cast<int32_t>(sqlite3_value_int64(argv[2]));
        if (n < 0) return Fail(ctx, "22011 309 SQL: Substring error");
        e = st + n;
    }
    // Also ensures that b is not below a in the next step, where a negative difference would turn
    // into a huge length.
    if (st > L || e < 1) return ResultText(ctx, "");
    // Start -1 with length 4 covers positions -1 to 2: e is 3, a is 1, b is 3, and 'hello' gives
    // 'he'.
    const int64_t a = std::max<int64_t>(st, 1), b = std::min<int64_t>(e, L + 1);
    ResultText(ctx, src.substr(static_cast<size_t>(a - 1), static_cast<size_t>(b - a)));
}

// ztrim(spec, s[, c]): TRIM takes exactly one character (a blank without
// one; SQLite takes a set); 0 leading, 1 trailing, 2 both.
void Trim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const int spec = sqlite3_value_int(argv[0]);
    std::string src = Text(argv[1]), c = argc > 2 ? Text(argv[2]) : " ";
    // The size is in bytes, so an empty text or a multibyte character is an error too.
    if (c.size() != 1) return Fail(ctx, "22027 317 SQL: Trim error");
    size_t a = 0, b = src.size();
    if (spec != 1)
        while (a < b && src[a] == c[0]) a++;
    // b stops at a, so a text made up of the trimmed character alone ends empty instead of giving
    // a negative length.
    if (spec != 0)
        while (b > a && src[b - 1] == c[0]) b--;
    ResultText(ctx, src.substr(a, b - a));
}

// zcastint(s): CAST AS INTEGER takes digits with blanks around them only.
void CastInt(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string s = Text(argv[0]);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    long v = strtol(s.c_str(), &end, 10);
    // end still at the start means that no digit was found, as in a blank text. strtol itself
    // skips blanks in front and takes a sign.
    bool ok = end != s.c_str() && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
    // What follows the digits must be blanks up to the end: '42 ' passes, '4 2' and '4.5' do not.
    for (const char* p = end; ok && *p; p++) ok = *p == ' ';
    if (!ok) return Fail(ctx, "42I91 318 cast() as integer: Invalid string or value out of range");
    sqlite3_result_int64(ctx, v);
}

// zcaststr(i, length, fixed): CAST AS CHAR pads to its length, a length
// shorter than the digits is an error; length 0 is none.
void CastStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string s = std::to_string(static_cast<int32_t>(sqlite3_value_int64(argv[0])));
    const size_t n = static_cast<size_t>(sqlite3_value_int(argv[1]));
    // The sign counts as a character: -12 needs 3 and fails with length 2.
    if (n && n < s.size()) return Fail(ctx, "42I91 318 cast(): target string too short");
    if (sqlite3_value_int(argv[2]) && s.size() < n) s.resize(n, ' ');
    ResultText(ctx, s);
}

// Day numbers (1 = 1 January 1) and seconds since 1970.
constexpr int64_t kEpochDay = 719163;
// Turns days since 1970-01-01 into a Gregorian date. Years are counted from 1 March, so the leap
// day comes last and needs no case of its own. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and
// mp 10, which is 1 January 1970.
void Civil(int64_t days, int& y, int& m, int& d) {
    days += 719468;
    // An era is 400 years, or 146097 days. The correction rounds down for days before the origin,
    // so doe stays within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0. Its values 10 and 11 are January and February, which
    // belong to the next calendar year, hence the 1 added to y.
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// zdatets(d): a date cast to a timestamp lies in 1970-01-01 .. 2038-01-19.
void DateToTs(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    // Day 719163 gives 0. The last day let through lies 24855 days later, at 2147472000 seconds;
    // one more day exceeds INT32_MAX.
    const int64_t s = (sqlite3_value_int64(argv[0]) - kEpochDay) * 86400;
    if (s < 0 || s > INT32_MAX) return Fail(ctx, "42I91 318 cast(): Date is out of range in cast as timestamp");
    sqlite3_result_int64(ctx, s);
}

// ztsdate(s): a timestamp before 1970 has no date.
void TsToDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const int64_t s = static_cast<int32_t>(sqlite3_value_int64(argv[0]));
    if (s < 0) return Fail(ctx, "42I91 318 cast(): Timestamp is out of range in cast as date");
    // s is not negative here, so the division rounds down: 86399 is still day 719163, 86400 is the
    // next.
    sqlite3_result_int64(ctx, s / 86400 + kEpochDay);
}

// zextract(field, timestamp, v): the fields of a date (no time) or of a
// timestamp (UTC; none before 1970).
void Extract(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[2]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const int field = sqlite3_value_int(argv[0]);
    int64_t days = 0, secs = 0;
    if (sqlite3_value_int(argv[1])) {
        const int64_t s = static_cast<int32_t>(sqlite3_value_int64(argv[2]));
        if (s < 0) return Fail(ctx, "42I91 318 extract(): Timestamp is out of range");
        days = s / 86400;
        secs = s % 86400;
    } else {
        // secs stays 0, so the hour, minute and second of a date read as 0.
        days = sqlite3_value_int64(argv[2]) - kEpochDay;
    }
    int y, m, d;
    Civil(days, y, m, d);
    // The field indexes this array unchecked and must lie in 0 to 5. A timestamp of 90061 gives 2
    // January 1970 and 1 for each of hour, minute and second.
    const int64_t v[] = {y, m, d, secs / 3600, secs / 60 % 60, secs % 60};
    sqlite3_result_int64(ctx, v[field]);
}

// zpad(s, width): blanks appended up to the width.
void Pad(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string s = Text(argv[0]);
    const size_t w = static_cast<size_t>(std::max(0, sqlite3_value_int(argv[1])));
    if (s.size() < w) s.resize(w, ' ');
    ResultText(ctx, s);
}

// zindex(k, e1, ...): element k of an array (from 1); outside it an error.
void Index(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const int64_t k = static_cast<int32_t>(sqlite3_value_int64(argv[0]));
    // argv[0] is the index itself, so element k stands at argv[k]. With two elements argc is 3,
    // and index 3 fails.
    if (k < 1 || k >= argc) return Fail(ctx, "QP999 308 SQL: Index outside dimensions of array");
    sqlite3_result_value(ctx, argv[k]);
}

// zconverttz(ts, from, to): zone names of at most 50 bytes; the generator
// converts from the default zone to itself, which keeps the reading.
void ConvertTz(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    if (sqlite3_value_bytes(argv[1]) > 50 || sqlite3_value_bytes(argv[2]) > 50)
        return Fail(ctx, "42I91 318 convert_tz(): Timezone name too long");
    sqlite3_result_int64(ctx, static_cast<int32_t>(sqlite3_value_int64(argv[0])));
}

// zscalar(x): the value of a scalar subquery; a second row is an error.
struct Scalar {
    // Starts at 0, because SQLite hands out the aggregate's memory zeroed.
    int rows;
    // The aggregate's own copy of the first row's value, freed in ScalarFinal.
    sqlite3_value* value;
};
void ScalarStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* s = static_cast<Scalar*>(sqlite3_aggregate_context(ctx, sizeof(Scalar)));
    if (!s) return sqlite3_result_error_nomem(ctx);
    // Rows are counted, not values, so two equal rows are an error as well.
    if (++s->rows == 2) return Fail(ctx, "21000 310 SQL: Cardinality violation");
    // The argument is valid during this call only, so it is duplicated.
    if (s->rows == 1) s->value = sqlite3_value_dup(argv[0]);
}
void ScalarFinal(sqlite3_context* ctx) {
    // Size 0 asks for the memory without allocating it: if no row came the pointer is null and the
    // result is NULL. SQLite calls this after a failed step too, so the copy is freed in that case
    // as well.
    auto* s = static_cast<Scalar*>(sqlite3_aggregate_context(ctx, 0));
    if (s && s->value) {
        sqlite3_result_value(ctx, s->value);
        sqlite3_value_free(s->value);
    } else {
        sqlite3_result_null(ctx);
    }
}

// zlike(v, pattern, escape): the ANSI LIKE with the layer's checks: an
// escape that is not one byte, a pattern that misuses its escape, for a
// value that is not NULL.
bool LikeMatch(const std::string& v, size_t i, const std::string& p, size_t j, char esc) {
    // Matches v from i on against p from j on. Like has checked the pattern before, so an escape
    // is followed by a character and ++j stays inside the pattern.
    while (j < p.size()) {
        char c = p[j];
        if (c == '%') {
            // Tries every length for the %, from nothing to the whole rest, and lets the recursion
            // match what follows: 'a%c' fits 'abc' once the % has taken 'b'.
            for (size_t k = i; k <= v.size(); k++)
                if (LikeMatch(v, k, p, j + 1, esc)) return true;
            return false;
        }
        // The character after an escape is compared literally. An underscore takes on the value's
        // own character and so matches it; at the end of the value the next test fails.
        if (c == esc) c = p[++j];
        else if (c == '_') c = i < v.size() ? v[i] : '\0';
        if (i >= v.size() || v[i] != c) return false;
        i++;
        j++;
    }
    // The pattern is used up, so characters left over in the value mean no match.
    return i == v.size();
}
void Like(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string esc = sqlite3_value_type(argv[2]) == SQLITE_NULL ? std::string() : Text(argv[2]);
    // The order of the checks decides the result: a NULL value gives NULL whatever the rest, while
    // a bad or NULL escape is an error even with a NULL pattern.
    if (esc.size() != 1) return Fail(ctx, "22019 319 SQL: Invalid escape character");
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string p = Text(argv[1]);
    // The whole pattern is checked before matching, so a wrong escape is reported even if the
    // value differs at its first character.
    for (size_t j = 0; j < p.size(); j++)
        if (p[j] == esc[0]) {
            if (j + 1 >= p.size() || (p[j + 1] != esc[0] && p[j + 1] != '%' && p[j + 1] != '_'))
                return Fail(ctx, "22025 325 SQL: Invalid escape sequence");
            // Steps over the escaped character; otherwise the second half of a doubled escape
            // would be read as a new one.
            j++;
        }
    sqlite3_result_int(ctx, LikeMatch(Text(argv[0]), 0, p, 0, esc[0]) ? 1 : 0);
}

// zdiv(a, b): a / b as a real, NULL when either is NULL (a first), an
// error for a zero divisor: the layer's division.
void Divide(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Tested before the divisor, so zdiv(NULL, 0) is NULL and not an error.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    double b = sqlite3_value_double(argv[1]);
    if (b == 0.0) {
        return Fail(ctx, "22012 306 SQL: Division by zero");
    }
    sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) / b);
}

// zmod(a, b): the remainder of integers (the sign of a), NULL and zero as zdiv.
void Remainder(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_int64 b = sqlite3_value_int64(argv[1]);
    if (b == 0) return Fail(ctx, "22012 306 SQL: Division by zero");
    // -7 and 3 give -1; 7 and -3 give 1.
    sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]) % b);
}


// Not deterministic to SQLite: it would evaluate a constant call once
// before reading any row, where the layer evaluates it per row (none for
// an empty table).
bool Functions(sqlite3* db) {
    // A name with two argument counts needs an entry for each. The -1 of zindex accepts any count,
    // since arrays differ in length.
    struct {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    } const fns[] = {{"zi32", 1, Wrap32},     {"zsubstr", 2, Substr},   {"zsubstr", 3, Substr},
                     {"ztrim", 2, Trim},      {"ztrim", 3, Trim},       {"zcastint", 1, CastInt},
                     {"zcaststr", 3, CastStr}, {"zdatets", 1, DateToTs}, {"ztsdate", 1, TsToDate},
                     {"zextract", 3, Extract}, {"zlike", 3, Like},     {"zindex", -1, Index},
                     {"zconverttz", 3, ConvertTz}, {"zpad", 2, Pad}};
    for (const auto& f : fns)
        if (sqlite3_create_function(db, f.name, f.args, SQLITE_UTF8, nullptr, f.fn, nullptr, nullptr) != SQLITE_OK)
            return false;
    return sqlite3_create_function(db, "zscalar", 1, SQLITE_UTF8, nullptr, nullptr, ScalarStep, ScalarFinal) == SQLITE_OK;
}

std::string RTrim(std::string s) {
    // The explicit length 2 brings the NUL into the set; without it the literal would end after
    // the blank. A text of nothing but these becomes empty.
    size_t end = s.find_last_not_of(std::string(" \0", 2));
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

// Both sides' numbers pass through here, so the integer 3 and the real 3.0 both read 3.000000, and
// reals agree when they round alike at six decimals.
std::string Number(double d) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.6f", d);
    std::string s = buf;
    // A tiny negative such as -0.0000001 prints with a minus sign and would differ from a plain
    // zero.
    if (s == "-0.000000") s = "0.000000";
    return s;
}

// A value as the wire or the query image gave it, canonical by its type.
std::string Canonical(const std::string& v, const ColType& t) {
    if (v == "NULL") return v;
    if (t.type == S) return RTrim(v);
    char* end = nullptr;
    double d = strtod(v.c_str(), &end);
    // The question mark makes text that is not a number show up as a difference instead of passing
    // as 0.
    if (end == v.c_str() || *end) return "?" + v;
    return Number(d);
}

// The dictionary text that Start sends for a table. Load fills the same columns under a t_ prefix,
// the two Refcnt ones included, so both must change together.
std::string Dd(const Table& t) {
    std::string s = "table " + t.name + "\ncolumn Refcntd long\ncolumn Refcntu long\n";
    for (const Column& c : t.columns)
        s += "column " + c.name + " " + c.kind + (c.kind == "string" ? " " + std::to_string(c.width) : "") + "\n";
    return s + "index 1 unique nr\n";
}

zt::SqlTokens ParamValue(const Param& p) {
    // A parameter with elements is sent as an array, and its single value is ignored.
    if (!p.elements.empty()) {
        std::vector<zt::SqlTokens> elements;
        for (const Value& v : p.elements) elements.push_back(v.null ? zt::sqlv::Null() : zt::sqlv::Int(static_cast<int32_t>(v.num)));
        return zt::sqlv::Array(elements);
    }
    if (p.value.null) return zt::sqlv::Null();
    if (p.type.type == I) return zt::sqlv::Int(static_cast<int32_t>(p.value.num));
    if (p.type.type == D) return zt::sqlv::Real(p.value.num);
    return zt::sqlv::Str(p.value.text);
}

// Negative when a sorts before b. nullsLow puts NULL before the values, otherwise it comes after
// them. Numbers are parsed back, because as text 10.000000 would stand before 9.000000.
int CompareValues(const std::string& a, const std::string& b, bool text, bool nullsLow) {
    bool an = a == "NULL", bn = b == "NULL";
    if (an || bn) {
        if (an && bn) return 0;
        return (an ? -1 : 1) * (nullsLow ? 1 : -1);
    }
    if (text) return a < b ? -1 : a > b ? 1 : 0;
    double x = atof(a.c_str()), y = atof(b.c_str());
    return x < y ? -1 : x > y ? 1 : 0;
}

bool Ordered(const std::vector<std::vector<std::string>>& rows, const std::vector<std::pair<int, bool>>& keys,
             const std::vector<ColType>& types, bool nullsLow) {
    // Comparing neighbours is enough to prove the whole order. The first key that differs decides,
    // and a tie goes on to the next key.
    for (size_t i = 1; i < rows.size(); i++) {
        for (const auto& k : keys) {
            size_t c = static_cast<size_t>(k.first);
            int r = CompareValues(rows[i - 1][c], rows[i][c], types[c].type == S, nullsLow);
            // This turns the place of NULL as well: with nullsLow, a descending key has its NULLs
            // last.
            if (k.second) r = -r;
            if (r < 0) break;
            if (r > 0) return false;
            // reals equal to six decimals may differ beyond: the later keys say nothing
            if (types[c].type == D && rows[i][c] != "NULL") break;
        }
    }
    return true;
}

}  // namespace

Server::Server(const std::vector<Table>& tables) : tables_(tables) {
    // The server has to run first, because it creates the tables that Load fills over the second
    // connection.
    if (!Start(true)) return;
    if (sqlite3_open(root_.file("db/grp1.sqlite").c_str(), &db_) != SQLITE_OK || sqlite_register_collations(db_) != 0 ||
        sqlite3_create_function(db_, "zdiv", 2, SQLITE_UTF8, nullptr, Divide, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function(db_, "zmod", 2, SQLITE_UTF8, nullptr, Remainder, nullptr, nullptr) != SQLITE_OK ||
        !Functions(db_) ||
        sqlite3_exec(db_, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failure_ = "the reference connection: " + std::string(db_ ? sqlite3_errmsg(db_) : "no file");
        return;
    }
    Load(tables);
    ok_ = failure_.empty();
}

Server::~Server() {
    if (db_) sqlite3_close(db_);
    if (client_.ok()) {
        client_.detach();
        client_.finish();
    }
}

// Called with create for the first server and without it after a crash, when the tables already
// stand in the database file. A failure leaves its reason in failure_.
bool Server::Start(bool create) {
    if (client_.ok()) client_.finish();
    std::vector<std::string> more;
    // ZELK_DIFF_TRACE=1: the driver logs its statements (Server::Log)
    if (getenv("ZELK_DIFF_TRACE")) more = {"DBSLOG=0400", "DBSLOG_NAME=" + root_.file("dbs.log"), "ZELK_SQL_TRACE=" + std::string(getenv("ZELK_DIFF_TRACE"))};
    client_ = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server", root_.env(more));
    // The comma operator sets the failure text and then returns false.
    if (!client_.ok()) return failure_ = "the server did not start", false;
    client_.init(zt::InitArgs{});
    client_.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
    session_ = client_.open_session("diff").id;
    if (session_ <= 0) return failure_ = "no session: " + Log(), false;
    for (const Table& t : tables_) {
        // The request carries the session, and each start opens a new one, so the dictionaries are
        // sent again, each before its table is created.
        if (client_.errno_only(zt::dbsclient::dd_encode_request8(Dd(t), session_)) != 0)
            return failure_ = "dictionary of " + t.name + ": " + Log(), false;
        if (create && client_.table(session_, t.name, 0, T_CRTBL).err != 0)
            return failure_ = "create " + t.name + ": " + Log(), false;
    }
    return true;
}

// Reads the process clock, or the tick counts in /proc if that fails. A result of 0 can also mean
// that neither could be read.
double Server::CpuSeconds() const {
    // the process's CPU clock, to the nanosecond
    clockid_t clock;
    timespec t;
    if (clock_getcpuclockid(client_.pid(), &clock) == 0 && clock_gettime(clock, &t) == 0)
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(client_.pid()));
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    char buffer[1024];
    size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    buffer[n] = 0;
    // the fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th
    const char* p = strrchr(buffer, ')');
    unsigned long long user = 0, system = 0;
    // p is the last parenthesis, as the command's name may contain some itself; p + 2 skips it and
    // the blank. Skipped fields are not counted in the result, so 2 means that both times were
    // read.
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) return 0;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string Server::Log() {
    std::string log = root_.log("dbs_server");
    if (getenv("ZELK_DIFF_TRACE")) log += zt::Installation::read(root_.file("dbs.log"));
    return log;
}

// Replaces the rows of the tables in one transaction, so the server does not see them half loaded.
// An error is reported through failure_.
void Server::Load(const std::vector<Table>& tables) {
    std::string sql = "BEGIN;";
    for (const Table& t : tables) {
        sql += "DELETE FROM " + t.sqlName() + ";";
        for (const std::vector<Value>& row : t.rows) {
            std::string cols = "t_Refcntd, t_Refcntu", vals = "0, 0";
            for (size_t i = 0; i < t.columns.size(); i++) {
                cols += ", t_" + t.columns[i].name;
                Value v = row[i];
                // Fixed-width columns hold blanks up to their width; resize pads a short text and
                // cuts a longer one.
                if (v.isText) v.text.resize(static_cast<size_t>(t.columns[i].width), ' ');
                vals += ", " + SqlLiteral(v);
            }
            sql += "INSERT INTO " + t.sqlName() + " (" + cols + ") VALUES (" + vals + ");";
        }
    }
    sql += "COMMIT;";
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) failure_ = "load: " + std::string(error);
    sqlite3_free(error);
    // Start reads tables_ for the dictionaries when it replaces a server.
    tables_ = tables;
    // the session's next read sees the new rows
    if (client_.ok()) client_.transaction(session_, D_COMMIT);
}

Answer Server::Reference(const std::string& sql, const std::vector<ColType>& types) {
    Answer a;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    // A failed prepare skips the loop and ends in the error branch below. After a good one,
    // anything but SQLITE_DONE is an error.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(st)) != SQLITE_ROW) break;
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); i++) {
            int type = sqlite3_column_type(st, i);
            if (type == SQLITE_NULL) row.push_back("NULL");
            else if (i < static_cast<int>(types.size()) && types[static_cast<size_t>(i)].type == S)
                row.push_back(RTrim(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) row.push_back(Number(sqlite3_column_double(st, i)));
            else row.push_back("?" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
        }
        a.rows.push_back(row);
    }
    if (rc != SQLITE_DONE) {
        a.error = true;
        a.text = sqlite3_errmsg(db_);
        // the functions' errors: "SQLSTATE native-code text"
        int code = 0;
        char state[6] = {};
        // '22012 306 SQL: Division by zero' splits into state 22012 and code 306. A message of
        // SQLite's own, such as a syntax error, does not fit and is marked 'reference', which
        // Compare reports as a failure of the SQL itself.
        if (sscanf(a.text.c_str(), "%5[0-9A-Z] %d", state, &code) == 2 && strlen(state) == 5) {
            a.sqlstate = state;
            a.code = code;
        } else {
            a.sqlstate = "reference";
        }
        // Rows read before the error are dropped, as Tree and Query do with theirs.
        a.rows.clear();
    }
    sqlite3_finalize(st);
    return a;
}

Answer Server::Tree(const Case& c) {
    Answer a;
    // A new number for each case keeps it apart from the statements of earlier ones.
    int32_t id = nextStmt_++;
    std::string kinds(c.tree.cols.size(), '?');
    // the parameters the tree refers to (a shrunk tree may have lost some)
    std::vector<bool> used(c.params.size());
    std::vector<const Node*> nodes = {&c.tree};
    std::vector<const Expr*> exprs;
    std::vector<const Cond*> conds;
    // The three lists feed one another: nodes bring conditions and expressions, and these may
    // bring the nodes of subqueries. The loop ends when all are used up. Indexes are used because
    // the lists grow, and may move, while being read.
    for (size_t n = 0, e = 0, k = 0; n < nodes.size() || e < exprs.size() || k < conds.size();) {
        for (; n < nodes.size(); n++) {
            for (const Node& kid : nodes[n]->kids) nodes.push_back(&kid);
            // A Node has a cond whatever its kind, so it is followed just where it is in use;
            // otherwise an unused one could mark parameters that the tree does not contain.
            if (nodes[n]->kind == Node::FILTER || nodes[n]->kind == Node::CLOJ ||
                (nodes[n]->kind == Node::JOIN && nodes[n]->hasCond))
                conds.push_back(&nodes[n]->cond);
            for (const Expr& x : nodes[n]->exprs) exprs.push_back(&x);
            for (const GroupSpec& g : nodes[n]->groupSpecs) exprs.push_back(&g.arg);
        }
        for (; k < conds.size(); k++) {
            for (const Cond& kid : conds[k]->kids) conds.push_back(&kid);
            for (const std::vector<Expr>* v : {&conds[k]->left, &conds[k]->right, &conds[k]->high})
                for (const Expr& x : *v) exprs.push_back(&x);
            for (const Node& sub : conds[k]->sub) nodes.push_back(&sub);
        }
        for (; e < exprs.size(); e++) {
            // col is the index into params, while the bind below carries the parameter's id.
            if (exprs[e]->kind == Expr::PARAM) used[static_cast<size_t>(exprs[e]->col)] = true;
            for (const Expr& x : exprs[e]->args) exprs.push_back(&x);
            for (const Cond& x : exprs[e]->conds) conds.push_back(&x);
            for (const Node& sub : exprs[e]->sub) nodes.push_back(&sub);
        }
    }
    std::vector<std::pair<int32_t, zt::SqlTokens>> binds;
    for (size_t i = 0; i < c.params.size(); i++)
        if (used[i]) binds.push_back({c.params[i].id, ParamValue(c.params[i])});
    zt::SqlTokens tree;
    tree.bytes = TreeBytes(c.tree, c.tables, c.params);
    std::vector<zt::SqlTokens> packets = {p::Prepare(id, tree), p::Attach(id, session_)};
    if (!binds.empty()) packets.push_back(p::BindParams(id, binds));
    packets.push_back(p::Exec(id));
    packets.push_back(p::Fetch(id, c.fetch));
    // fetches of c.fetch rows until the end, a diagnostic or too many
    bool end = false;
    // The limit on rounds keeps a server that does not report an end from holding the test
    // forever.
    for (int round = 0; !end && !a.error && round < 20000; round++) {
        zt::SqlTokens request;
        for (const zt::SqlTokens& x : packets) request.add(x);
        std::string reply = client_.sql_packet(request.bytes);
        if (client_.eof() || !client_.ok()) {
            a.crashed = true;
            // The new server is for the next case; this answer reports just the crash.
            Start(false);
            return a;
        }
        try {
            for (const zt::SqlReply& x : zt::DecodeSqlReplies(reply)) {
                if (x.token == TOKEN_DIAG) {
                    a.diagnostics++;
                    // The first diagnostic gives the state and code. Later ones are only counted,
                    // so that Compare can insist on exactly one.
                    if (!a.error) {
                        a.error = true;
                        a.sqlstate = x.sqlstate;
                        a.code = x.code;
                        a.text = std::to_string(x.code) + " " + x.text;
                    }
                }
                if (x.token == TOKEN_ROWS)
                    for (const std::vector<std::string>& row : zt::DecodeSqlRows(x.rows, x.count, kinds)) {
                        std::vector<std::string> out;
                        for (size_t i = 0; i < row.size(); i++) out.push_back(Canonical(row[i], c.tree.cols[i]));
                        a.rows.push_back(out);
                    }
                // The rest of the reply is still read after the end token, so a diagnostic behind
                // it is not lost.
                end = end || x.token == TOKEN_END;
            }
        } catch (const std::exception& e) {
            // A reply that cannot be decoded becomes an error of this answer and does not stop the
            // test.
            a.error = true;
            a.sqlstate = "framing";
            a.text = e.what();
        }
        // Later rounds send a bare fetch, which goes on with the statement already executed.
        packets = {p::Fetch(id, c.fetch)};
    }
    if (!end && !a.error) {
        a.error = true;
        a.sqlstate = "no end";
        a.text = "the rows did not end";
    }
    // Sent after an error too, so that statements do not pile up in the server. If the server ends
    // on this request, the case counts as crashed.
    zt::SqlTokens destroy;
    destroy.add(p::Stmt(id, TOKEN_DESTROY));
    client_.sql_packet(destroy.bytes);
    if (client_.eof() || !client_.ok()) {
        a.crashed = true;
        Start(false);
        return a;
    }
    if (a.error) a.rows.clear();
    return a;
}

Answer Server::Query(const Case& c) {
    Answer a;
    std::vector<std::pair<int, int>> types = QueryOutTypes(c.query, c.tables);
    std::vector<zt::OutCol> out;
    std::vector<ColType> model;
    for (const auto& t : types) {
        out.push_back(zt::OutCol{0, 0, "", t.first, t.second, 1});
        // Longs and shorts, codes 3 and 2, both compare as integers.
        model.push_back(ColType{t.first == 6 ? S : t.first == 5 ? D : I, t.second});
    }
    zt::QueryReply r = client_.query(0, session_, QueryBytes(c.query, c.tables), true);
    // The first reply may already hold rows, as the statement carried a fetch. An answer that
    // needs more than a hundred further fetches is given up as an error.
    for (int i = 0; !client_.eof(); i++) {
        if (r.token == zt::QR_ERROR || r.token == zt::QR_DD_MISSING || r.token < 0 || i > 100) {
            a.error = true;
            a.sqlstate = std::to_string(r.token) + "/" + std::to_string(r.err);
            a.text = r.text;
            break;
        }
        // A control character separates the columns, so blanks or punctuation inside a text do not
        // split it.
        for (const std::string& line : zt::query_rows(r, out, "\x01")) {
            std::vector<std::string> row;
            size_t start = 0;
            for (size_t k = 0; k < out.size(); k++) {
                size_t sep = line.find('\x01', start);
                std::string v = line.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
                row.push_back(Canonical(v, model[k]));
                start = sep == std::string::npos ? line.size() : sep + 1;
            }
            a.rows.push_back(row);
        }
        // Tested after the rows are taken, so rows that come with the end are kept.
        if (r.token == zt::QR_FETCH_END) break;
        r = client_.query(r.handle, session_, zt::QueryTokens().fetch().end_msg().bytes, true);
    }
    if (client_.eof() || !client_.ok()) {
        a.crashed = true;
        Start(false);
        return a;
    }
    if (r.handle) client_.query(0, session_, zt::QueryTokens().close({r.handle}).end_msg().bytes, false);
    if (a.error) a.rows.clear();
    return a;
}

std::string AnswerText(const Answer& a) {
    if (a.crashed) return "(the server ended)\n";
    if (a.error) return "(error " + a.sqlstate + ": " + a.text + ")\n";
    std::string s;
    for (const std::vector<std::string>& row : a.rows) {
        for (size_t i = 0; i < row.size(); i++) s += (i ? " | " : "  ") + row[i];
        s += "\n";
    }
    return s.empty() ? "(no rows)\n" : s;
}

// Returns the empty string for agreement, otherwise the reason. Crashes and errors are settled
// before any rows are compared, since those answers hold none worth comparing.
std::string Compare(const Answer& want, const Answer& got, const std::vector<std::pair<int, bool>>& ordered,
                    const std::vector<ColType>& types) {
    if (got.crashed) return "the server ended";
    if (want.error && want.sqlstate == "reference") return "the reference SQL failed: " + want.text;
    if (want.error) {
        // one diagnostic record of the error's SQLSTATE and native code
        if (!got.error) return "SQLite's answer is the error " + want.sqlstate;
        if (got.sqlstate != want.sqlstate || got.code != want.code) return "another error than " + want.sqlstate;
        return got.diagnostics == 1 ? "" : "more than one diagnostic record";
    }
    if (got.error) return "a diagnostic where SQLite answers";
    std::vector<std::vector<std::string>> a = want.rows, b = got.rows;
    // Both copies are sorted, so the sequence does not matter here but duplicates do: two equal
    // rows against one are a difference.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return "other rows";
    // Checks the server's rows as they came, not the sorted copy. NULLs may sort low or high, but
    // the same way throughout the answer.
    if (!ordered.empty() && !Ordered(got.rows, ordered, types, true) && !Ordered(got.rows, ordered, types, false))
        return "rows out of order";
    return "";
}

}  // namespace zd
