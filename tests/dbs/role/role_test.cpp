// Roles and permissions: request 9 read from its wire form, the levels of
// keys and thresholds of the command codes, conditions on a row's columns,
// logical and physical company numbers, the 'S' user, the tokeniser at its
// worst case, the condition tree; and request 9 through the server.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "../server/server_fixture.h"
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/session/dbs_session.h"
#include "dbs/role/dbs_role.h"
#include "dbsbase/wire/dbs_wire.h"
#include "dbsclient/dbsclient.h"
#include "platform/expr/expr.h"
#include "platform/res/debug_level.h"
#include "platform/res/res_main.h"
#include "platform/stream/stream.h"

namespace {

using zt::Role;
using zt::RoleEntry;

// Request 9 through its receive function; dbs_errno afterwards.
int read_roles(const std::vector<Role>& roles) {
    // The first byte of the encoding is cut off. The server test below sends the encoding whole,
    // but the receive function called here starts behind that byte.
    std::string bytes = zt::encode_roles(roles).substr(1);
    // The stream is opened on the memory of bytes, which therefore has to stay unchanged until
    // sclose.
    al_stream* s = smemopen(bytes.data(), static_cast<int32_t>(bytes.size()), "r");
    dbs_wire_in in = {s, 0, 0, 0, 0};
    dbs_errno = 0;
    dbs_read_roles(nullptr, &in);
    // Together with the next check this shows that exactly the request was read: no read past its
    // end and no byte left over. That must hold for refused roles too, or the next request would
    // start in the middle of this one.
    EXPECT_FALSE(in.eof);
    EXPECT_EQ(sgetc(s), -1) << "the whole request is read";
    sclose(s);
    return dbs_errno;
}

int count_roles() {
    int n = 0;
    // The argument 1 starts a new walk and 0 goes on with it. The position is kept on the other
    // side of the call, so two walks cannot be nested.
    for (dbs_role* r = dbs_role_first_next(1); r; r = dbs_role_first_next(0)) ++n;
    return n;
}

// A table "ttqdv111" with a long qty, a string name (8), a raw blob (4).
struct Table {
    dbs_column cols[3] = {};
    dbs_dd dd = {};
    dbs_session_table st = {};
    dbs_cursor cursor = {};
    char row[16] = {};
    // The members point at each other: the cursor at st, st at dd, dd at cols. A copied Table
    // would still point into the original, so tests use the object where it was made.
    Table() {
        strcpy(cols[0].name, "qty");
        cols[0].type = DBS_T_LONG, cols[0].offset = 0, cols[0].size = 4;
        // Stored in capitals while the conditions below write name, so the column lookup must not
        // depend on case.
        strcpy(cols[1].name, "NAME");
        cols[1].type = DBS_T_STRING, cols[1].offset = 4, cols[1].size = 8;
        strcpy(cols[2].name, "raw");
        cols[2].type = DBS_T_RAW, cols[2].offset = 12, cols[2].size = 4;
        strcpy(dd.tname, "ttqdv111");
        dd.columns = cols;
        dd.n_total_columns = dd.n_columns = 3;
        // The columns fill the row without gaps: 0 to 3, 4 to 11 and 12 to 15, together 16 bytes.
        dd.row_len = 16;
        st.dd = &dd;
        cursor.table = &st;
        cursor.row = row;
    }
    const char* with(int32_t qty, const char* name) {
        // The long is stored with its highest byte first: 11 becomes 00 00 00 0b and -5 becomes ff
        // ff ff fb.
        row[0] = static_cast<char>(qty >> 24), row[1] = static_cast<char>(qty >> 16);
        row[2] = static_cast<char>(qty >> 8), row[3] = static_cast<char>(qty);
        // The string column is filled up with blanks, not zeros. A name may have at most 8
        // characters, since a longer one would run into the raw column.
        memset(row + 4, ' ', 8);
        memcpy(row + 4, name, strlen(name));
        // This is the object's own buffer, so the next call overwrites the row returned by this
        // one.
        return row;
    }
};

class Roles : public ::testing::Test {
protected:
    void SetUp() override {
        saved_type = main_res.usertype;
        // Type 'S' passes without roles, so a refusal could not be tested with it.
        main_res.usertype = 'U';
    }
    void TearDown() override {
        // The roles are process-wide; an empty request removes those of the test before the next
        // one runs.
        read_roles({});
        main_res.usertype = saved_type;
    }
    char saved_type = 0;
};

// A level is enough when it reaches the threshold of the command code. The tests here fix these
// limits: 26 passes at 2, 23 at 4 but not at 2, 22 at 8 but not at 4, and 21 at 16 but not at 8.
TEST_F(Roles, StarKeyLevelsAgainstTheThresholds) {
    ASSERT_EQ(read_roles({{"all", {{{"*:*", 16, ""}}}}}), 0);
    for (int code : {4, 5, 6, 7, 21, 22, 23, 26}) EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, code, 5, 5), 0);
    ASSERT_EQ(read_roles({{"ins", {{{"*:*", 8, ""}}}}}), 0);
    // Reset so that DBS_E_NOT_ALLOWED below can only come from the refused action.
    dbs_errno = 0;
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 21, 5, 5), -1);
    EXPECT_EQ(dbs_errno, DBS_E_NOT_ALLOWED);
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 4, 5, 5), -1);
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 22, 5, 5), 0);
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 23, 5, 5), 0);
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 26, 5, 5), 0);
    // A code without a threshold satisfies nothing.
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 99, 5, 5), -1);
    // Company numbers outside 0..999 match no key.
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 26, 1000, 1000), -1);
}

