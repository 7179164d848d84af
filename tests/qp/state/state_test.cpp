// Query state and replies: missing dictionaries listed once, the states a
// fetch and an execute pass until preparation, break and close, errors kept
// first and texts appended, 304 for a failing query without number, the
// trace gate and its indentation, and the small record operations.
#include <gtest/gtest.h>

#include <cstring>

#include "../qp_fixture.h"
#include "../search_fixture.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "platform/mem/mem.h"
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "qp/qp_oper.h"

namespace {

using zt::QpRun;
using zt::QueryTokens;

// The message is left open so that a caller can append fetch() and end_msg(). "kunde" is entered
// twice on purpose: three table entries, but only two distinct names.
QueryTokens two_tables() {
    QueryTokens t;
    t.sel().tables(4, {{"kunde", 1}, {"kunde", 2}, {"ort", 1}}).outcols({{0, 0, "nr"}}).end_query();
    return t;
}

TEST(State, MissingDictionariesAreListedOnceThenTheQueryFails) {
    QpRun run(0);
    int32_t h = 0;
    // Starting from handle 0 makes a new query, and its handle is stored back through &h. Later
    // requests with the same variable therefore reach the same query.
    zt::QueryReply r = run.ask(&h, 1, two_tables().fetch().end_msg().bytes);
    EXPECT_EQ(r.handle, h);
    ASSERT_EQ(r.token, zt::QR_DD_MISSING);
    ASSERT_EQ(r.missing.size(), 2u);
    // Two entries come back for three tables, in order of first appearance. The 4 is the company
    // number given to tables(), repeated with each name.
    EXPECT_EQ(r.missing[0], (zt::Missing{"kunde", 4}));
    EXPECT_EQ(r.missing[1], (zt::Missing{"ort", 4}));
    // Still missing at the next fetch: 512, and the query has failed.
    r = run.ask(&h, 1, QueryTokens().fetch().end_msg().bytes);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 512);
    // The 512 belonged to the previous request. This one finds a query that has already failed and
    // adds no error of its own, so it gets the general number 304 and an empty text.
    r = run.ask(&h, 1, QueryTokens().fetch().end_msg().bytes);
    EXPECT_EQ(r.err, 304);
    EXPECT_EQ(r.text, "");
    run.request(&h, 1, QueryTokens().close({h}).end_msg().bytes);
    EXPECT_EQ(qs_find_query(h, 1), nullptr);
}

TEST(State, FetchAndExecuteThatCannotBePreparedFailWith215) {
    QpRun run(0);
    int32_t h = 0;
    QueryTokens t;
    t.sel().end_query().fetch().end_msg();  // no tables, no out columns
    zt::QueryReply r = run.ask(&h, 1, t.bytes);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 215) << r.text;
    EXPECT_NE(r.text, "");
    // A failed preparation ends in FAILED, while the execute below, stopped before preparation,
    // ends in ERROR. The two states must stay distinct.
    EXPECT_EQ(qs_find_query(h, 1)->status, QPS_STATUS_FAILED);

    // An execute starts the session's transaction first: a session the
    // driver does not know stops it there (505).
    int32_t u = 0;
    // A separate variable holding 0 opens a second query, so the failed state of h plays no part
    // in this result.
    r = run.ask(&u, 1, QueryTokens().del().end_query().exec().end_msg().bytes);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 505);
    EXPECT_EQ(qs_find_query(u, 1)->status, QPS_STATUS_ERROR);
    // Closing a delete the database never ran frees it all the same.
    run.request(&u, 1, QueryTokens().close({u, h}).end_msg().bytes);
    EXPECT_EQ(qs_find_query(u, 1), nullptr);
    EXPECT_EQ(qs_find_query(h, 1), nullptr);
}

