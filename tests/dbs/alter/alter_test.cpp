// Alter table over the recording fake driver: the command lists handed to
// db_alter_table, the cases that never reach it, and how the answers for
// the table and its shadow table combine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../dd/dd_fixture.h"
#include "dbs/alter/dbs_alter.h"
#include "dbs/session/dbs_session.h"
#include "platform/container/list.h"
#include "support/fakedriver/fake_driver.h"

namespace {

using Names = std::vector<std::string>;

// What one db_alter_table call was given.
struct Seen {
    // The shadow flag starts at -1, a value that neither the table (0) nor its shadow table (1)
    // has in these tests, so a flag that was not recorded shows up as a mismatch.
    int32_t shadow = -1, mode = 0;
    Names drop_index, drop_column, modify_column, create_column, create_index;
    // Taken from the value pointer of the created pairs, in the order of create_column, and cut at
    // the first NUL or at the column's size.
    std::vector<std::string> defaults;  // of the created columns
};

// Indexes with status bit 4 go by their custdef_name, with "?" when that pointer is null; the
// others go by their number as text. The walk moves the list's own cursor, so one list cannot be
// walked twice at the same time.
Names index_names(AlList* l) {
    Names out;
    for (int more = list_first(l); more; more = list_next(l)) {
        auto* x = static_cast<dbs_index*>(l->cursor->element);
        out.push_back((x->status & 4) ? std::string(x->custdef_name ? x->custdef_name : "?") : std::to_string(x->idx_no));
    }
    return out;
}
// With pairs set, the elements are alter_column_pair and which selects first (0) or second (1);
// without it they are plain columns and which has no effect. A wrong flag would cast the void
// pointer to the wrong type.
Names column_names(AlList* l, bool pairs, int which = 0) {
    Names out;
    for (int more = list_first(l); more; more = list_next(l)) {
        void* e = l->cursor->element;
        const dbs_column* c = pairs ? (which ? static_cast<alter_column_pair*>(e)->second : static_cast<alter_column_pair*>(e)->first)
                                    : static_cast<dbs_column*>(e);
        out.push_back(c->db_name);
    }
    return out;
}

// A test fills defaults and answers and calls alter, which builds both dictionaries and runs
// dbs_alter_table; the handler installed in SetUp notes each driver call in seen and replies from
// answers.
struct Alter : zt::DdTest {
    zt::FakeDriver fake;
    dbs_session session = {};
    std::vector<Seen> seen;
    // Zero-filled, so a created column whose bytes a test leaves alone gets an empty default.
    std::vector<char> defaults = std::vector<char>(512, 0);