std::string traced;
int trace_printer(const char* fmt, ...) {
    // A line of more than 511 characters is cut in traced, while the return value is still its
    // full length.
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    traced += line;
    return n;
}

TEST_F(Roles, TraceLinesWithTheDebugBit) {
    const uint32_t saved = debug_level;
    traced.clear();
    // The printer and the debug bit are set before the request, because the lines are written
    // while the roles are being read.
    dbs_roles_set_printer(trace_printer);
    debug_level = saved | DBS_ROLE_TRACE_BIT;
    ASSERT_EQ(read_roles({{"clerk", {{{"ttqdv111:*", 4, ""}, {"ttqdv111:100", 2, "qty > 1"}}}}}), 0);
    debug_level = saved;
    read_roles({});
    dbs_roles_set_printer(nullptr);
    EXPECT_NE(traced.find("LINE: read role entry line no          :     1             : 'ttqdv111:*'\n"),
              std::string::npos) << traced;
    EXPECT_NE(traced.find("LINE: read role entry line no          :     2             : 'ttqdv111:100'\n"),
              std::string::npos) << traced;
    EXPECT_NE(traced.find("PERM: ttqdv111:100"), std::string::npos) << traced;
    EXPECT_NE(traced.find("cond [qty > 1]\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("ROLE: role name clerk"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("LINE:", traced.find("cond [qty > 1]")), std::string::npos) << "nothing after the bit is off";
}

TEST_F(Roles, KeysOfEveryLevelMostSpecificFirst) {
    // The level here is the rank of a key, from the most specific to "*:*", and not the permission
    // level of a role entry. The company number is written with three digits, so 7 gives 007.
    struct Case {
        int level;
        const char* key;
    } cases[] = {{5, "ttqdv111:007c"}, {6, "ttqdv111:*c"}, {7, "ttqdv111:007"}, {8, "ttqdv111:*"},
                 {9, "ttqdv:007"},     {10, "ttqdv:*"},    {11, "tt:007"},      {12, "tt:*"},
                 {13, "*:007"},        {14, "*:*"}};
    for (const Case& c : cases) EXPECT_STREQ(get_perm_level_name(7, c.level, "ttqdv111"), c.key);
    EXPECT_STREQ(get_perm_level_name(7, 4, "ttqdv111"), "ttqdv111");
    // The module key of level 10 wins over the package's level 12.
    ASSERT_EQ(read_roles({{"r", {{{"tt:*", 16, ""}}, {{"ttqdv:*", 2, ""}}}}}), 0);
    // "tt:*" would give 16, but the search stops at the more specific "ttqdv:*" with 2, which is
    // too low for code 23.
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 23, 7, 7), -1);
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 26, 7, 7), 0);
    // This table is outside the ttqdv module, so its first matching key is "tt:*" and level 16
    // covers code 21.
    EXPECT_EQ(dbs_action_allowed("ttxyz111", nullptr, 21, 7, 7), 0);
}

