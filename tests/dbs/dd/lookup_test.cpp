// Dictionary lookups and copies per company number, index matching, key
// images and their comparison in both store modes, row comparison.
#include <cmath>
#include <cstring>

#include "dd_fixture.h"
#include "dbs/session/dbs_session.h"
#include "platform/env/env.h"
#include "support/child.h"
#include "support/fresh.h"
#include "support/tempdir.h"

namespace {

using zt::DdTest;

// The row this text yields is 46 bytes: the two counters at 0 and 4, custno at 8, name at 18 and
// rate at 38. Tests that append a column rely on the text ending in a newline, and the text names
// no company number, so the build files it under 000.
const std::string cust = std::string("table ttcus001\n") + zt::counters() +
                         "column custno string 10\ncolumn name string 20\ncolumn rate double\n"
                         "index 1 unique custno\nindex 2 dupl name\n";

TEST_F(DdTest, BuildsAndFindsColumns) {
    dbs_dd* dd = build(cust);
    ASSERT_NE(dd, nullptr) << dbs_errno;
    EXPECT_STREQ(dd->dd_key, "ttcus001000");
    EXPECT_EQ(dd->n_columns, 5);
    EXPECT_EQ(dd->row_len, 4 + 4 + 10 + 20 + 8);
    EXPECT_EQ(dd->row_len_server, dd->row_len);
    dbs_column* c = dbs_dd_find_column(dd, "custno");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->offset, 8);
    // custno carries the key flag through unique index 1. The name column is indexed too, but only
    // by index 2, which allows duplicates, and that does not set the flag.
    EXPECT_TRUE(c->flags & DBS_COL_KEY);
    EXPECT_FALSE(dbs_dd_find_column(dd, "name")->flags & DBS_COL_KEY);
    EXPECT_EQ(dbs_dd_find_column(dd, "nothing"), nullptr);
    EXPECT_EQ(dbs_dd_find_index(dd, 2)->dupl, 1);
    EXPECT_EQ(dd->refcntd_col, dbs_dd_find_column(dd, "Refcntd"));
    // The float lists hold positions in sorted_columns, not column pointers, and end with -1. The
    // only float column, rate, is in no index, so it lands in the non-key list and the key list
    // stays NULL rather than empty.
    ASSERT_NE(dd->float_nonkey_list, nullptr);
    EXPECT_EQ(dd->float_key_list, nullptr);
    EXPECT_EQ(dd->sorted_columns[dd->float_nonkey_list[0]], dbs_dd_find_column(dd, "rate"));
    EXPECT_EQ(dd->float_nonkey_list[1], -1);
}

