// Row actions of the buffered updates over the recording fake driver: the
// statement cache's replacement order, the change marks of multi-language
// values, the shadow rows of a language being added when the base value
// changes, and the repair's lock of a record. Cases that need a session
// run in a child: the descriptor, the handle table, the dictionaries and
// the data languages are process-wide.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../dd/dd_fixture.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/timer/dbs_stmt.h"
#include "dbs/update/dbs_update.h"
#include "platform/lang/data_lang.h"
#include "support/child.h"
#include "support/fakedriver/fake_driver.h"

namespace {

dbs_session* open_session() { return dbs_session_checked(zt::open_test_session("upd")); }

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

// --- the statement cache -----------------------------------------------------

struct StmtCache : zt::DdTest {};

// The sixth statement of a table is opened before the least recently used
// one is closed: a sixth that cannot be opened costs the cache nothing.
TEST_F(StmtCache, TheNewStatementOpensBeforeTheFifthCloses) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::FakeDriver fake;
        DBS_REQUIRE(build(std::string("table ttcus001\n") + zt::counters() +
                          "column custno string 6\ncolumn name string 10\nindex 1 unique custno\n"));
        dbs_session* s = open_session();
        dbs_cursor* c = dbs_attach_dub_cursor(s, "ttcus001", 0);
        DBS_REQUIRE(c);
        dbs_session_table* t = c->table;
        const dbs_index* p = dbs_dd_find_index(t->dd, 1);
        auto select = [&](uint32_t option) { return find_sql_stmt(nullptr, t, p->parts, p->n_parts, 0, 1, option); };
        std::vector<dbs_stmt*> five;
        for (uint32_t option : {0x248u, 0x348u, 0x288u, 0x688u, 0x208u}) five.push_back(select(option));
        DBS_REQUIRE(five.back() && t->n_stmts == 5);
        DBS_REQUIRE(select(0x248) == five[0]);  // now the most recently used: 0x348 is the fifth
        fake.clear_calls();
        fake.script("db_stmt_open", {{-1, 313}});
        DBS_REQUIRE(select(0x148) == nullptr);
        DBS_REQUIRE(fake.count("db_stmt_close") == 0 && t->n_stmts == 5);
        fake.clear_calls();
        dbs_stmt* sixth = select(0x148);
        DBS_REQUIRE(sixth && t->stmts == sixth && t->n_stmts == 5);
        std::vector<std::string> order;
        for (const zt::FakeCall& call : fake.calls())
            if (call.slot == "db_stmt_open" || call.slot == "db_stmt_close") order.push_back(call.slot);
        DBS_REQUIRE((order == std::vector<std::string>{"db_stmt_open", "db_stmt_close"}));
        DBS_REQUIRE(fake.calls("db_stmt_close")[0].ptr<dbs_stmt>(0) == five[1]);
        for (dbs_stmt* st = t->stmts; st; st = st->next) DBS_REQUIRE(st != five[1]);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// --- change marks --------------------------------------------------------------

struct MarkCase {
    const char* name;
    int language;
    std::string before, after;  // six bytes each
    char status_after;
    bool marked;
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

struct ChangeMarks : ::testing::TestWithParam<MarkCase> {};

// A value changes when its status byte differs or the blank-padded
// comparison finds the texts different; what follows a NUL is no text.
TEST_P(ChangeMarks, ComparePaddedTexts) {
    const MarkCase& k = GetParam();
    dbs_column c = {};
    strcpy(c.name, "descr");
    c.type = DBS_T_STRING;
    c.flags = DBS_COL_MLF | DBS_COL_BASE;
    c.dept = 3;
    c.elem = c.size = 6;
    std::string a(21, ' '), b;
    for (int i = 0; i < 3; ++i) a[size_t(7 * i + 6)] = char(0x40 + i);
    b = a;
    a.replace(size_t(7 * k.language), 6, k.before);
    b.replace(size_t(7 * k.language), 6, k.after);
    b[size_t(7 * k.language + 6)] = k.status_after;
    uint8_t marks[64] = {};
    int base = 0;
    set_changed_per_lang(&c, a.data(), b.data(), marks, &base);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(marks[i], i == k.language && k.marked) << i;
    EXPECT_EQ(base, k.language == 0 && k.marked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeMarks,
    ::testing::Values(MarkCase{"SameText", 1, "Apfel ", "Apfel ", 0x41, false},
                      MarkCase{"NulsPadLikeBlanks", 1, "abc   ", std::string("abc\0\0\0", 6), 0x41, false},
                      MarkCase{"BytesAfterANulAreNoText", 1, std::string("ab\0cd ", 6), std::string("ab\0xy ", 6), 0x41,
                               false},
                      MarkCase{"OtherText", 2, "abc   ", "abd   ", 0x42, true},
                      MarkCase{"OtherStatus", 1, "abc   ", "abc   ", 0x42, true},
                      MarkCase{"BaseValue", 0, "Apple ", "Pear  ", 0x40, true}),
    [](const ::testing::TestParamInfo<MarkCase>& i) { return std::string(i.param.name); });

// --- multi-language rows over the fake -------------------------------------

const char* kItems = "table ttitm001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn item string 6\n"
                     "column descr string 10 mlf 2\nindex 1 unique item\n";

// The statements opened on the table and its shadow table, as
// "base|shadow kind:option".
std::vector<std::string> opened;
void record_opens(zt::FakeDriver& fake, dbs_session_table* t) {
    static dbs_session_table* table;
    table = t;
    fake.on("db_stmt_open", [](const zt::FakeCall& c) {
        const dbs_owner_head* owner = c.ptr<dbs_owner_head>(1);
        const dbs_stmt* st = c.ptr<dbs_stmt>(2);
        if (owner && (owner->table == table || owner->table == table->shadow)) {
            char text[48];
            snprintf(text, sizeof text, "%s %d:%x%s", owner->table == table ? "base" : "shadow", int(c.arg(0)),
                     st->options, st->n_bind == 1 && st->bind_cols[0] == table->dd->uuid_col ? " by uuid" : "");
            opened.push_back(text);
        }
        return 0;
    });
}

// In the child: ttitm001 under the languages en (base), de and fr (being
// added), the shared cursor of a session on it, its statements recorded.
dbs_cursor* items_cursor(zt::FakeDriver& fake) {
    set_data_langs("en:b\nde:a\nfr:+\n");
    DBS_REQUIRE(zt::DdTest::build(kItems));
    dbs_cursor* c = dbs_attach_dub_cursor(open_session(), "ttitm001", 0);
    DBS_REQUIRE(c && c->table->shadow);
    record_opens(fake, c->table);
    return c;
}

// A row of ttitm001 in the server's layout: the item, the text in two
// languages (value, status byte), the uuid.
std::vector<char> item_row(const dbs_dd* dd, const char* en, const char* de) {
    std::vector<char> row(size_t(server_row_bytes(dd)) + 1, ' ');
    memset(row.data(), 0, 8);
    memcpy(row.data() + 8, "I1    ", 6);
    const dbs_column* d = dbs_dd_find_column(dd, "descr");
    char v[11];
    snprintf(v, sizeof v, "%-10s", en);
    memcpy(row.data() + d->offset, v, 10);
    row[size_t(d->offset + 10)] = 0x40;
    snprintf(v, sizeof v, "%-10s", de);
    memcpy(row.data() + d->offset + 11, v, 10);
    row[size_t(d->offset + 21)] = 0x41;
    memcpy(row.data() + dd->uuid_col->offset, "UUUUUUUUUUUUUUUUUUUUUU", 22);
    return row;
}

// An answer of a fetch that fills the statement's row with bytes.
zt::FakeAnswer filled(std::vector<char> bytes) {
    return zt::FakeAnswer(0).with_effect([bytes](const zt::FakeCall& c) {
        memcpy(c.ptr<dbs_stmt>(0)->define_values, bytes.data(), bytes.size() - 1);
    });
}

enum class Stored { missing, same, other, failing };

struct AddedCase {
    const char* name;
    Stored stored;
    int result;
    int32_t err;
    const char* shadow_opens;
};
void PrintTo(const AddedCase& c, std::ostream* os) { *os << c.name; }

struct LanguageBeingAdded : zt::DdTest, ::testing::WithParamInterface<AddedCase> {};

// A new base value goes into the shadow row of a language being added only
// after that row was read: not when it is missing or already holds it.
TEST_P(LanguageBeingAdded, ShadowRowIsReadFirst) {
    const AddedCase& k = GetParam();
    zt::ChildResult r = zt::run_in_child([&] {
        zt::FakeDriver fake;
        dbs_cursor* c = items_cursor(fake);
        dbs_session_table* t = c->table;
        std::vector<char> before = item_row(t->dd, "Apple", "Apfel"), after = item_row(t->dd, "Pear", "Apfel");
        std::vector<char> stored(size_t(server_row_bytes(t->shadow->dd)) + 1);
        mlf_shadow_row(t, (k.stored == Stored::same ? after : before).data(), "fr   ", 0, stored.data());
        zt::FakeAnswer shadow = k.stored == Stored::missing ? zt::FakeAnswer(-1, 110)
                              : k.stored == Stored::failing ? zt::FakeAnswer(-1, 313)
                                                            : filled(stored);
        fake.script("db_stmt_fetch", {filled(before), shadow});
        // Each write changes one row.
        zt::FakeAnswer one = zt::FakeAnswer(0).with_count(1);
        fake.script("db_stmt_execute", {one, one, one, one});
        int got = do_act_sql_update(c, before.data(), after.data(), DUB_F_NO_COMPARE);
        std::vector<std::string> shadows;
        for (const std::string& o : opened)
            if (o.rfind("shadow ", 0) == 0) shadows.push_back(o.substr(7));
        printf("%d %d %s", got, got ? int(dbs_errno) : 0, joined(shadows).c_str());
    });
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::to_string(k.result) + " " + std::to_string(k.err) + " " + k.shadow_opens);
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageBeingAdded,
                         ::testing::Values(AddedCase{"Missing", Stored::missing, 0, 0, "1:208"},
                                           AddedCase{"HoldsTheNewValue", Stored::same, 0, 0, "1:208"},
                                           AddedCase{"HoldsTheOldValue", Stored::other, 0, 0, "1:208,3:9"},
                                           AddedCase{"ReadFails", Stored::failing, -1, 313, "1:208"}),
                         [](const ::testing::TestParamInfo<AddedCase>& i) { return std::string(i.param.name); });

// --- the repair's lock ---------------------------------------------------------

struct RepairLock : zt::DdTest, ::testing::WithParamInterface<bool> {};

// Before its first change the repair locks the record by its uuid; a
// locked record is skipped and reported.
TEST_P(RepairLock, LocksTheRecordByItsUuid) {
    const bool locked = GetParam();
    zt::ChildResult r = zt::run_in_child([&] {
        zt::FakeDriver fake;
        dbs_cursor* c = items_cursor(fake);
        std::vector<char> row = item_row(c->table->dd, "Apple", "Apfel");
        const uint32_t add = 0x1, change = 0x8, more = 0x10, one = 1u << 16;
        // The first call of the run only reports the language being added.
        fake.script("db_stmt_fetch", {filled(row), {-1, 110}});
        DBS_REQUIRE(do_act_repair_mlf(c, one | add | change) == -1 && dbs_upd_error.code == 600);
        // The scan and the read of the row, then the lock.
        fake.script("db_stmt_execute", {{0}, locked ? zt::FakeAnswer(-1, 107) : zt::FakeAnswer(0)});
        fake.script("db_stmt_fetch", {filled(row)});
        DBS_REQUIRE(do_act_repair_mlf(c, one | add | change | more) == -1 && dbs_upd_error.code == 600);
        printf("%s|%s", joined(opened).c_str(), dbs_upd_detail);
    });
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string head = "base 1:40,base 1:a48,base 1:148 by uuid";
    EXPECT_EQ(r.out, head + (locked ? "|1          UUUUUUUUUUUUUUUUUUUUUU - skip record because LOCKED"
                                    : ",shadow 2:2|1          UUUUUUUUUUUUUUUUUUUUUU -"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairLock, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Locked" : "Free"; });

}  // namespace