TEST_F(Roles, ConditionOnTheRowFallsThroughToLessSpecificKeys) {
    Table t;
    ASSERT_EQ(read_roles({{"cond", {{{"ttqdv111:000", 4, "qty > 10 and name = \"ok\""}}, {{"*:*", 2, ""}}}}}), 0);
    // The column holds "ok" and six blanks, so trailing blanks must not count in the comparison.
    EXPECT_EQ(dbs_perm_check(t.with(11, "ok"), &t.cursor, 23), 0);
    // 10 is not greater than 10, so the search moves on to "*:*", whose level 2 does not reach the
    // threshold of code 23.
    EXPECT_EQ(dbs_perm_check(t.with(10, "ok"), &t.cursor, 23), -1);
    EXPECT_EQ(dbs_perm_check(t.with(11, "no"), &t.cursor, 23), -1);
    EXPECT_EQ(dbs_perm_check(t.with(-5, "ok"), &t.cursor, 26), 0);  // "*:*" gives reading
    // Company 1: the conditioned key is not the one looked up.
    t.dd.compnr = t.dd.phys_compnr = 1;
    // With company 1 the key searched for is "ttqdv111:001". The entry for 000 is not found
    // although the row meets its condition, and "*:*" gives only level 2.
    EXPECT_EQ(dbs_perm_check(t.with(11, "ok"), &t.cursor, 23), -1);
    // Without a row a conditioned group gives level 1: the next key is not tried.
    t.dd.compnr = t.dd.phys_compnr = 0;
    EXPECT_EQ(dbs_perm_check_table(&t.dd, 26), -1);
}

TEST_F(Roles, RawColumnConditionNeverMatches) {
    Table t;
    ASSERT_EQ(read_roles({{"raw", {{{"ttqdv111:000", 16, "raw = 0"}}}}}), 0);
    EXPECT_EQ(dbs_perm_check(t.with(1, "x"), &t.cursor, 21), -1);
    // The same key and level with a condition on the long column does match a zero, so the refusal
    // above comes from the column type and not from the key.
    ASSERT_EQ(read_roles({{"raw", {{{"ttqdv111:000", 16, "qty = 0"}}}}}), 0);
    EXPECT_EQ(dbs_perm_check(t.with(0, "x"), &t.cursor, 21), 0);
}

TEST_F(Roles, LogicalAndPhysicalCompanyBothAllowed) {
    ASSERT_EQ(read_roles({{"a", {{{"*:100", 16, ""}}}}, {"b", {{{"*:200", 16, ""}}}}}), 0);
    // Both company numbers need permission, but one role may give the one and a second role the
    // other.
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 21, 200, 100), 0);  // by different roles
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 21, 300, 100), -1);
    // The numbers are exchanged to show that both places are checked; company 300 has no key in
    // either role.
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 21, 100, 300), -1);
}

TEST_F(Roles, UserTypeSPassesWithoutRoles) {
    Table t;
    ASSERT_EQ(read_roles({}), 0);
    EXPECT_EQ(dbs_perm_check(t.with(0, ""), &t.cursor, 21), -1);
    main_res.usertype = 'S';
    EXPECT_EQ(dbs_perm_check(t.with(0, ""), &t.cursor, 21), 0);
    EXPECT_EQ(dbs_perm_check_table(&t.dd, 4), 0);
}

TEST_F(Roles, BadRolesAreDroppedWholeAndTheRequestReadOn) {
    // A syntax error drops its role, 302 stays; the next role is kept.
    EXPECT_EQ(read_roles({{"bad", {{{"*:*", 16, ""}}, {{"tt:*", 16, "qty > > 1"}}}}, {"good", {{{"tt:*", 2, ""}}}}}),
              DBS_E_ROLE_SYNTAX);
    EXPECT_EQ(count_roles(), 1);
    // The group "*:*" with level 16 had been read before the syntax error came. Had it stayed,
    // code 21 would be allowed here.
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 21, 1, 1), -1);
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 26, 1, 1), 0);
    // A second role of a known name is read and not attached anywhere; a
    // key twice in one role fails that role.
    EXPECT_EQ(read_roles({{"r", {{{"tt:*", 2, ""}}}}, {"r", {{{"*:*", 16, ""}}}}, {"s", {{{"x:*", 2, ""}}, {{"x:*", 16, ""}}}},
                          {"t", {}}}),
              0);
    // Four roles were sent and two remain: the first "r" and the empty "t". The second "r" is not
    // attached and "s" fails on its double key, neither of which sets dbs_errno.
    EXPECT_EQ(count_roles(), 2);
    // The level 16 of the second "r" must not be merged into the first, which gives only 2.
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 22, 1, 1), -1);
    EXPECT_EQ(dbs_action_allowed("xxxxxxxx", nullptr, 26, 1, 1), -1);
    // A key without a company number.
    EXPECT_EQ(read_roles({{"k", {{{"ttqdv111", 16, ""}}}}}), DBS_E_ROLE_SYNTAX);
    EXPECT_EQ(count_roles(), 0);
}