// A lookup for a company number without its own record derives one from the record built for
// number 0 and files it, so the next lookup returns the same pointer.
TEST_F(DdTest, OtherCompanyNumberIsACopyWithoutAsking) {
    dbs_dd* dd = build(cust);
    ASSERT_NE(dd, nullptr);
    dbs_dd* five = dbs_dd_get("ttcus001", 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(dbs_errno, 0);
    EXPECT_EQ(five->compnr, 5);
    EXPECT_STREQ(five->dd_key, "ttcus001005");
    // The column array is shared between source and copy, so a change to a column through one
    // shows in the other. The index array is separate because its option words differ per company
    // number.
    EXPECT_EQ(five->columns, dd->columns);
    EXPECT_NE(five->indexes, dd->indexes);
    EXPECT_EQ(dbs_dd_get("ttcus001", 5), five);
    EXPECT_EQ(dbs_dd_find_local(5, "ttcus001"), five);
}

// A well-formed name that nobody defined gives DBS_E_NO_DD, while malformed arguments give
// DBS_E_STATE: a name of nine characters instead of eight, or a number outside the three digits
// the key has room for. The error is cleared between calls so that a leftover DBS_E_STATE cannot
// satisfy the next check.
TEST_F(DdTest, UnknownTableAndBadArguments) {
    EXPECT_EQ(dbs_dd_get("ttxyz001", 0), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_NO_DD);
    dbs_errno = 0;
    EXPECT_EQ(dbs_dd_get("ttcus0012", 0), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    dbs_errno = 0;
    EXPECT_EQ(dbs_dd_get("ttcus001", 1000), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    dbs_errno = 0;
    EXPECT_EQ(dbs_dd_get("ttcus001", -1), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
    EXPECT_EQ(dbs_dd_find_local(1000, "ttcus001"), nullptr);
}

// A table and its shadow point at each other. Copying must rebuild that pair: if the copy reused
// the source's shadow, the back pointer would lead to the record of company 0 instead of 7.
TEST_F(DdTest, CopyOfAShadowedTableHasItsOwnShadow) {
    dbs_dd* dd = build(std::string("table ttmlf001\n") + zt::counters() +
                       "column code string 8\ncolumn descr string 20 mlf 3\nindex 1 unique code\n");
    ASSERT_NE(dd, nullptr) << dbs_errno;
    ASSERT_NE(dd->shadow, nullptr);
    dbs_dd* copy = dbs_dd_get("ttmlf001", 7);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->shadow, nullptr);
    EXPECT_NE(copy->shadow, dd->shadow);
    EXPECT_EQ(copy->shadow->shadow, copy);
    EXPECT_STREQ(copy->shadow->dd_key, "ttmlf001007");
    EXPECT_EQ(dd->shadow->shadow, dd);
    // The shadow copy has its own index array too.
    ASSERT_GT(dd->shadow->n_indexes, 0);
    EXPECT_NE(copy->shadow->indexes, dd->shadow->indexes);
}

// A copy takes the option words of its physical company number from the
// driver information and hands them to the driver with the session list;
// its source keeps its own. In a fresh copy of the program: which file is
// read is decided once a process, and earlier tests decide it.
TEST_F(DdTest, CopyTakesTheOptionWordsOfItsCompanyNumber) {
    EXPECT_TRUE(zt::fresh_passed(zt::run_fresh("DdFresh.CopyTakesTheOptionWordsOfItsCompanyNumber")));
}

class DdFresh : public DdTest {};

TEST_F(DdFresh, CopyTakesTheOptionWordsOfItsCompanyNumber) {
    ZT_FRESH_ONLY();
    zt::TempDir root;
    // The T line sets the table's option word and the I2 line that of index 2; index 1 has no line
    // and ends up with the table's 7. The 11 arrives as 9 in the checks below, which fits an octal
    // reading, while 7 is the same in either base.
    root.write("lib/informix/inf_driver_param", "ttcus001:5:T:g:7\nttcus001:5:I2:g:11\n");
    zt::ChildResult r = zt::run_in_child([&] {
        dbs_desc.caps.driver_param_file = "lib/informix/inf_driver_param";
        set_qhv_dir(root.path().c_str());
        // told and head are static because the driver slot takes a lambda without captures, which
        // could not reach ordinary locals.
        static std::vector<std::pair<dbs_dd*, std::vector<int32_t>>> told;
        static dbs_session* head;
        dbs_dd* dd = build(cust);
        // Both parameter lines name company 5, so the record built for company 0 keeps zero option
        // words.
        DBS_REQUIRE(dd != nullptr && dd->idxopt == 0);
        static dbs_session first{};
        dbs_desc.sessions = &first;
        // The work array holds the table's option word first, then one per index in order. Three
        // words are read because the table has two indexes; a table with more would need a longer
        // range here.
        dbs_desc.slots.db_dd_defined = [](dbs_session* s, dbs_dd* d, int32_t* work) {
            head = s;
            told.push_back({d, std::vector<int32_t>(work, work + 3)});
            return 0;
        };
        dbs_dd* five = dbs_dd_get("ttcus001", 5);
        DBS_REQUIRE(five != nullptr && five != dd);
        DBS_REQUIRE(five->idxopt == 7 && five->indexes[0].opt == 7 && five->indexes[1].opt == 9);
        DBS_REQUIRE(dd->idxopt == 0 && dd->indexes[1].opt == 0);
        DBS_REQUIRE(told.size() == 1 && told[0].first == five && head == &first);
        DBS_REQUIRE((told[0].second == std::vector<int32_t>{7, 7, 9}));
        // The driver refuses a copy: none is made.
        dbs_desc.slots.db_dd_defined = [](dbs_session*, dbs_dd*, int32_t*) { return dbs_errno = 512, -1; };
        // Company 6 is used because 5 is already held and would be returned without asking the
        // driver. The driver's error 512 must reach the caller, and the refused copy must not stay
        // in the dictionary table.
        DBS_REQUIRE(dbs_dd_get("ttcus001", 6) == nullptr && dbs_errno == 512);
        DBS_REQUIRE(dbs_dd_find_local(6, "ttcus001") == nullptr);
        dbs_desc.sessions = nullptr;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// A second request 8 for a key replaces the record (and the copies made from
// it); the old record stays sound for whoever holds it.
TEST_F(DdTest, OneRecordPerKeyTheNewDefinitionReplaces) {
    dbs_dd* old = build(cust);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(dbs_dd_get("ttcus001", 5), nullptr);
    dbs_dd* fresh = build(cust + "column extra long\n");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(keys_held("ttcus001000"), 1);
    EXPECT_EQ(dbs_dd_find_local(0, "ttcus001"), fresh);
    // The earlier copy for company 5 shared the old column array. Finding the new record's columns
    // here shows that the old copy was dropped and a new one derived, not merely left in the
    // table.
    dbs_dd* five = dbs_dd_get("ttcus001", 5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->columns, fresh->columns);
    EXPECT_EQ(keys_held("ttcus001005"), 1);
    EXPECT_NE(dbs_dd_find_column(old, "custno"), nullptr);
    // A failing build leaves the held one in place.
    EXPECT_EQ(send("table ttcus001\ncolumn custno string 10\n"), -1);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
    EXPECT_EQ(dbs_dd_find_local(0, "ttcus001"), fresh);
}

// Replaces the shared-cache hooks and logs their calls in order. The log is a function-local
// static that outlives a test, so a test clears it before use.
struct Recorder {
    static std::vector<std::string>& calls() {
        static std::vector<std::string> c;
        return c;
    }
    static int store(dbs_dd* dd) { return calls().push_back(std::string("store ") + dd->dd_key), 0; }
    static void invalidate(const char* name, int16_t compnr) {
        // The number is appended without padding, so "drop ttcus0010" means table ttcus001 and
        // company 0, unlike the three digits in a dd_key.
        calls().push_back("drop " + std::string(name) + std::to_string(compnr));
    }
};

TEST_F(DdTest, NewDefinitionForAlterSitsBesideTheCurrentOne) {
    Recorder::calls().clear();
    // The hooks go in before the first build because the builds themselves call them. SetUp puts
    // the default services back for the next test.
    dbs_dd_svc.shm_store = Recorder::store;
    dbs_dd_svc.shm_invalidate = Recorder::invalidate;
    dbs_dd* cur = build(cust);
    std::string upper = cust;
    // "table " takes six characters, so position 6 is the first letter of the table name and the
    // text now defines Ttcus001.
    upper[6] = 'T';
    dbs_dd* next = build(upper + "column extra long\n");
    ASSERT_NE(cur, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(dbs_dd_find_local(0, "ttcus001"), cur);
    EXPECT_EQ(dbs_dd_find_local(0, "Ttcus001"), next);
    // Only the current definition is stored in the shared cache. Building the capitalised one
    // instead drops the cache entry of the lower-case name, so the two builds leave one call each.
    EXPECT_EQ(Recorder::calls(), (std::vector<std::string>{"store ttcus001000", "drop ttcus0010"}));
}

dbs_dd* cached = nullptr;
// The company number is ignored: this cache answers for the table name alone.
dbs_dd* from_cache(const char* name, int16_t) { return strcmp(name, "ttcus001") == 0 ? cached : nullptr; }

TEST_F(DdTest, SharedCacheIsAskedBeforeACopy) {
    cached = build(cust);
    ASSERT_NE(cached, nullptr);
    // Without this removal the local table would answer first and the cache hook would not be
    // exercised. The pointer stays usable afterwards, and the lookup must return that very record,
    // not a copy.
    hash_remove(dbs_desc.dictionaries, cached);  // known only to the cache
    dbs_dd_svc.shm_search = from_cache;
    dbs_dd* dd = dbs_dd_get("ttcus001", 0);
    EXPECT_EQ(dd, cached);
    EXPECT_EQ(dbs_errno, 0);
}

// --- index matching ---------------------------------------------------------

TEST_F(DdTest, IndexMatchKinds) {
    // The expected kinds are: 1, a unique index wholly covered; 2, a duplicate index wholly
    // covered; 3, the given columns are only the start of the key; 4, only the first of the given
    // columns fit the key; 5, no match. The length is the number of leading columns that matched,
    // so {c, e} against (c, d) gives 1.
    dbs_dd* dd = build(std::string("table ttidx001\n") + zt::counters() +
                       "column a long\ncolumn b long\ncolumn c long\ncolumn d long\ncolumn e long\n"
                       "index 1 unique a\nindex 2 unique a b\nindex 3 dupl c d\n");
    ASSERT_NE(dd, nullptr) << dbs_errno;
    auto col = [&](const char* n) { return dbs_dd_find_column(dd, n); };
    struct Case {
        std::vector<const char*> cols;
        int kind, length, idx_no;
    } cases[] = {
        {{"a", "b"}, 1, 2, 2},   // unique 1 and 2 both covered: the later wins
        {{"a"}, 1, 1, 1},
        {{"c", "d"}, 2, 2, 3},
        {{"c"}, 3, 1, 3},        // proper prefix of the key
        {{"c", "e"}, 4, 1, 3},   // a shorter prefix matched
        {{"e"}, 5, 0, 1},        // nothing: index 1 as the fallback
    };
    for (const Case& k : cases) {
        std::vector<dbs_column*> list;
        for (const char* n : k.cols) list.push_back(col(n));
        // dbs_dd_match_index gets no count, so the list must end with NULL. dbs_index_match below
        // takes the count as an argument.
        list.push_back(nullptr);
        int kind, length;
        dbs_index* x;
        dbs_dd_match_index(dd, list.data(), &kind, &length, &x);
        EXPECT_EQ(kind, k.kind) << k.cols[0];
        EXPECT_EQ(length, k.length) << k.cols[0];
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->idx_no, k.idx_no) << k.cols[0];
    }
    dbs_column* ab[] = {col("a"), col("b"), nullptr};
    dbs_column* cd[] = {col("c"), col("d"), nullptr};
    dbs_column* c1[] = {col("c"), nullptr};
    dbs_column* ce[] = {col("c"), col("e"), nullptr};
    EXPECT_EQ(dbs_index_match(dbs_dd_find_index(dd, 2), ab, 2), 1);
    EXPECT_EQ(dbs_index_match(dbs_dd_find_index(dd, 3), cd, 2), 2);
    EXPECT_EQ(dbs_index_match(dbs_dd_find_index(dd, 3), c1, 1), 3);
    EXPECT_EQ(dbs_index_match(dbs_dd_find_index(dd, 3), ce, 2), 4);
    // Tested against one index, {a, b} is kind 5 for index 3, although the search over the whole
    // table finds index 2 for the same columns.
    EXPECT_EQ(dbs_index_match(dbs_dd_find_index(dd, 3), ab, 2), 5);
}

// --- key images ----------------------------------------------------------------

dbs_column part(uint8_t type, int size, int offset = 0) {
    dbs_column c{};
    c.type = type;
    c.size = static_cast<int16_t>(size);
    c.offset = static_cast<int16_t>(offset);
    c.flags = DBS_COL_BASE;
    return c;
}

// Only the sign of the result is checked, not its size. The CHAR case shows an unsigned
// comparison: as a signed byte 0xf0 would be -16 and sort before 1. The number cases show that
// negative values sort below positive ones.
TEST_F(DdTest, CompareColsByType) {
    struct Case {
        uint8_t type;
        int size;
        std::string a, b;
        int sign;
    };
    auto be16 = [](int16_t v) { std::string s(2, 0); dbs_row_put_short(s.data(), v); return s; };
    auto be32 = [](int32_t v) { std::string s(4, 0); dbs_row_put_long(s.data(), v); return s; };
    auto f32 = [](float v) { std::string s(4, 0); dbs_row_put_float(s.data(), v); return s; };
    auto f64 = [](double v) { std::string s(8, 0); dbs_row_put_double(s.data(), v); return s; };
    // The explicit length keeps the leading NUL; built from the bare literal the string would be
    // empty.
    std::string nul("\0bc", 3);
    const Case cases[] = {
        {DBS_T_CHAR, 1, "\x01", "\xf0", -1},
        {DBS_T_SHORT, 2, be16(-2), be16(1), -1},
        {DBS_T_LONG, 4, be32(70000), be32(-70000), 1},
        {DBS_T_DATE, 4, be32(5), be32(5), 0},
        {DBS_T_TIME, 4, be32(1), be32(2), -1},
        {DBS_T_FLOAT, 4, f32(-1.5f), f32(0.25f), -1},
        {DBS_T_DOUBLE, 8, f64(2.0), f64(1.0), 1},
        {DBS_T_STRING, 3, "abc", "abd", -1},
        {DBS_T_STRING, 3, nul, "   ", -1},  // a NUL-leading value sorts before every non-empty one
        {DBS_T_STRING, 3, "  a", nul, 1},
        {DBS_T_STRING, 3, nul, std::string("\0zz", 3), 0},
        {DBS_T_TSTRING, 3, "abc", "abc", 0},
        {DBS_T_RAW, 3, std::string("\x00\x01\x02", 3), std::string("\x00\x01\x03", 3), -1},
    };
    for (const Case& k : cases) {
        dbs_column c = part(k.type, k.size);
        dbs_column* parts[] = {&c};
        int r = _compare_cols(k.a.data(), k.b.data(), parts, 1);
        EXPECT_EQ((r > 0) - (r < 0), k.sign) << int(k.type) << " " << k.a;
    }
    // Two parts: the second decides when the first is equal.
    dbs_column c1 = part(DBS_T_SHORT, 2), c2 = part(DBS_T_STRING, 2, 2);
    dbs_column* two[] = {&c1, &c2};
    std::string a = be16(3) + "ab", b = be16(3) + "ac";
    // The shorts are equal at 3, so "ab" against "ac" decides. With a count of 1 the same keys
    // compare equal, since the second part is not looked at.
    EXPECT_LT(_compare_cols(a.data(), b.data(), two, 2), 0);
    EXPECT_EQ(_compare_cols(a.data(), b.data(), two, 1), 0);
}

TEST_F(DdTest, CompareColsUnknownTypeIsAnInternalError) {
    dbs_column bad = part(11, 4), tail = part(DBS_T_LONG, 4, 4);
    dbs_column* parts[] = {&bad, &tail};
    std::string a("\0\0\0\1\0\0\0\1", 8), b("\0\0\0\2\0\0\0\2", 8);
    // Zero here does not mean equal: the tails differ, 1 against 2, yet comparison stops at the
    // unknown type. Only dbs_errno tells this from a real match.
    EXPECT_EQ(_compare_cols(a.data(), b.data(), parts, 2), 0);
    EXPECT_EQ(dbs_errno, DBS_E_STATE);
}

TEST_F(DdTest, CompareColsInUtfTModeCollates) {
    dbs_column c = part(DBS_T_STRING, 1);
    dbs_column* parts[] = {&c};
    EXPECT_GT(_compare_cols("a", "B", parts, 1), 0);  // bytes: 'a' after 'B'
    VMCset_store_mode(VMC_STORE_UTFT);
    EXPECT_LT(_compare_cols("a", "B", parts, 1), 0);  // collation: a before B
    // The store mode outlives this call, so it is set back to keep later comparisons bytewise.
    VMCset_store_mode(VMC_STORE_CLASSIC);
}

// 300 characters exceed the fixture's max_column_length of 255, so text is split into two column
// records and the two-column index gets three parts.
TEST_F(DdTest, KeyGatherScatterOverASplitColumn) {
    dbs_dd* dd = build(std::string("table ttkey001\n") + zt::counters() +
                       "column no short\ncolumn text string 300\nindex 1 unique no text\n");
    ASSERT_NE(dd, nullptr) << dbs_errno;
    dbs_index* x = dbs_dd_find_index(dd, 1);
    ASSERT_EQ(x->n_parts, 3);  // no, and both records of the split text
    std::vector<char> row(size_t(dd->row_len), ' '), back(size_t(dd->row_len), ' ');
    dbs_row_put_short(&row[8], 42);
    std::memcpy(&row[10], "hello", 5);
    // The last character lies beyond what the first 255-byte record can hold, so it survives the
    // round trip only if the second record is carried as well.
    row[10 + 299] = 'Z';
    std::vector<char> key(size_t(dbs_key_length(x->parts, x->n_parts)));
    EXPECT_EQ(key.size(), 2u + 300u);  // each record of the split text once
    // The gather returns the address just past the last byte written, here 302 bytes on.
    EXPECT_EQ(dbs_index_key_get(x, key.data(), row.data()), key.data() + key.size());
    dbs_index_key_put(x, back.data(), key.data());
    // The comparison starts at 8, after the two counters, which are not part of the key, and
    // covers 2 bytes of no and 300 of text.
    EXPECT_EQ(0, std::memcmp(&row[8], &back[8], 302));
    EXPECT_EQ(dbs_index_key_compare(x, key.data(), key.data()), 0);
    EXPECT_EQ(dbs_row_key_is_set(key.data(), x->parts, x->n_parts), 1);
    std::vector<char> copy(size_t(dd->row_len), 0);
    dbs_key_copy(x, copy.data(), row.data());
    EXPECT_EQ(0, std::memcmp(&row[8], &copy[8], 302));
}

TEST_F(DdTest, KeyIsSet) {
    // The key is packed without gaps: the string at 0, the short at 3 and the double at 5, 13
    // bytes in all.
    dbs_column s = part(DBS_T_STRING, 3), n = part(DBS_T_SHORT, 2, 3), f = part(DBS_T_DOUBLE, 8, 5);
    dbs_column* parts[] = {&s, &n, &f};
    std::string key(13, 0);
    std::memcpy(&key[0], "ab ", 3);
    dbs_row_put_short(&key[3], 1);
    dbs_row_put_double(&key[5], 0.5);
    EXPECT_EQ(dbs_row_key_is_set(key.data(), parts, 3), 1);
    std::string blank = key;
    std::memcpy(&blank[0], "   ", 3);
    EXPECT_EQ(dbs_row_key_is_set(blank.data(), parts, 3), 0);
    std::string zero = key;
    dbs_row_put_short(&zero[3], 0);
    EXPECT_EQ(dbs_row_key_is_set(zero.data(), parts, 3), 0);
    std::string nofloat = key;
    dbs_row_put_double(&nofloat[5], 0.0);
    EXPECT_EQ(dbs_row_key_is_set(nofloat.data(), parts, 3), 0);
    // A key counts as set only if none of the examined parts is blank or zero. With a count of 2
    // the zero double lies outside the key and no longer matters.
    EXPECT_EQ(dbs_row_key_is_set(nofloat.data(), parts, 2), 1);
}

// At 1.0 the double tolerance lies between one representable step, about 2.2e-16, and 1e-9. Zero
// and minus zero differ in their sign bit, so a plain byte comparison would fail that case. The
// float 1.0 + 1e-9 already rounds to 1.0 when stored.
TEST_F(DdTest, RowsDifferWithFloatTolerance) {
    struct Case {
        uint8_t type;
        double a, b;
        int differ;
    } cases[] = {
        {DBS_T_FLOAT, 1.0, 1.0 + 1e-9, 0},
        {DBS_T_FLOAT, 1.0, 1.001, 1},
        {DBS_T_FLOAT, 0.0, -0.0, 0},
        {DBS_T_DOUBLE, 1.0, std::nextafter(1.0, 2.0), 0},
        {DBS_T_DOUBLE, 1.0, 1.0 + 1e-9, 1},
    };
    for (const Case& k : cases) {
        dbs_column c = part(k.type, k.type == DBS_T_FLOAT ? 4 : 8);
        dbs_column* cols[] = {&c};
        char a[8], b[8];
        if (k.type == DBS_T_FLOAT) dbs_row_put_float(a, float(k.a)), dbs_row_put_float(b, float(k.b));
        else dbs_row_put_double(a, k.a), dbs_row_put_double(b, k.b);
        EXPECT_EQ(dbs_rows_differ(1, a, b, cols), k.differ) << int(k.type) << " " << k.b;
    }
}

TEST_F(DdTest, RowsDifferSkipsHiddenAndSeesEveryLanguage) {
    dbs_dd* dd = build(std::string("table ttrow001\n") + zt::counters() +
                       "column code string 4\ncolumn descr string 5 mlf 3\ncolumn pic blob 8\nindex 1 unique code\n");
    ASSERT_NE(dd, nullptr) << dbs_errno;
    std::vector<dbs_column*> cols;
    // All columns go in, also the uuid column and the translation indicator that the build added
    // without the text naming them. Skipping them is thus left to dbs_rows_differ.
    for (int i = 0; i < dd->n_columns; ++i) cols.push_back(&dd->columns[i]);
    std::vector<char> a(size_t(dd->row_len_server), ' '), b = a;
    EXPECT_EQ(dbs_rows_differ(int(cols.size()), a.data(), b.data(), cols.data()), 0);
    dbs_column* pic = dbs_dd_find_column(dd, "pic");
    b[size_t(pic->offset)] = 'x';  // blob locators are not compared
    b[size_t(dd->uuid_col->offset)] = 'x';
    b[size_t(dd->columns[dd->n_columns - 1].offset)] = 'x';  // translation indicator
    EXPECT_EQ(dbs_rows_differ(int(cols.size()), a.data(), b.data(), cols.data()), 0);
    dbs_column* descr = dbs_dd_find_column(dd, "descr");
    // Language slots count from 0, so 2 is the last of the three. A comparison that read only the
    // first slot would miss this change.
    b[size_t(dbs_row_mlf_slot(descr->offset, descr->elem, 2))] = 'y';  // third language
    EXPECT_EQ(dbs_rows_differ(int(cols.size()), a.data(), b.data(), cols.data()), 1);
}

}  // namespace

namespace {

// Company numbers 5 and 7 are logical numbers of the physical number 3.
int16_t to_physical(const char*, int16_t n) { return n == 5 || n == 7 ? 3 : n; }
// Returns the count and hands out the list. The array is static so that the pointer stays valid
// after the call; numbers other than 3 get a NULL list and count 0.
int16_t logicals(const char*, int16_t phys, const int16_t** list) {
    static const int16_t of3[] = {5, 7};
    *list = phys == 3 ? of3 : nullptr;
    return phys == 3 ? 2 : 0;
}

using zt::DdTest;

// One definition sent for logical number 5 yields three records: 5 itself, its physical number 3,
// and 7, which shares that physical number. The mapping hooks must be in place before the build,
// since it consults them.
TEST_F(DdTest, BuildSpreadsOverTheMappedCompanyNumbers) {
    dbs_dd_svc.compnr_physical = to_physical;
    dbs_dd_svc.compnr_logicals = logicals;
    std::string text = std::string("table ttmap001 compnr 5\n") + zt::counters() + "column k long\nindex 1 unique k\n";
    dbs_dd* dd = build(text);
    ASSERT_NE(dd, nullptr) << dbs_errno;
    EXPECT_EQ(dd->compnr, 5);
    EXPECT_EQ(dd->phys_compnr, 3);
    dbs_dd* phys = dbs_dd_find_local(3, "ttmap001");
    ASSERT_NE(phys, nullptr);
    // The physical record carries the list of logical numbers, {5, 7}. The record for 7 has a
    // count of 0 and points the other way, through phys_compnr.
    EXPECT_EQ(phys->n_logical, 2);
    EXPECT_EQ(phys->logical_list[1], 7);
    dbs_dd* seven = dbs_dd_find_local(7, "ttmap001");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->phys_compnr, 3);
    EXPECT_EQ(seven->n_logical, 0);
    EXPECT_EQ(dbs_dd_find_local(5, "ttmap001"), dd);
}

}  // namespace