    void SetUp() override {
        zt::DdTest::SetUp();
        // Everything is copied into strings while the call runs, so seen holds no pointer into the
        // command lists when the test looks at it later.
        fake.on("db_alter_table", [this](const zt::FakeCall& call) {
            auto* set = call.ptr<alter_cmds>(1);
            Seen s;
            s.shadow = set->shadow;
            s.mode = int32_t(call.arg(2));
            s.drop_index = index_names(set->drop_index);
            s.drop_column = column_names(set->drop_column, false);
            s.modify_column = column_names(set->modify_column, true, 1);
            s.create_column = column_names(set->create_column, true);
            // The value need not end in a NUL within the column, so strnlen stops at the column's
            // size.
            for (int more = list_first(set->create_column); more; more = list_next(set->create_column)) {
                auto* p = static_cast<alter_column_pair*>(set->create_column->cursor->element);
                s.defaults.emplace_back(p->value, strnlen(p->value, size_t(p->first->size)));
            }
            s.create_index = index_names(set->create_index);
            seen.push_back(s);
            // Without scripted answers the driver reports 0; otherwise each call uses up the next
            // one.
            return answers.empty() ? 0 : take();
        });
        // By default the driver says a column change is possible, which lets a longer column reach
        // modify_column; a test may replace this answer.
        fake.answer("db_column_change_possible", 1);
    }
    std::vector<int> answers;
    // Needs a non-empty answers, since front on an empty vector is undefined; the handler checks
    // this before calling.
    int take() {
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    // Builds the current and the new definition; the new one under the
    // name with its first letter in upper case.
    int32_t alter(const std::string& old_columns, const std::string& new_columns, int32_t mode) {
        // The counters text puts Refcntd and Refcntu, 4 bytes each, in front, so a test's own
        // columns start at offset 8 of the row.
        dbs_dd* o = build("table ttalt001\n" + std::string(zt::counters()) + old_columns);
        dbs_dd* n = build("table Ttalt001\n" + std::string(zt::counters()) + new_columns);
        EXPECT_NE(o, nullptr);
        EXPECT_NE(n, nullptr);
        // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value, so a failed build returns here before the null pointer is used. No test expects
        // -99.
        if (!o || !n) return -99;
        return dbs_alter_table(n, o, &session, defaults.data(), mode);
    }
};

const char* kBase = "column k long\ncolumn name string 10\nindex 1 unique k\n";

// The two table names differ in the case of their first letter, and that alone must not count as a
// change either.
TEST_F(Alter, IdenticalDefinitionsNeverReachTheDriver) {
    EXPECT_EQ(alter(kBase, kBase, DBSAlterTableModeAtomic), DBSAlterTableOkNoAction);
    EXPECT_EQ(fake.count("db_alter_table"), 0);
}

TEST_F(Alter, TheListsInTheOrderOfTheComparison) {
    // Offsets are those of the new row: 8 for the counters, 4 for k and 20 for the longer name
    // make 32. No terminator is copied because the buffer is already zero.
    memcpy(defaults.data() + 32, "Paris", 5);  // city follows name, which grows to 20 bytes
    int32_t r = alter("column k long\ncolumn name string 10\ncolumn old long\nindex 1 unique k\nindex 2 dupl name\n",
                      "column k long\ncolumn name string 20\ncolumn city string 12\nindex 1 unique k\nindex 2 unique name\n"
                      "index 3 dupl city\n",
                      DBSAlterTableModeNotAtomic);
    EXPECT_EQ(r, DBSAlterTableOk);
    // Must be an ASSERT, because seen[0] is read right after it.
    ASSERT_EQ(seen.size(), 1u);
    const Seen& s = seen[0];
    EXPECT_EQ(s.shadow, 0);
    EXPECT_EQ(s.mode, DBSAlterTableModeNotAtomic);
    EXPECT_EQ(s.drop_index, Names{"2"});  // its duplicates flag changed
    EXPECT_EQ(s.drop_column, Names{"old"});
    EXPECT_EQ(s.modify_column, Names{"name"});
    EXPECT_EQ(s.create_column, Names{"city"});
    EXPECT_EQ(s.defaults, Names{"Paris"});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(s.create_index, (Names{"2", "3"}));
}

TEST_F(Alter, ADriverThatNeedsNoChangeForAColumnGetsNoModify) {
    // Replaces the answer 1 from SetUp. The longer name column is then the sole difference and
    // needs no command, so the result is the same as for equal definitions.
    fake.answer("db_column_change_possible", 0);
    EXPECT_EQ(alter(kBase, "column k long\ncolumn name string 20\nindex 1 unique k\n", 2), DBSAlterTableOkNoAction);
    EXPECT_EQ(fake.count("db_alter_table"), 0);
}

TEST_F(Alter, DifferencesThatAreNotPossible) {
    // A changed shape (an array) and a driver without the slot.
    EXPECT_EQ(alter(kBase, "column k long\ncolumn name string 10 array 2\nindex 1 unique k\n", 2),
              DBSAlterTableNotPossible);
    // Emptied after the first check, so that the refusal of the array comes from the changed shape
    // and not from the absent slot.
    fake.empty("db_alter_table");
    EXPECT_EQ(alter(kBase, "column k long\ncolumn name string 10\ncolumn x long\nindex 1 unique k\n", 2),
              DBSAlterTableNotPossible);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Alter, StringAndTstringAndCutMultibyteDefaults) {
    VMCset_store_mode(VMC_STORE_UTFT);  // multibyte strings keep their type
    EXPECT_EQ(alter(kBase, "column k long\ncolumn name mbstring 10\nindex 1 unique k\n", 2), DBSAlterTableNotPossible);
    const char* with_t = "column k long\ncolumn name string 10\ncolumn t mbstring 8\nindex 1 unique k\n";
    // Column t starts at 8 + 4 + 10 = 22. The zero bytes of the buffer follow 0x41, so the
    // character begun by 0x9b lacks its last two bytes; the next attempt supplies them as 0x42
    // 0x43.
    memcpy(defaults.data() + 22, "ab\x9b\x41", 4);  // a multibyte character cut after its first byte
    EXPECT_EQ(alter(kBase, with_t, 2), DBSAlterTableNotPossible);
    memcpy(defaults.data() + 22, "ab\x9b\x41\x42\x43", 6);
    EXPECT_EQ(alter(kBase, with_t, 2), DBSAlterTableOk);
    // Of the three alters, just the last one got as far as the driver.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(ends_in_partial_char("\x9b\x41\x42", 3), 1);
    EXPECT_EQ(ends_in_partial_char("a\x9b\x41\x42\x43", 5), 0);
    EXPECT_EQ(ends_in_partial_char("abc", 3), 0);
}

// An mlf column gives the table a shadow table, so adding note changes both and leads to two
// driver calls, the table first and the shadow second.
TEST_F(Alter, TheShadowTableAnswerCombinesWithTheTables) {
    const char* mlf_old = "column k long\ncolumn name string 10 mlf 2\nindex 1 unique k\n";
    const char* mlf_new = "column k long\ncolumn name string 10 mlf 2\ncolumn note string 8 mlf 2\nindex 1 unique k\n";
    struct Case {
        int32_t mode;
        // Used up in call order; a case with one answer expects that the second call is not made.
        std::vector<int> answers;  // table, shadow
        int32_t result;
        size_t calls;
    } cases[] = {
        {DBSAlterTableModeCheck, {0, 0}, DBSAlterTableNotAtomic, 2},  // two alters cannot be one
        {DBSAlterTableModeAtomic, {0, 0}, DBSAlterTableOk, 2},
        {DBSAlterTableModeAtomic, {0, -1}, DBSAlterTableError, 2},
        {DBSAlterTableModeNotAtomic, {2, 3}, DBSAlterTableNotPossible, 2},
        {DBSAlterTableModeAtomic, {3}, DBSAlterTableNotPossible, 1},  // no shadow call after "not possible"
        {DBSAlterTableModeAtomic, {-1}, DBSAlterTableError, 1},
    };
    for (const Case& k : cases) {
        // The calls are counted per case, so those of the case before must go first.
        seen.clear();
        answers = k.answers;
        EXPECT_EQ(alter(mlf_old, mlf_new, k.mode), k.result) << k.mode;
        // Stops before seen[1] is read when the number of calls is wrong.
        ASSERT_EQ(seen.size(), k.calls);
        if (k.calls == 2) {
            EXPECT_EQ(seen[1].shadow, 1);
            EXPECT_EQ(seen[1].create_column.size(), 2u);  // the column and its translation indicator
        }
    }
}

}  // namespace