TEST(State, ErrorsKeepTheFirstNumberAndAppendTheTexts) {
    QpRun run(QPT_ERRORS);
    int32_t h = 0;
    QueryTokens t;
    // Both bad company numbers are sent in one request, since errors are only collected within a
    // request. The first fixes the number at 102, and the second can only add its text.
    t.sel().tables(0, {{"kunde", 1}}).end_query().compnr(1000).compnr(2000).end_msg();
    zt::QueryReply r = run.ask(&h, 1, t.bytes);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 102);
    // The texts are joined without any separator, hence "rangeCompany" in the middle.
    EXPECT_EQ(r.text, "Company number 1000 out of rangeCompany number 2000 out of range");
    // The error that arrives second is still traced, together with the number that was kept.
    EXPECT_NE(run.log().find(" (original 102)\n"), std::string::npos) << run.log();
    // The next request clears the error; a failing query still never answers 0.
    r = run.ask(&h, 1, QueryTokens().fetch().end_msg().bytes);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 304);
    qs_close_query(qs_find_query(h, 1), h);
}

TEST(State, ErrorFunctionsWithoutCurrentQuery) {
    QpRun run(QPT_ERRORS);
    // With no current query there is no record to hold a number or text, so both functions must
    // report to the trace instead of going through the null pointer. QPT_ERRORS is on so that the
    // log shows it.
    qps_current = nullptr;
    qs_set_errno(7);
    qs_set_errmsg("text %d", 1);
    std::string log = run.log();
    EXPECT_NE(log.find("Errno 7 while no current query\n"), std::string::npos) << log;
    // The position text is matched literally, so changing the number reported there breaks this
    // test.
    EXPECT_NE(log.find("Illegal condition at qs_func:715\nErrmsg 'text 1' while no current query\n"), std::string::npos)
        << log;
}

TEST(State, ErrmsgGrowsPastItsFirstBuffer) {
    QpRun run(0);
    int32_t h = 0;
    // An empty message is enough to create a query and make it current, which the direct error
    // calls below depend on.
    run.request(&h, 1, QueryTokens().end_msg().bytes);
    std::string big(3000, 'x');
    // qs_error must find no number left over from earlier work. With dbs_errno at 0 the query gets
    // 304, the number for a failure without one of its own.
    dbs_errno = 0;
    qs_error("%s", "first");
    qs_set_errmsg("%s", big.c_str());
    QPS* q = qs_find_query(h, 1);
    EXPECT_EQ(q->error_nr, 304);
    // The expected text has 5 + 3000 = 3005 characters, so growing the buffer must keep the
    // "first" already stored and lose nothing of the long text.
    EXPECT_EQ(std::string(q->errmsg), "first" + big);
    qs_close_query(q, h);
}

TEST(State, BreakOfANewQueryKeepsItsState) {
    QpRun run(0);
    int32_t h = 0;
    run.request(&h, 1, QueryTokens().sel().end_query().end_msg().bytes);
    QPS* q = qs_find_query(h, 1);
    run.request(&h, 1, QueryTokens().brk({h}).end_msg().bytes);
    EXPECT_EQ(q->status, QPS_STATUS_NEW);
    // The state is set by hand so that the second break meets a query that is no longer new,
    // without needing a real failure. Only then does the break change the state.
    q->status = QPS_STATUS_ERROR;
    zt::QueryReply r = run.ask(&h, 1, QueryTokens().brk({h}).end_msg().bytes);
    EXPECT_EQ(q->status, QPS_STATUS_BROKEN);
    EXPECT_EQ(r.token, -1);  // broken off: nothing after the handle
    qs_close_query(q, h);
}

TEST(State, HandlesBelongToTheirSession) {
    QpRun run(0);
    int32_t a = 0, b = 0;
    run.request(&a, 1, QueryTokens().end_msg().bytes);
    run.request(&b, 2, QueryTokens().end_msg().bytes);
    // Handles differ across sessions too, so one handle cannot name a query in each of two
    // sessions.
    EXPECT_NE(a, b);
    // Session 2 cannot close session 1's query.
    int32_t none = 0;
    run.request(&none, 2, QueryTokens().close({a}).end_msg().bytes);
    EXPECT_NE(qs_find_query(a, 1), nullptr);
    // A copy is passed because request() takes the handle by address and may write to it, while a
    // is still needed to close the query.
    int32_t other = a;
    // Using a foreign handle fails with -1, and the reply is no longer than the four bytes of one
    // handle.
    EXPECT_EQ(run.request(&other, 2, QueryTokens().end_msg().bytes).size(), 4u);
    EXPECT_EQ(run.rc, -1);
    qs_close_query(qs_find_query(a, 1), a);
    qs_close_query(qs_find_query(b, 2), b);
}

