// The query-tree reader from byte fixtures: every section and operand token
// read into the QPS and shown by its dump, condition lists, protocol errors
// for bad tokens and client indexes out of range, and an unknown handle's
// request read whole.
#include <gtest/gtest.h>

#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "rds/rds.h"
#include "../qp_fixture.h"

namespace {

using zt::QpRun;
using zt::QueryTokens;

// A statement over two tables with a WHERE of `cond` (a condition with its
// EndExpr), read and dumped.
std::string dump_where(const std::string& cond, const std::string& sections = "") {
    // With trace mask 0 the reader writes no tree of its own, so the log holds the dump requested
    // below.
    QpRun run(0);
    QueryTokens t;
    // The statement offers what a condition may refer to by index: tables 0 (kunde) and 1
    // (auftrag), host slots 0 and 1, one subquery slot and one input column.
    t.sel().tables(5, {{"kunde", 1}, {"auftrag", 2}}).outcols({{0, 0, "nr"}, {0, 1, "betrag", 5, 8, 1}});
    t.incols({{7, 3, 4, 1}}).hostvar(2).subq_var(1);
    t.raw(sections).where().raw(cond).end_query().end_msg();
    int32_t h = 0;
    run.request(&h, 1, t.bytes);
    EXPECT_EQ(run.rc, 0);
    QPS* q = qs_find_query(h, 1);
    EXPECT_NE(q, nullptr);
    // A missing query has already been reported; the empty text makes the caller's searches fail
    // too instead of dumping a null pointer.
    if (!q) return "";
    qp_dump_qps(q);
    qs_close_query(q, h);
    return run.log();
}

// Sends one statement with nearly all its sections and compares the stored fields and the dump
// with what was sent.
TEST(Reader, StatementSectionsAreReadAndDumped) {
    QpRun run(0);
    QueryTokens t;
    // The empty table list claims both tables for the statement, as the first_table and next
    // checks below show.
    t.sel().tables(5, {{"kunde", 1}, {"auftrag", 2}}).query_tbl({});
    t.outcols({{0, 0, "nr"}, {7, 1, "", 3, 4, 1}}).incols({{7, 3, 4, 1}, {8, 6, 10, 1}}).map({{0, 1}});
    t.hostvar(1).subq_var(0).rds_full(3).qid(4711);
    // Token 1 is "=". The constant 42 is typed by the column across from it, hence "Bind (Col nr)"
    // in the dump.
    t.where().tok(1).col(0, "nr").l(42).end_expr();
    t.group_by({0}).having().tok(3).having_col(1, "betrag", 3).l(100).end_expr();
    // Each pair is an output column and a descending flag, so {1, 1} is dumped as 1(D) and {0, 0}
    // as 0(A).
    t.order_by({{1, 1}, {0, 0}});
    // Three hints of different length: kind 1 with a 32-bit row count, kind 5 with a text, and
    // kind 7 with nothing behind it.
    t.hints(3).i8(1).i32(10).i8(5).str("FULL(a)").i8(7);
    t.end_query().end_msg();
    int32_t h = 0;
    std::string reply = run.request(&h, 9, t.bytes);
    EXPECT_EQ(run.rc, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(zt::decode_query_reply(reply).token, -1);  // status 1: nothing after the handle
    QPS* q = qs_find_query(h, 9);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->status, QPS_STATUS_NEW);
    EXPECT_EQ(q->flags, QPS_DB_EXPR | QPS_FIX_SETS | QPS_OUT_DESCS | QPS_DD_MISSING);
    EXPECT_EQ(q->query->qflags, QQ_SELECT | QQ_GROUPED | QQ_ORDERED);
    EXPECT_EQ(q->rds_full, 3);
    EXPECT_STREQ(q->tables[1].alias, "b");
    EXPECT_EQ(q->query->first_table, &q->tables[0]);
    EXPECT_EQ(q->tables[0].next, &q->tables[1]);
    qp_dump_qps(q);
    std::string log = run.log();
    // The parts are searched for one by one, so their order in the log is not tested. Node flags
    // are in octal: 011 is the AND bit plus the leaf bit.
    for (const char* part :
         {"Sql id ", " company 005 sid 9 flag 53 (QID : 4711)\n", "Input Columns (total 2)\n",
          "   [ 1] idx  8 type  6 size 10 depth  1\n", "Rds In:\n", "Output Columns (total 2)\n", "   [ 0] nr\n",
          "   [ 1] ??\n", "Rds Full: 3\n", "IO Map (total 1)\n", "   [ 0] in 0 out 1\n", "All tables\n",
          "   kunde flag 0\n", "Tables\n", "   kunde (a) dep 1 flag 00\n", "      Used columns\n", "         kunde(a).nr\n",
          "   auftrag (b) dep 2 flag 00\n", "Where expression\n", "   [", "]  flag 011 cost 0 next_eval -1 next -1\n",
          "      Operand1: kunde(a).nr\n", "      Operator: =\n", "      Operand2: Bind (Col nr) Value: '42'\n",
          "      Flag: 040\n", "Group By Ids: 0\n", "Having Columns\n", "   auftrag(b).betrag\n", "Having expression\n",
          "      Operator: >\n", "Order By Ids: 1(D) 0(A)\n", "Hints:\n", "   buffer 10 rows\n",
          "   string hint: FULL(a)\n", "   hint: no hints\n"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
    EXPECT_EQ(qs_find_query(h, 10), nullptr);  // another session's lookup finds nothing
    // Closing removes the handle even for the session that owns it, which the next lookup
    // confirms.
    qs_close_query(q, h);
    EXPECT_EQ(qs_find_query(h, 9), nullptr);
}

// One operand in wire form, with pieces of text that must turn up anywhere in the dump.
struct OperandCase {
    const char* name;
    std::string operand;  // the right operand of "=" against kunde.nr
    std::vector<std::string> dumped;
};

// Puts each operand on the right of "nr = ..." and checks how it was read and typed. Only one
// thing varies per case, so a failure points at that operand's token.
TEST(Reader, EveryOperandToken) {
    auto op = [] { return QueryTokens(); };
    // The expected texts also fix the typing rules. The set is sent as 2, 1 and dumped as 1, 2, so
    // its rows come out sorted. A constant in the range (156) takes the type of column nr, while
    // the one in the addition (150) is typed by itself as type 3, size 4. Operator 111 is accepted
    // by the reader although the dump has no name for it. Texts with zero bytes need an explicit
    // length, or they would end at the first one.
    const std::vector<OperandCase> cases = {
        {"text", op().s("abc").bytes, {"Operand2: Bind (Col nr) Value: 'abc'\n"}},
        {"long", op().l(-7).bytes, {"Value: '-7'\n"}},
        {"double", op().d(1.5, 2, 1).bytes, {"Value: '1.500000' (diga 2 rnd 1)\n"}},
        {"set", op().set(3, 4, std::string("\0\0\0\2\0\0\0\1", 8), 2).bytes, {"Dump Info on RDS:\n", "[ 0] type   3 dept   1 size   4 offset   0\n", "[lng]1 \n[lng]2 \n"}},
        {"column", op().col(1, "knr").bytes, {"Operand2: auftrag(b).knr\n"}},
        {"host variable", op().host(1).bytes, {"Operand2: Bind (Col nr) Value: Unknown\n"}},
        {"subquery slot", op().subq_slot(0).bytes, {"Bind (Col nr) Value: Unknown\n"}},
        {"input column", op().incol(0).bytes, {"Bind (Col nr) Value: '0'\n"}},
        {"nop", op().nop().bytes, {"Operand2:  --\n"}},
        {"combined", op().combined(2).col(1, "a").col(1, "b").bytes, {"Combined {\n", "(0) auftrag(b).a\n", "(1) auftrag(b).b\n", "}\n"}},
        {"sub-expression", op().sub(150).col(1, "a").l(1).bytes, {"Sub expr: (type 150)\n", " Operand1: auftrag(b).a\n", " Operator: +\n", " Operand2: Bind (type 3 size 4) Value: '1'\n"}},
        {"range", op().sub(156).l(1).l(9).bytes, {"Sub expr: (type 156)\n", " Operator: AND\n", "Bind (Col nr) Value: '9'\n"}},
        {"indexing", op().sub(158).col(1, "a").l(1).l(2).l(3).bytes, {"Indexing\n", "index1: ", "size: "}},
        {"like pair operator", op().sub(111).col(1, "a").s("x%").bytes, {"Sub expr: (type 111)\n", " Operator: Unknown operator\n"}},
        {"subquery", op().subquery(0, 1, "knr").query_tbl({1}).end_query().bytes, {"Operand2: Sub Query: 0x", "Query 0x", " flag 02002\n", "auftrag (b) dep 2 flag 01\n", "Output Columns (total 1)\n"}},
        {"count subquery", op().subquery(7).query_tbl({1}).end_query().bytes, {"Sub Query: 0x"}},
    };
    for (const OperandCase& c : cases) {
        // A fresh request per case; the operand's bytes go in unchanged between the column and
        // EndExpr.
        std::string cond = QueryTokens().tok(1).col(0, "nr").raw(c.operand).end_expr().bytes;
        std::string log = dump_where(cond);
        for (const std::string& part : c.dumped) EXPECT_NE(log.find(part), std::string::npos) << c.name << ": " << part << "\n---\n" << log;
    }
}

// The same operator token ends up as a different operator depending on the operands beside it, so
// each step checks the operator after reading, not the token sent.
TEST(Reader, CompanyNumberOperands) {
    // Compnr (28) of the table against a company-number operand of a bind.
    std::string log = dump_where(QueryTokens().tok(28).compnr_tbl(1).compnr_oper().l(3).end_expr().bytes);
    // With a table's company number on the left, operator 28 stays as it is and the table gets
    // marked, as its flag shows in octal.
    EXPECT_NE(log.find("Operand1: Compnr of auftrag\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Operator: Compnr\n"), std::string::npos) << log;
    EXPECT_NE(log.find("auftrag flag 10100\n"), std::string::npos) << log;  // 0x1000 and 0x40
    // "=" of a column against a company-number operand over a set becomes IN.
    log = dump_where(QueryTokens().tok(1).col(0, "nr").compnr_oper().set(3, 4, std::string(4, '\0'), 1).end_expr().bytes);
    // The set here holds a single row, a long of zero; being a set is enough to change the
    // operator.
    EXPECT_NE(log.find("Operator: IN\n"), std::string::npos) << log;
    // Compnr with any other left operand is a CompnrChk.
    log = dump_where(QueryTokens().tok(28).col(0, "nr").l(3).end_expr().bytes);
    EXPECT_NE(log.find("Operator: CompnrChk\n"), std::string::npos) << log;
}

// Nests an OR list inside AND conditions and checks which connector each node carries after
// reading.
TEST(Reader, ConnectorListsAndNesting) {
    QueryTokens c;
    c.tok(161).tok(1).col(0, "a").l(1).tok(161).tok(5).col(0, "b").l(2);
    // Token 160 opens the OR list and 161 stands for AND. The conditions on c and d become 012
    // (OR, leaf), while the node holding them has plain 01: AND without the leaf bit, as its child
    // is a list.
    c.tok(160).tok(1).col(1, "c").l(3).tok(1).col(1, "d").l(4).end_list().end_list().end_expr();
    std::string log = dump_where(c.bytes);
    for (const char* part : {"]  flag 011 cost 0", "   AND (01)\n", "]  flag 01 cost 0", "      [", "]  flag 012 cost 0",
                             "      OR (012)\n", "Operand1: auftrag(b).d\n"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
}

TEST(Reader, TreeDumpAfterReadingWithMask8) {
    // The mask makes the reader dump the tree itself; this test never calls qp_dump_qps.
    QpRun run(QPT_TREE);
    QueryTokens t;
    t.sel().tables(0, {{"kunde", 1}}).outcols({{0, 0, "nr"}}).where().tok(1).col(0, "nr").l(1).end_expr();
    t.end_query().end_msg();
    int32_t h = 0;
    run.request(&h, 1, t.bytes);
    std::string log = run.log();
    EXPECT_NE(log.find("Dump Tree\n   ["), std::string::npos) << log;
    qs_close_query(qs_find_query(h, 1), h);
}

// First sends the sections in an order that must fail, then the same assignments in the right
// order, with index and join-order hints added.
TEST(Reader, UpdateAssignmentsAndHints) {
    QpRun run(0);
    QueryTokens t;
    t.upd().tables(1, {{"kunde", 1}, {"ort", 1}}).update_spec(2).text("name").s("x").text("plz").host(0);
    t.hostvar(1);  // out of the fixed order: the statement ends there
    t.end_query().end_msg();
    int32_t h = 0;
    zt::QueryReply r = run.ask(&h, 1, t.bytes);
    // DBV_HOSTVAR after DBV_UPDATE_SPEC names a slot that does not exist yet.
    EXPECT_EQ(r.token, zt::QR_ERROR);
    // The host slots must be announced before an assignment uses them; here host(0) is read while
    // none exist.
    EXPECT_EQ(r.err, 511);

    QueryTokens u;
    u.upd().tables(1, {{"kunde", 1}, {"ort", 1}}).hostvar(1).update_spec(2).text("name").s("x").text("plz").host(0);
    // Table numbers in hints count from 1. Kind 0 lists indexes until a 0: table 2 (ort), mode 2
    // (descending), two parts 1 and 3; then table 1 (kunde), mode 1 (ascending), one part 9. Kind
    // 6 with 2 1 gives kunde order number 2 and ort 1.
    u.hints(2).i8(0).i8(2).i8(2).i8(2).i8(1).i8(3).i8(1).i8(1).i8(1).i8(9).i8(0).i8(6).i8(2).i8(1);
    u.end_query().end_msg();
    // Handle 0 again, so the second statement gets a query of its own instead of the one that
    // failed.
    h = 0;
    run.request(&h, 1, u.bytes);
    ASSERT_EQ(run.rc, 0);
    QPS* q = qs_find_query(h, 1);
    ASSERT_NE(q, nullptr);
    // The list runs in reverse order of the wire.
    ASSERT_NE(q->query->set_list, nullptr);
    EXPECT_STREQ(qp_colref_name(q->query->set_list->target), "plz");
    EXPECT_STREQ(qp_colref_name(q->query->set_list->next->target), "name");
    // The head of the list is plz, whose value is the host variable; it is bound by the column it
    // is assigned to.
    EXPECT_EQ(q->query->set_list->expr->value.bind->bind_flags, QB_COLUMN);
    EXPECT_EQ(q->tables[0].order_no, 2);
    EXPECT_EQ(q->tables[1].order_no, 1);
    qp_dump_hints(q->query->hints, 0);
    std::string log = run.log();
    for (const char* part : {"   Index: 1 3 Table: ort Mode: descending\n", "   Index: 9 Table: kunde Mode: ascending\n",
                             "   ordered\n"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
    qs_close_query(q, h);
}

// A whole request, EndMsg included, that breaks one rule; the name appears when a check fails.
struct BadCase {
    const char* name;
    std::string tokens;
};

// Whatever the mistake, the client gets the same error number and text, and the query, if there is
// one, is marked with the protocol status.
TEST(Reader, BadTokensAndIndexesAre511WithStatus23) {
    // A correct beginning with a single table, so table 0 is the only valid index and what a case
    // adds is the one thing wrong.
    auto stmt = [] { return QueryTokens().sel().tables(0, {{"kunde", 1}}); };
    // Many cases sit just past the end of a range: table 1 of one table, host slot 1 of one slot,
    // input column 0 of none, group-by column 1 of one. Others break a rule between sections, such
    // as HAVING without GROUP BY or a second statement, or send a set whose sizes do not fit: a
    // type 3 row one byte wide, or an image with a count of -1.
    const std::vector<BadCase> cases = {
        {"request token", QueryTokens().tok(199).end_msg().bytes},
        {"operand token", stmt().where().tok(1).col(0, "a").tok(99).end_expr().end_query().end_msg().bytes},
        {"predicate operator", stmt().where().tok(32).end_expr().end_query().end_msg().bytes},
        {"missing EndExpr", stmt().where().tok(1).col(0, "a").l(1).tok(166).end_query().end_msg().bytes},
        {"table index", stmt().outcols({{0, 1, "nr"}}).end_query().end_msg().bytes},
        {"column kind", stmt().outcols({{11, 0, "nr"}}).end_query().end_msg().bytes},
        {"claimed table", stmt().query_tbl({3}).end_query().end_msg().bytes},
        {"table claimed twice", stmt().query_tbl({0, 0}).end_query().end_msg().bytes},
        {"second statement", stmt().end_query().sel().end_query().end_msg().bytes},
        {"host slot", stmt().hostvar(1).where().tok(1).col(0, "a").host(1).end_expr().end_query().end_msg().bytes},
        {"host value slot", stmt().hostvar(1).end_query().hvars(1).slot(2).l(5).end_msg().bytes},
        {"input column", stmt().where().tok(1).col(0, "a").incol(0).end_expr().end_query().end_msg().bytes},
        {"map pair", stmt().outcols({{0, 0, "nr"}}).incols({{0}}).map({{0, 1}}).end_query().end_msg().bytes},
        {"group by id", stmt().outcols({{0, 0, "nr"}}).group_by({1}).end_query().end_msg().bytes},
        {"order by id", stmt().outcols({{0, 0, "nr"}}).order_by({{2, 0}}).end_query().end_msg().bytes},
        {"hint table", stmt().hints(1).i8(0).i8(2).i8(0).i8(0).i8(0).end_query().end_msg().bytes},
        {"hint key parts", stmt().hints(1).i8(0).i8(1).i8(0).i8(5).raw("\1\2\3\4\5").i8(0).end_query().end_msg().bytes},
        {"update not a bind", QueryTokens().upd().tables(0, {{"kunde", 1}}).update_spec(1).text("a").col(0, "b").end_query().end_msg().bytes},
        {"having without group by", stmt().outcols({{0, 0, "nr"}}).having().tok(1).col(0, "a").l(1).end_expr().end_query().end_msg().bytes},
        {"company number", QueryTokens().sel().tables(1000, {{"kunde", 1}}).end_query().end_msg().bytes},
        {"value token", stmt().hostvar(1).end_query().hvars(1).slot(0).tok(40).end_msg().bytes},
        {"set width", stmt().where().tok(13).col(0, "a").set(3, 1, std::string(1, '\1'), 1).end_expr().end_query().end_msg().bytes},
        {"image size", stmt().where().tok(13).col(0, "a").tok(36).i8(3).i16(4).i32(0).i32(-1).i32(0).end_expr().end_query().end_msg().bytes},
    };
    for (const BadCase& c : cases) {
        // A new run per case, since after a protocol error the rest of the input can no longer be
        // split into requests.
        QpRun run(0);
        int32_t h = 0;
        zt::QueryReply r = run.ask(&h, 1, c.tokens);
        EXPECT_EQ(run.rc, QS_STREAM_LOST) << c.name;
        EXPECT_EQ(r.token, zt::QR_ERROR) << c.name;
        EXPECT_EQ(r.err, 511) << c.name;
        EXPECT_EQ(r.text, "Version of client versus server not correct") << c.name;
        QPS* q = qs_find_query(h, 1);
        // The check allows for a request that fails without leaving a query under the handle.
        if (q) {
            EXPECT_EQ(q->status, QPS_STATUS_PROTOCOL) << c.name;
            qs_close_query(q, h);
        }
    }
}

// A request for an unknown handle must still be consumed to its EndMsg; otherwise its leftover
// bytes would be taken for the next request.
TEST(Reader, UnknownHandleReadsItsTokensAndAnswersTheHandleAlone) {
    QpRun run(0);
    QueryTokens t;
    t.sel().tables(0, {{"kunde", 1}}).outcols({{0, 0, "nr"}}).where().tok(1).col(0, "nr").s("x").end_expr();
    // The tokens behind the statement (host values, fetch and close) have to be skipped in full as
    // well.
    t.end_query().hvars(0).fetch().close({5}).end_msg();
    int32_t h = 77;
    // The extra byte stands for the start of a following request and is read back at the end.
    std::string reply = run.request(&h, 1, t.bytes, "\x2a");
    // A plain failure, unlike the lost stream of a protocol error: the connection can go on.
    EXPECT_EQ(run.rc, -1);
    // The handle as four bytes, highest first: 77 is 0x4d. The length is given because the text
    // starts with zero bytes.
    EXPECT_EQ(reply, std::string("\0\0\0\x4d", 4));
    EXPECT_EQ(sgetc(run.rest), 0x2a);  // in step: the next byte is the next request's
}

// Follows one handle through creation, lookup, break and close, using requests without a
// statement.
TEST(Reader, RequestOfOnlyEndMsgCreatesOrFindsTheQuery) {
    QpRun run(0);
    int32_t h = 0;
    // The reply is four bytes long, the handle and nothing else.
    EXPECT_EQ(run.request(&h, 3, QueryTokens().end_msg().bytes).size(), 4u);
    ASSERT_GT(h, 0);
    // A copy is passed because request() may write to the handle; it must come back unchanged.
    int32_t again = h;
    run.request(&again, 3, QueryTokens().end_msg().bytes);
    EXPECT_EQ(again, h);
    EXPECT_EQ(run.rc, 0);
    // A break or close with handle 0 makes no query.
    int32_t none = 0;
    run.request(&none, 3, QueryTokens().brk({h}).end_msg().bytes);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(qs_find_query(h, 3)->status, QPS_STATUS_NEW);  // a break in status 1 keeps it
    // The list also names 999, which is no query here; the valid handle before it is closed all
    // the same.
    run.request(&none, 3, QueryTokens().close({h, 999}).end_msg().bytes);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(qs_find_query(h, 3), nullptr);
}

// New host values may overwrite the old memory or need fresh memory, depending on length; the
// pointer kept from the first value shows which happened.
TEST(Reader, HostValuesInPlaceOrFreshCopy) {
    QpRun run(0);
    QueryTokens t;
    t.sel().tables(0, {{"kunde", 1}}).hostvar(2).end_query().hvars(2).slot(0).s("abcdef").slot(1).d(2.5, 3, 0).end_msg();
    int32_t h = 0;
    run.request(&h, 1, t.bytes);
    QPS* q = qs_find_query(h, 1);
    ASSERT_NE(q, nullptr);
    char* first = q->hostvars[0].value.s;
    EXPECT_STREQ(first, "abcdef");
    EXPECT_EQ(q->hostvars[1].value.d->value, 2.5);
    // The handle is passed again, so this request only replaces a value in the existing query.
    run.request(&h, 1, QueryTokens().hvars(1).slot(0).s("xy").end_msg().bytes);
    EXPECT_EQ(q->hostvars[0].value.s, first);
    // Two characters fit where six were, so the text was written over the old one at the same
    // address.
    EXPECT_STREQ(first, "xy");
    run.request(&h, 1, QueryTokens().hvars(1).slot(0).s("longer text").end_msg().bytes);
    // Eleven characters do not fit into the room of six. This line compares addresses, the next
    // one the text.
    EXPECT_NE(q->hostvars[0].value.s, first);
    EXPECT_STREQ(q->hostvars[0].value.s, "longer text");
    qs_close_query(q, h);
}

// A range whose lower bound is a range, depth deep: RNG(RNG(... first ...), ...).
std::string nested_range(int depth, int32_t first) {
    QueryTokens t;
    // The range tokens come first, then the bounds from the inside out. Depth 2 from 1 sends RNG
    // RNG 1 2 3, read as RNG(RNG(1, 2), 3), so there is always one bound more than there are
    // ranges.
    for (int i = 0; i < depth; ++i) t.sub(156);
    t.l(first);
    for (int i = 1; i <= depth; ++i) t.l(first + i);
    return t.bytes;
}

// Checks both the type each bound receives and that deep nesting on both sides still finishes.
TEST(Reader, NestedRangesAreTypedAgainstEachOtherOnce) {
    // Against a column every bound of the nested ranges takes the column.
    std::string log = dump_where(QueryTokens().tok(1).col(0, "nr").raw(nested_range(3, 1)).end_expr().bytes);
    // Depth 3 from 1 has the bounds 1 to 4; 1 and 2 are the innermost pair and 4 the outermost
    // upper bound.
    for (const char* part : {"Bind (Col nr) Value: '1'\n", "Bind (Col nr) Value: '2'\n", "Bind (Col nr) Value: '4'\n"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
    // Ranges against ranges: each bound typed against the other side once
    // (typed along every path, this nesting would not end), as a constant.
    log = dump_where(QueryTokens().tok(1).raw(nested_range(16, 1)).raw(nested_range(16, 100)).end_expr().bytes);
    // No column on either side, so the constants keep their own type. The value 1 is the innermost
    // bound on the left, and 116, from 100 + 16, the outermost on the right.
    for (const char* part : {"Bind (type 3 size 4) Value: '1'\n", "Bind (type 3 size 4) Value: '116'\n"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
}

// The company list sent behind the statement has to restrict the whole WHERE, even one whose top
// level is an OR.
TEST(Reader, AllowedCompanyNumbersBecomeACondition) {
    QpRun run(0);
    QueryTokens t;
    // The condition is a = 1 OR a = 2. Merely adding the company check to that list would let rows
    // of other companies through.
    t.sel().tables(0, {{"kunde", 1}}).outcols({{0, 0, "nr"}}).where().tok(160).tok(1).col(0, "a").l(1).tok(1);
    t.col(0, "a").l(2).end_list().end_expr().end_query().allowed({3, 7}).timeout(0).nr_rows(5).prepared().end_msg();
    int32_t h = 0;
    run.request(&h, 1, t.bytes);
    QPS* q = qs_find_query(h, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->nr_rows, 5);
    EXPECT_TRUE(q->flags & QPS_PREPARED);
    // A timeout of 0 still sets a deadline.
    EXPECT_GT(q->deadline, 0);
    // The company check is now the first node, an AND leaf, with the condition from the client
    // behind it.
    QpEvalNode* root = q->query->where;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->flag, QN_AND | QN_LEAF);
    auto* e = static_cast<QpExpr*>(root->child);
    EXPECT_EQ(e->oper, QP_COMPNR);
    // The allowed numbers hang on the right operand as a set of one long per row, which is why a
    // four-byte row is enough for the fetches.
    RDS* allowed = e->right->value.compnr->allowed;
    ASSERT_NE(allowed, nullptr);
    EXPECT_EQ(allowed->tot_entry, 2);
    char row[4];
    ASSERT_EQ(rds_fetch(allowed, row), 0);
    EXPECT_EQ(rds_first_col_long(row, allowed), 3);
    ASSERT_EQ(rds_fetch(allowed, row), 0);
    EXPECT_EQ(rds_first_col_long(row, allowed), 7);
    // The result reads: company in (3, 7) AND (a = 1 OR a = 2).
    ASSERT_NE(root->next, nullptr);
    EXPECT_EQ(root->next->flag, QN_AND);  // the OR root wrapped in an AND node
    qs_close_query(q, h);
}

}  // namespace