TEST_F(Roles, EachRequestReplacesTheRoles) {
    ASSERT_EQ(read_roles({{"all", {{{"*:*", 16, ""}}}}}), 0);
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 21, 1, 1), 0);
    ASSERT_EQ(read_roles({{"all", {{{"*:*", 2, ""}}}}}), 0);
    // The same role name in a later request is no duplicate, because the earlier roles are gone by
    // then. The level falls from 16 to 2 and code 21 is refused.
    EXPECT_EQ(dbs_action_allowed("ttqdv111", nullptr, 21, 1, 1), -1);
    EXPECT_EQ(count_roles(), 1);
}

TEST_F(Roles, GroupsWithSeveralEntriesAndTheTableNameKey) {
    Table t;
    // The same key may stand twice inside one group, with different conditions; only a repetition
    // in a second group fails the role.
    ASSERT_EQ(read_roles({{"g", {{{"ttqdv111:000", 16, "qty = 1"}, {"ttqdv111:000", 4, "qty = 2"}},
                                  {{"ttqdv111:*", 8, ""}}}}}),
              0);
    EXPECT_EQ(dbs_perm_check(t.with(1, ""), &t.cursor, 21), 0);
    EXPECT_EQ(dbs_perm_check(t.with(2, ""), &t.cursor, 23), 0);
    // For qty 2 the second entry matches with level 4, and that is final. The search does not go
    // on to "ttqdv111:*", whose level 8 would have allowed code 22.
    EXPECT_EQ(dbs_perm_check(t.with(2, ""), &t.cursor, 22), -1);
    EXPECT_EQ(dbs_perm_check(t.with(3, ""), &t.cursor, 22), 0);  // on to "ttqdv111:*"
    dbs_role* r = dbs_role_first_next(1);
    ASSERT_TRUE(r);
    // The bare table name finds the groups of that table: next_group leads from one key to the
    // next, and next leads to the further entries of the same key.
    dbs_perm* byname = dbs_role_find_perm(r, "ttqdv111");
    ASSERT_TRUE(byname);
    EXPECT_STREQ(byname->key, "ttqdv111:000");
    ASSERT_TRUE(byname->next_group);
    EXPECT_STREQ(byname->next_group->key, "ttqdv111:*");
    EXPECT_EQ(byname->next->level, 4);
}

TEST(RoleTokens, OneLetterIdentifiersAtTheWorstCase) {
    // Every second character an identifier: each grows by two.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += i ? "+a" : "a";
    char* out = dbs_role_tokenise(text.data(), static_cast<int32_t>(text.size()));
    ASSERT_TRUE(out);
    // 2000 letters and 1999 plus signs are 3999 characters, and each letter gets "$_" added, which
    // makes 7999.
    EXPECT_EQ(strlen(out), text.size() + 2 * 2000);
    // The size must leave room for the closing zero as well, hence the 1.
    EXPECT_LE(static_cast<int32_t>(strlen(out)) + 1, dbs_role_tokens_size(static_cast<int32_t>(text.size())));
    free(out);
    EXPECT_GE(dbs_role_tokens_size(1), 4);  // "a" gives "a$_"
    // The words and and or stay as they are in either case, quoted text is not touched, and dots,
    // digits and dollar signs belong to an identifier. In "3e" no exponent follows, so 3 is the
    // number and e becomes an identifier.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a AND b or C", "a$_ AND b$_ or C$_"},
                 {"x1.y$z_ > 1.5e+3", "x1.y$z_$_ > 1.5e+3"},
                 {"n = \"and q\"", "n$_ = \"and q\""},
                 {"date < 3e", "date$_ < 3e$_"},
                 {"_", "_$_"}};
    for (const Case& c : cases) {
        char* t = dbs_role_tokenise(c.in, static_cast<int32_t>(strlen(c.in)));
        EXPECT_STREQ(t, c.out);
        free(t);
    }
}

