// The key collations: SQLite's index order over random Vmc keys stored
// short equals the framework's key comparison of the blank-padded values,
// in classic and in UTF-T store mode.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "platform/env/env.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"
#include "platform/vmc/vmc_init_fixture.h"

namespace {

enum { KEY_SIZE = 12, KEYS = 400 };

std::vector<std::string> random_keys(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> len(1, KEY_SIZE), byte(0x20, 0x7e);
    std::vector<std::string> keys;
    for (int i = 0; i < KEYS; ++i) {
        std::string k;
        for (int n = len(gen); n > 0; --n) k += static_cast<char>(byte(gen));
        keys.push_back(k);
    }
    return keys;
}

// Keys of whole Vmc characters over the full range: single bytes 1 to 255
// but 0x9B, and four-byte characters (0x9B and three non-zero bytes). Some
// share a prefix, so the comparison has to look past it. Counts the
// four-byte characters, and those the classic weights cannot weigh.
std::vector<std::string> random_multibyte_keys(unsigned seed, int* multibyte, int* unweighed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> len(1, KEY_SIZE), single(1, 254), tail(1, 255), kind(0, 9);
    std::vector<std::string> keys;
    for (int i = 0; i < KEYS; ++i) {
        std::string k;
        if (i % 5 == 0 && !keys.empty()) {
            // The first half of the last key, cut between characters.
            const std::string& last = keys.back();
            for (size_t at = 0; at < last.size() / 2; at += uint8_t(last[at]) == 0x9B ? 4 : 1)
                k.append(last, at, uint8_t(last[at]) == 0x9B ? 4 : 1);
        }
        for (int n = len(gen); n > 0 && k.size() < KEY_SIZE;) {
            VmcChar c = 0x9B000000u | uint32_t(tail(gen)) << 16 | uint32_t(tail(gen)) << 8 | uint32_t(tail(gen));
            if (kind(gen) < 4 && k.size() + 4 <= KEY_SIZE) {
                k += static_cast<char>(0x9B);
                for (int b = 2; b >= 0; --b) k += static_cast<char>((c >> (8 * b)) & 0xff);
                n -= 4;
                ++*multibyte;
                if (VmcCollWeight(c) == 0) ++*unweighed;
            } else {
                int b = single(gen);
                k += static_cast<char>(b >= 0x9B ? b + 1 : b);
                n -= 1;
            }
        }
        if (k.empty()) k = "a";
        keys.push_back(k);
    }
    return keys;
}

// The keys in the order of an index scan of a column of the given type.
std::vector<std::string> sqlite_order(const std::vector<std::string>& keys, int type) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(sqlite_register_collations(db), 0);
    std::string coll = sq_collation(type, KEY_SIZE);
    EXPECT_EQ(sqlite3_exec(db, ("CREATE TABLE k (v TEXT COLLATE " + coll + "); CREATE INDEX k_v ON k (v)").c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO k VALUES (?1)", -1, &ins, nullptr);
    for (const std::string& k : keys) {
        sqlite3_bind_text(ins, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(ins), SQLITE_DONE);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    std::vector<std::string> out;
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM k INDEXED BY k_v ORDER BY v", -1, &sel, nullptr);
    while (sqlite3_step(sel) == SQLITE_ROW)
        out.emplace_back(static_cast<const char*>(sqlite3_column_blob(sel, 0)), size_t(sqlite3_column_bytes(sel, 0)));
    sqlite3_finalize(sel);
    sqlite3_close(db);
    return out;
}

// The framework's order of the keys as the row values it reads back:
// blank-padded to the column's width.
std::vector<std::string> framework_order(std::vector<std::string> keys, int type) {
    dbs_column c{};
    c.type = static_cast<uint8_t>(type);
    c.size = KEY_SIZE;
    dbs_column* parts[] = {&c};
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        std::string x = a + std::string(KEY_SIZE - a.size(), ' '), y = b + std::string(KEY_SIZE - b.size(), ' ');
        return _compare_cols(x.data(), y.data(), parts, 1) < 0;
    });
    return keys;
}

// Equal keys may come in either order; compare as the framework sees them.
void expect_same_order(const std::vector<std::string>& got, const std::vector<std::string>& want, int type) {
    ASSERT_EQ(got.size(), want.size());
    dbs_column c{};
    c.type = static_cast<uint8_t>(type);
    c.size = KEY_SIZE;
    dbs_column* parts[] = {&c};
    for (size_t i = 0; i < got.size(); ++i) {
        std::string x = got[i] + std::string(KEY_SIZE - got[i].size(), ' ');
        std::string y = want[i] + std::string(KEY_SIZE - want[i].size(), ' ');
        ASSERT_EQ(_compare_cols(x.data(), y.data(), parts, 1), 0) << "position " << i;
    }
}

TEST(SqliteCollation, IndexOrderIsTheFrameworksInBothStoreModes) {
    for (int mode : {VMC_STORE_CLASSIC, VMC_STORE_UTFT}) {
        int before = VMCset_store_mode(mode);
        for (int type : {DBS_T_STRING, DBS_T_TSTRING}) {
            std::vector<std::string> keys = random_keys(unsigned(mode * 31 + type));
            SCOPED_TRACE("mode " + std::to_string(mode) + " type " + std::to_string(type));
            expect_same_order(sqlite_order(keys, type), framework_order(keys, type), type);
        }
        VMCset_store_mode(before);
    }
}

}  // namespace