TEST(State, ConstantsShareABindWhenPrepared) {
    QpRun run(0);
    int32_t h = 0;
    QueryTokens t;
    // The list holds three equalities with the constants 5, 5 and 6: two that can share a bind and
    // one that must not.
    t.sel().where().tok(161).tok(1).nop().l(5).tok(1).nop().l(5).tok(1).nop().l(6).end_list();
    t.end_expr().end_query().end_msg();
    run.request(&h, 1, t.bytes);
    QPS* q = qs_find_query(h, 1);
    ASSERT_NE(q, nullptr);
    // Walks i nodes along the condition list and returns the bind of the right operand. It reads
    // the tree anew on each call, so the same lambda serves before and after preparation.
    auto right = [&](int i) {
        QpEvalNode* n = q->query->where;
        while (i-- > 0) n = n->next;
        return static_cast<QpExpr*>(n->child)->right->value.bind;
    };
    // Straight after parsing, each constant has its own bind, even where the values are equal.
    EXPECT_NE(right(0), right(1));
    run.request(&h, 1, QueryTokens().fetch().end_msg().bytes);  // preparation shares, then fails
    EXPECT_EQ(right(0), right(1));
    // Sharing goes by value: 6 keeps a bind apart from the two fives.
    EXPECT_NE(right(0), right(2));
    qs_close_query(q, h);
}

// A detach frees what clients left: queries never closed, and the memory
// id of an init that failed (in a child: the server state is the process's).
TEST(State, DetachClosesQueriesLeftOpenAndWhatAFailedInitMade) {
    zt::in_child([] {
        QpRun run(0);
        int32_t a = 0, b = 0;
        run.request(&a, 1, QueryTokens().end_msg().bytes);
        run.request(&b, 7, QueryTokens().end_msg().bytes);  // a session no one opened
        QPS* qa = qs_find_query(a, 1);
        REQUIRE_EQ(qa != nullptr, true);
        // The id is copied first because the detach frees the query, after which qa must not be
        // read.
        const int32_t mem = qa->mem_id;
        REQUIRE_EQ(dbs_detach_server(), 0);
        REQUIRE_EQ(qs_find_query(a, 1) == nullptr, true);
        REQUIRE_EQ(qs_find_query(b, 7) == nullptr, true);
        REQUIRE_EQ(mal_id_in_use(mem), 0);
        dbs_msg msg{};
        msg.protocol = 9;
        // The failed init leaves a memory id behind in dbs_desc. The second round shows that
        // another init copes with that leftover and fails in the same way.
        for (int round = 0; round < 2; ++round) {
            REQUIRE_EQ(dbs_exec_init(&msg), -1);
            REQUIRE_EQ(dbs_errno, 511);
            REQUIRE_EQ(dbs_desc.mem_id > 0, true);
        }
        // Saved before the detach resets the field to 0, so that the id itself can be checked as
        // released.
        const int32_t left = dbs_desc.mem_id;
        REQUIRE_EQ(dbs_detach_server(), 0);
        REQUIRE_EQ(dbs_desc.mem_id, 0);
        REQUIRE_EQ(mal_id_in_use(left), 0);
    });
}

