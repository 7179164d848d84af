// The key collations of the driver's text columns and the functions that
// its generated text calls (zregexp, the exact like), registered on every
// connection of the driver, and by the sqlite3 shell's extension
// (drivers/sqlite_shell) on the shell's connection.
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/expr/regex.h"
#include "platform/vmc/vmc_init.h"

namespace {

// A text value padded with blanks to n bytes: the value itself when it
// already has them, else a copy (short ones on the stack: SQLite compares
// often, an index search a dozen times per row).
struct padded_text {
    char small[256];
    std::vector<char> large;
    const char* at;
    padded_text(const void* v, int len, int n) {
        at = static_cast<const char*>(v);
        if (len >= n) return;
        char* pad = small;
        if (n > int(sizeof small)) {
            large.resize(size_t(n));
            pad = large.data();
        }
        memcpy(pad, v, size_t(len));
        memset(pad + len, ' ', size_t(n - len));
        at = pad;
    }
};

// No byte of the word ends a text (NUL) or begins a multibyte character
// (0x9B).
bool plain_word(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto any_zero = [](uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    return !any_zero(w) && !any_zero(w ^ (ones * 0x9B));
}

// The order of two texts of n plain single-byte characters as unsigned
// bytes (memcmp's): false, leaving *r, when a NUL or a multibyte
// character comes before or with the first difference.
bool plain_order(const unsigned char* a, const unsigned char* b, int n, int* r) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (!plain_word(x) || !plain_word(y)) return false;
        if (x == y) continue;
        if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x), y = __builtin_bswap64(y);
        *r = x < y ? -1 : 1;
        return true;
    }
    for (; i < n; ++i) {
        const unsigned x = a[i], y = b[i];
        if (x == 0 || x == 0x9B || y == 0 || y == 0x9B) return false;
        if (x != y) return *r = x < y ? -1 : 1, true;
    }
    *r = 0;
    return true;
}

// The framework's comparison of two text values padded to n bytes (kept
// out of line: the byte comparison needs none of its room).
[[gnu::noinline]] int padded_compare(int type, int n, int la, const void* a, int lb, const void* b) {
    padded_text x(a, la, n), y(b, lb, n);
    dbs_column c{};
    c.type = static_cast<uint8_t>(type);
    c.size = static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n);
    dbs_column* parts[1] = {&c};
    return _compare_cols(x.at, y.at, parts, 1);
}

// The framework's key comparison of two values of a text column: a text
// column holds fixed-width values, blank-padded, so both are compared as
// padded with blanks to the column's width (a value stored short reads
// back so, and a shorter constant matches it). The word holds the column
// type and, above it, the width; without a width the longer value's.
// Values of the full width in plain single-byte characters are compared
// as bytes where the framework compares them so: classic store mode, a
// string, or a Tstring in an ISO-8859-1 locale.
int key_collation(void* word, int la, const void* a, int lb, const void* b) {
    intptr_t w = reinterpret_cast<intptr_t>(word);
    int n = std::max({int(w >> 8), la, lb});
    if (n == 0) return 0;
    const int type = int(w & 0xff);
    if (la == n && lb == n && n <= INT16_MAX && VMCget_store_mode() != VMC_STORE_UTFT &&
        (type == DBS_T_STRING || VMCiso88591_locale())) {
        int r;
        if (plain_order(static_cast<const unsigned char*>(a), static_cast<const unsigned char*>(b), n, &r)) return r;
    }
    return padded_compare(type, n, la, a, lb, b);
}

const char* const kCollation[2] = {"zkey6", "zkey9"};