namespace {

TEST(SqliteCollation, IndexOrderIsTheFrameworksOnMultibyteKeys) {
    for (int mode : {VMC_STORE_CLASSIC, VMC_STORE_UTFT}) {
        int before = VMCset_store_mode(mode);
        for (int type : {DBS_T_STRING, DBS_T_TSTRING}) {
            int multibyte = 0, unweighed = 0;
            std::vector<std::string> keys = random_multibyte_keys(unsigned(mode * 131 + type), &multibyte, &unweighed);
            EXPECT_GT(multibyte, KEYS / 2);
            // The classic Tstring comparison weighs through the native code
            // page; the characters it cannot weigh still have their place.
            if (mode == VMC_STORE_CLASSIC) {
                EXPECT_GT(unweighed, KEYS / 4);
            }
            SCOPED_TRACE("mode " + std::to_string(mode) + " type " + std::to_string(type));
            expect_same_order(sqlite_order(keys, type), framework_order(keys, type), type);
        }
        VMCset_store_mode(before);
    }
}

}  // namespace

namespace {

// A random text for the comparison below: mostly the full width in plain
// single bytes (a prefix shared with the other text, so the difference
// falls anywhere), some with a high byte, a multibyte character, a NUL, or
// shorter than the width.
std::string random_text(std::mt19937& gen, int width, const std::string& other) {
    std::uniform_int_distribution<int> pick(0, 99), ascii(0x20, 0x7e), high(0x80, 0xff);
    std::string t;
    if (!other.empty() && pick(gen) < 60) t = other.substr(0, size_t(std::uniform_int_distribution<int>(0, width)(gen)));
    int len = pick(gen) < 85 ? width : std::uniform_int_distribution<int>(0, width)(gen);
    while (int(t.size()) < len) t += static_cast<char>(ascii(gen));
    t.resize(size_t(len));
    if (len > 0) {
        const size_t at = size_t(std::uniform_int_distribution<int>(0, len - 1)(gen));
        const int kind = pick(gen);
        if (kind < 10) {
            t[at] = static_cast<char>(high(gen));
        } else if (kind < 15) {
            t[at] = 0;
        } else if (kind < 20 && at + 4 <= size_t(len)) {
            t[at] = static_cast<char>(0x9B);
            for (size_t k = 1; k < 4; ++k) t[at + k] = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(gen));
        }
    }
    return t;
}

int sign(int v) { return (v > 0) - (v < 0); }

struct Tally {
    int cases = 0, differ = 0, wrong = 0;
    std::string first;  // the first wrong case
};