TEST(Trace, GateIsCategory0x400AndIndentIsBounded) {
    {
        // The inner scope ends this run before the next one starts with another mask. 0x800 does
        // not contain the 0x400 bit, so the line must not appear.
        QpRun run(0, 0x800);
        qp_trace(0, "never\n");
        EXPECT_EQ(run.log().find("never"), std::string::npos);
    }
    QpRun run(QPT_TOKENS);
    qp_trace(50, "deep\n");
    qp_trace(1, "one\n");
    std::string log = run.log();
    // Each level indents by three spaces, as the "one" line shows. Level 50 would need 150, but
    // the indent stops at 129, which is 43 levels. The check for 130 spaces proves that it goes no
    // further.
    EXPECT_NE(log.find(std::string(129, ' ') + "deep\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(130, ' ') + "deep\n"), std::string::npos);
    EXPECT_NE(log.find("\n   one\n"), std::string::npos);
    int32_t h = 0;
    run.request(&h, 1, QueryTokens().sel().tables(0, {{"kunde", 1}}).end_query().fetch().end_msg().bytes);
    log = run.log();
    // The leading newline in each part pins the token to the start of a trace line. The last part
    // belongs to the reply, so both directions are covered.
    for (const char* part : {"\n(T200)DBV_SEND_SEL_STATEMENT ", "\n(T170)DBV_TABLES (Bu2)0 (Bu1)1 (Bu1)107 ",
                             "\n(T203)DBV_SEND_FETCH ", "\n(t220)DBV_RCV_DD_MISSING (bu4)1 (m8)kunde "})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
    qs_close_query(qs_find_query(h, 1), h);
}

TEST(Trace, ServerTracingLineAndReset) {
    QpRun run(0);
    // 010 is octal, that is 8. The trace line checked below prints it in octal as well.
    dbs_res.tt_sql_trace = 010;
    qp_server_init();
    EXPECT_EQ(qp_trace_mask, 010);
    // A setting of -1 means no tracing: the mask becomes 0, not all bits set.
    dbs_res.tt_sql_trace = -1;
    qp_server_init();
    EXPECT_EQ(qp_trace_mask, 0);
    EXPECT_EQ(qp_reset_trace(), 0);
    EXPECT_EQ(qp_trace_mask, -1);
    EXPECT_NE(run.log().find("Server Tracing on: TT_SQL_TRACE = 010\n"), std::string::npos) << run.log();
    // dbs_res is global to the process, so the setting is put back for the tests that follow.
    dbs_res.tt_sql_trace = 0;
}

TEST(Vocabulary, NodeKindTable) {
    QpRun run(0);
    int defined = 0;
    // An entry counts as defined when its id equals its own index, so gaps in the table are not
    // counted. Adding or removing a node kind changes the total.
    for (int i = 1; i < 230; ++i) defined += qp_oper_table[i].id == i;
    EXPECT_EQ(defined, 121);
    EXPECT_STREQ(qp_oper_name(154), "\\");
    EXPECT_EQ(qp_oper_name(60), nullptr);
    EXPECT_EQ(qp_oper_class(1), 25);
    EXPECT_EQ(qp_oper_has_class16(40), 0);
    EXPECT_EQ(qp_oper_has_class8(40), 1);
    EXPECT_EQ(qp_oper_name(19), nullptr);
    // Kind 229 is already in the table, so defining it again must be reported, not silently
    // accepted.
    qp_oper_define(229, "DBV_RCV_ERROR", 0);
    std::string log = run.log();
    EXPECT_NE(log.find("Illegal condition at qp_oper:201\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Duplicate entry 229\n"), std::string::npos) << log;
}

TEST(Vocabulary, ListCursor) {
    QpRun run(0);
    int32_t h = 0;
    run.request(&h, 1, QueryTokens().end_msg().bytes);
    QpList* list = nullptr;
    ASSERT_EQ(qp_list_create(qps_current->mem_id, &list), 0);
    int a = 1, b = 2, c = 3, d = 4;
    // Insertion is at the head, so the elements go in backwards. The list keeps the pointers
    // themselves, which is why the checks compare addresses.
    qp_list_insert(list, &c);
    qp_list_insert(list, &b);
    qp_list_insert(list, &a);  // a b c
    EXPECT_EQ(qp_list_first(list), &a);
    EXPECT_EQ(qp_list_next(list), &b);
    // Deletes b, where the walk stands. That leaves no current element, so a second delete is
    // refused until the walk moves on.
    EXPECT_EQ(qp_list_delete_current(list), 0);
    EXPECT_EQ(qp_list_delete_current(list), -1);  // not started
    EXPECT_EQ(qp_list_next(list), &c);           // the element after the deleted one
    EXPECT_EQ(qp_list_first(list), &a);
    qp_list_insert(list, &d);  // d a c, the walk stays at a
    EXPECT_EQ(qp_list_next(list), &c);
    EXPECT_EQ(qp_list_next(list), nullptr);
    // The list was created under the query's memory id, so it is freed before the query is closed.
    qp_list_free(list);
    qs_close_query(qs_find_query(h, 1), h);
}

TEST(Vocabulary, ColumnReferencesAndAliases) {
    QpRun run(0);
    QueryTokens t;
    std::vector<std::pair<std::string, int>> many;
    for (int i = 0; i < 255; ++i) many.push_back({"t" + std::to_string(i), 1});
    t.sel().tables(0, many).end_query().end_msg();
    int32_t h = 0;
    run.request(&h, 1, t.bytes);
    QPS* q = qs_find_query(h, 1);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->nr_tables, 255);
    // The first 26 tables get one letter, later ones a letter and a digit. For table 254, 254 - 26
    // = 228, which gives letter 22, counting from a = 0, and digit 8: "w8".
    EXPECT_STREQ(q->tables[25].alias, "z");
    EXPECT_STREQ(q->tables[26].alias, "a0");
    EXPECT_STREQ(q->tables[35].alias, "a9");
    EXPECT_STREQ(q->tables[36].alias, "b0");
    EXPECT_STREQ(q->tables[254].alias, "w8");
    EXPECT_EQ(qp_colref_usage(3, 1), 0xd3u);
    EXPECT_EQ(qp_colref_usage(9, 1), 0x10u);
    QPS_TABLE* t0 = &q->tables[0];
    QpColRef* plain = qp_find_colref(t0, "nr", 0, nullptr);
    // Asking again for the same column and kind returns the existing reference, while another kind
    // gets a reference of its own.
    EXPECT_EQ(qp_find_colref(t0, "nr", 0, nullptr), plain);
    EXPECT_NE(qp_find_colref(t0, "nr", 1, nullptr), plain);
    QpColRef* compnr = qp_find_colref(t0, "_compnr", 0, nullptr);
    // Without a dictionary the reference exists but points to no column.
    EXPECT_EQ(compnr->column, nullptr);
    EXPECT_STREQ(qp_colref_name(qp_exists_colref(10, t0)), "Refcntu");
    EXPECT_EQ(qp_compnr_allowed(t0, 5), 1);
    // With a dictionary: the first key part of the primary index.
    dbs_column cols[2] = {};
    strcpy(cols[0].name, "knr");
    strcpy(cols[1].name, "name");
    dbs_column* parts[1] = {&cols[0]};
    dbs_index primary = {};
    primary.parts = parts;
    primary.n_parts = 1;
    primary.idx_no = 1;
    // The sorted array holds pointers in name order, "knr" before "name". A column added here must
    // keep that order.
    dbs_column* sorted[2] = {&cols[0], &cols[1]};
    dbs_dd dd = {};
    dd.columns = cols;
    dd.n_total_columns = 2;
    dd.sorted_columns = sorted;
    dd.n_base_columns = 2;
    dd.indexes = &primary;
    dd.n_indexes = 1;
    QPS_TABLE* t1 = &q->tables[1];
    // The dictionary lives on this test's stack, so the query using it has to be closed before the
    // test returns.
    t1->dd = &dd;
    EXPECT_EQ(qp_exists_colref(10, t1)->column, &cols[0]);
    EXPECT_EQ(qp_find_colref(t1, "name", 0, nullptr)->column, &cols[1]);
    qp_dump_table(0, t1);
    EXPECT_NE(run.log().find("   t1(b).name\n"), std::string::npos) << run.log();
    qs_close_query(q, h);
}

TEST(Vocabulary, CompanyNumberSwitchIsAllOrNothing) {
    QpRun run(0);
    int32_t h = 0;
    run.request(&h, 1, QueryTokens().sel().tables(1, {{"kunde", 1}}).end_query().end_msg().bytes);
    QPS* q = qs_find_query(h, 1);
    // An empty dictionary is enough, because only its address is compared to show that the table
    // kept it.
    dbs_dd dd = {};
    q->tables[0].dd = &dd;
    // No dictionary for number 2 in this process: nothing changes.
    EXPECT_EQ(qs_set_compnr(q, 2), -1);
    EXPECT_EQ(q->compnr, 1);
    EXPECT_EQ(q->tables[0].dd, &dd);
    EXPECT_EQ(q->status, QPS_STATUS_ERROR);
    // The name looked up is the table name followed by the company number in three digits.
    EXPECT_STREQ(q->errmsg, "No DD for 'kunde002' found.");
    // Asking for the number the query already has succeeds, even after the failed switch.
    EXPECT_EQ(qs_set_compnr(q, 1), 0);
    qs_close_query(q, h);
}

}  // namespace