// Registers a width's collation the first time a statement names it
// (zkey6_<width>, zkey9_<width>).
void collation_needed(void*, sqlite3* db, int, const char* name) {
    for (int t = 0; t < 2; ++t) {
        size_t len = strlen(kCollation[t]);
        if (strncmp(name, kCollation[t], len) != 0 || name[len] != '_') continue;
        char* end = nullptr;
        long width = strtol(name + len + 1, &end, 10);
        if (*end || width <= 0 || width > INT16_MAX) return;
        intptr_t word = width << 8 | (t == 0 ? DBS_T_STRING : DBS_T_TSTRING);
        sqlite3_create_collation(db, name, SQLITE_UTF8, reinterpret_cast<void*>(word), key_collation);
    }
}

// zregexp(value, pattern): 1 when the value matches the regular
// expression, 0 when not, NULL when either is NULL; a bad pattern is an error.
void regexp_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char* value = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const char* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    char program[1024];
    if (!yy_expr_compile_low_level(program, pattern ? pattern : "", program + sizeof program - 1)) {
        sqlite3_result_error(ctx, "invalid regular expression", -1);
        return;
    }
    sqlite3_result_int(ctx, yy_regexec(program, value ? value : ""));
}

// A compiled LIKE pattern kept with a constant pattern argument.
struct like_program {
    int escape;
    std::vector<char> code;
};

// like(pattern, value[, escape]), in place of SQLite's own: the framework's
// LIKE, exact (SQLite's folds ASCII case) and over the framework's bytes.
// NULL when an argument is NULL; an escape of another length than one byte
// and a pattern that does not compile are errors.
void like_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    int escape = 0;
    if (argc == 3) {
        const unsigned char* e = sqlite3_value_text(argv[2]);
        if (!e || sqlite3_value_bytes(argv[2]) != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0];
    }
    const char* value = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!value) value = "";
    auto* kept = static_cast<like_program*>(sqlite3_get_auxdata(ctx, 0));
    if (kept && kept->escape == escape) {
        sqlite3_result_int(ctx, yy_regexec(kept->code.data(), value));
        return;
    }
    const char* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    auto* p = new like_program{escape, std::vector<char>(16384)};
    if (!yy_expr_compile_low_level_ansi_like_pattern(p->code.data(), escape, &p->code.back(), pattern ? pattern : "")) {
        delete p;
        sqlite3_result_error(ctx, "invalid LIKE pattern", -1);
        return;
    }
    sqlite3_result_int(ctx, yy_regexec(p->code.data(), value));
    // kept while the pattern stays the same (SQLite may free it at once)
    sqlite3_set_auxdata(ctx, 0, p, [](void* x) { delete static_cast<like_program*>(x); });
}

}  // namespace

int sqlite_register_collations(sqlite3* db) {
    int a = sqlite3_create_collation(db, kCollation[0], SQLITE_UTF8, reinterpret_cast<void*>(intptr_t(DBS_T_STRING)),
                                     key_collation);
    int b = sqlite3_create_collation(db, kCollation[1], SQLITE_UTF8, reinterpret_cast<void*>(intptr_t(DBS_T_TSTRING)),
                                     key_collation);
    if (a == SQLITE_OK) a = sqlite3_collation_needed(db, nullptr, collation_needed);
    int c = sqlite3_create_function(db, "zregexp", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, regexp_fn,
                                    nullptr, nullptr);
    for (int n : {2, 3})
        if (c == SQLITE_OK)
            c = sqlite3_create_function(db, "like", n, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, like_fn, nullptr,
                                        nullptr);
    // The Bloom filter SQLite builds with an automatic index compares key
    // bytes, not the collation: a blank-padded text and a shorter equal one
    // would miss each other.
    if (c == SQLITE_OK) c = sqlite3_exec(db, "PRAGMA automatic_index = OFF", nullptr, nullptr, nullptr);
    return a == SQLITE_OK && b == SQLITE_OK && c == SQLITE_OK ? 0 : -1;
}

std::string sq_collation(int type, int width) {
    if (type != DBS_T_STRING && type != DBS_T_TSTRING) return "";
    return std::string(kCollation[type == DBS_T_STRING ? 0 : 1]) + "_" + std::to_string(width);
}