// The collation of a column against the framework's comparison of the
// values padded to the width over random pairs, for strings and Tstrings,
// widths around the 8-byte steps of the byte comparison, in the current
// store mode and locale.
void compare_random_pairs(sqlite3* db, std::mt19937& gen, Tally* t) {
    for (int type : {DBS_T_STRING, DBS_T_TSTRING}) {
        for (int width : {1, 7, 8, 9, 16, 30}) {
            sqlite3_stmt* st = nullptr;
            std::string coll = sq_collation(type, width);
            std::string sql = "SELECT (?1 > ?2 COLLATE " + coll + ") - (?1 < ?2 COLLATE " + coll + ")";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                ++t->wrong;
                continue;
            }
            dbs_column c{};
            c.type = static_cast<uint8_t>(type);
            c.size = static_cast<int16_t>(width);
            dbs_column* parts[] = {&c};
            std::string b;
            for (int i = 0; i < 300; ++i) {
                std::string a = random_text(gen, width, b);
                b = random_text(gen, width, a);
                sqlite3_bind_text(st, 1, a.data(), int(a.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 2, b.data(), int(b.size()), SQLITE_TRANSIENT);
                const int got = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 9;
                sqlite3_reset(st);
                std::string x = a + std::string(size_t(width) - a.size(), ' ');
                std::string y = b + std::string(size_t(width) - b.size(), ' ');
                const int want = sign(_compare_cols(x.data(), y.data(), parts, 1));
                ++t->cases;
                t->differ += want != 0;
                if (got != want && t->wrong++ == 0)
                    t->first = "type " + std::to_string(type) + " width " + std::to_string(width) + " case " +
                               std::to_string(i) + ": " + std::to_string(got) + " for " + std::to_string(want);
            }
            sqlite3_finalize(st);
        }
    }
}

sqlite3* collating_db() {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK || sqlite_register_collations(db) != 0) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// In both store modes, with and without the built-in ISO-8859-1 locale.
TEST(SqliteCollation, EveryComparisonIsTheFrameworks) {
    sqlite3* db = collating_db();
    ASSERT_TRUE(db);
    std::mt19937 gen(20261224);
    const bool builtin = VMCbuiltin_current();
    const int before = VMCget_store_mode();
    Tally t;
    for (int mode : {VMC_STORE_CLASSIC, VMC_STORE_UTFT}) {
        VMCset_store_mode(mode);
        for (bool iso : {true, false}) {
            VMCleave_builtin_locale();
            if (iso) VMCuse_builtin_locale();
            compare_random_pairs(db, gen, &t);
            EXPECT_EQ(t.wrong, 0) << "mode " << mode << " iso " << iso << " " << t.first;
            t.wrong = 0;
        }
    }
    VMCset_store_mode(before);
    VMCleave_builtin_locale();
    if (builtin) VMCuse_builtin_locale();
    sqlite3_close(db);
    EXPECT_GT(t.differ, t.cases / 2) << "most pairs differ";
    EXPECT_LT(t.differ, t.cases) << "some pairs are equal";
}

// A Tstring under a single-byte code page other than ISO-8859-1 (Greek,
// ISO-8859-7) compares by native codes, not by Vmc bytes. The locale is
// process-wide: a child runs it, in its own root whatever root the
// platform kept from an earlier test.
TEST(SqliteCollation, EveryComparisonIsTheFrameworksUnderAnotherCodePage) {
    vmct::Root root;
    root.lib("vmc_locale6.2", "greek: ISO88597, NULL\n");
    zt::ChildResult r = root.run([] {
        if (set_qhv_dir(getenv("QHV")) != 1) return (void)printf("no root\n");
        VMCset_store_mode(VMC_STORE_CLASSIC);
        // unconvertible characters are reported; their order is still checked
        auto quiet = [](int, const char*) { return 0; };
        if (VMCinitialize_locale(quiet, "greek") != 0 || VMCiso88591_locale()) return (void)printf("no locale\n");
        sqlite3* db = collating_db();
        std::mt19937 gen(1224);
        Tally t;
        if (db) compare_random_pairs(db, gen, &t);
        printf("wrong %d %s\n", t.wrong, t.first.c_str());
        sqlite3_close(db);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "wrong 0 \n");
}

}  // namespace