TEST(RoleTokens, WorstCaseConditionIsReceivedAndEvaluated) {
    Table t;
    std::string cond = "qty";
    for (int i = 0; i < 500; ++i) cond += "+q";
    cond += " = 7";  // q is no column: every q gives no value
    char saved = main_res.usertype;
    // This test does not use the fixture, so it sets the user type, clears the roles and restores
    // the type itself.
    main_res.usertype = 'U';
    read_roles({{"w", {{{"*:*", 16, cond}}}}});
    EXPECT_EQ(count_roles(), 1);
    // The row has qty 7, but one operand without a value leaves the whole sum without one, so the
    // condition fails and the level 16 is not given.
    EXPECT_EQ(dbs_perm_check(t.with(7, ""), &t.cursor, 21), -1);
    read_roles({});
    main_res.usertype = saved;
}

TEST(RoleTree, SplitsAtTheWeakestOperatorOutsideParentheses) {
    // 32 is the length of the text, with each escaped quote counted as one character; it has to be
    // changed together with the text.
    char* text = dbs_role_tokenise("((a > 1) and b = \"x\") or c * 2.5", 32);
    YyProgram p = yy_compile(text);
    free(text);
    ASSERT_TRUE(p);
    const YyToken* first = yy_program_tokens(p);
    // The range given to dbs_role_operands includes both ends, so last has to stop at the token
    // before YY_T_END.
    const YyToken* last = first;
    while (last[1].code != YY_T_END) ++last;
    dbs_errno = 0;
    dbs_role_node* n = dbs_role_operands(first, last);
    ASSERT_TRUE(n);
    // The or is the only operator outside parentheses besides the multiplication, and it binds
    // weaker, so it becomes the root. The and inside the parentheses is its left side and c * 2.5
    // its right.
    EXPECT_EQ(n->op, 0x122);
    ASSERT_EQ(n->left.kind, DBS_OPND_NODE);
    EXPECT_EQ(n->left.node->op, 0x10f);
    dbs_role_node* gt = n->left.node->left.node;
    ASSERT_TRUE(gt);
    EXPECT_EQ(gt->op, YY_T_GT);
    EXPECT_EQ(gt->left.kind, DBS_OPND_NAME);
    EXPECT_STREQ(gt->left.text, "a$_");
    EXPECT_EQ(gt->right.kind, DBS_OPND_LONG);
    EXPECT_EQ(gt->right.integer, 1);
    EXPECT_EQ(n->left.node->right.node->right.kind, DBS_OPND_TEXT);
    EXPECT_EQ(n->right.node->op, YY_T_TIMES);
    EXPECT_EQ(n->right.node->right.kind, DBS_OPND_DOUBLE);
    EXPECT_DOUBLE_EQ(n->right.node->right.dbl, 2.5);
    dbs_role_tree_free(n);
    // A single operand: no node; an operand of another kind: 217.
    EXPECT_EQ(dbs_role_operands(first + 2, first + 2), nullptr);
    yy_free(p);
    // The text is already in the form the tokeniser gives, so it goes to the compiler directly.
    p = yy_compile("a$_ = true");
    first = yy_program_tokens(p);
    EXPECT_EQ(dbs_role_operands(first, first + 2), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_TOKEN);
    yy_free(p);
}

TEST(RoleRequest, ThroughTheServer) {
    zt::ServerRun run(zt::Transport::Socketpair);
    run.client.init(zt::InitArgs{});  // 519 without a company-number set: roles need none
    EXPECT_EQ(run.client.errno_only(zt::encode_roles({{"r1", {{{"*:*", 8, ""}}}}})), 0);
    // The faulty condition is answered with 302 and the connection goes on: the empty request
    // below is still served.
    EXPECT_EQ(run.client.errno_only(zt::encode_roles({{"r2", {{{"*:*", 8, "a = ("}}}}})), 302);
    // The log shows the condition as it was sent, without the "$_" that the tokeniser adds to
    // identifiers.
    EXPECT_NE(run.log().find("Syntax error Role : *:* : [a = (]"), std::string::npos) << run.log();
    EXPECT_EQ(run.client.errno_only(zt::encode_roles({})), 0);
    EXPECT_EQ(run.client.detach(), 0);
}

}  // namespace
