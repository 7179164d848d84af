// Queries through the client over SQLite: a join with a multi-language
// column returns what the same SQL gives in SQLite, rows come in batches
// of rds_full, ORDER BY and GROUP BY are answered, deny conditions of the
// roles reach the generated WHERE (once for an executed select), a fetch
// after the end runs again, an existence root view answers once, IN over a
// client's value set, an outer join's missing side is NULL (also to a
// subquery that compares with it), references in chains, side by side,
// under set functions, HAVING and subqueries answer as SQLite's outer
// joins, an OR list kept by the processor gives each row once, a double
// column with or without decimals compares alike in the processor and the
// database, and "_compnr" gives the company number.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dbsclient/query_rows.h"
#include "dbsclient/dbsquery.h"
#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using zt::OutCol;
using zt::QueryReply;
using zt::QueryTokens;
using zt::RowImage;

const char* kCus =
    "table ttcus001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn custno string 6\n"
    "column name string 12 mlf 2\nindex 1 unique custno\n";
const char* kOrd =
    "table ttord001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn ordno string 6\n"
    "column custno string 6\ncolumn amount long\nindex 1 unique ordno\nindex 2 dupl custno\n";
const zt::DubLayout kCusLayout = {{4}, {4}, {6}, {26}};
const zt::DubLayout kOrdLayout = {{4}, {4}, {6}, {6}, {4}};

Strings rows_of(const QueryReply& r, const std::vector<OutCol>& out) { return zt::query_rows(r, out, "|"); }

struct Query : sqt::Sqlite {
    zt::DbsClient k;
    int32_t s = 0;

    void SetUp() override {
        sqt::Sqlite::SetUp();
        // Languages en (base) and de.
        k = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server",
                                      root.env({"QHV_USER=tester", "ZELK_CIPHER_KEYS=" + sqt::keys_file(),
                                                "DBSLOG=0400", "DBSLOG_NAME=" + root.file("dbs.log")}));
        zt::InitArgs init;
        init.langs = {{"en", 'b'}, {"de", 'a'}};
        k.init(init);
        roles({zt::Role{"all", {{{"*:*", 16, ""}}}}});
        s = open(&k);
        ASSERT_GT(s, 0) << log();
        ASSERT_EQ(send_dd(kCus, s, &k), 0) << log();
        ASSERT_EQ(send_dd(kOrd, s, &k), 0) << log();
        ASSERT_EQ(k.table(s, "ttcus001", 0, sqt::T_CRTBL).err, 0) << log();
        ASSERT_EQ(k.table(s, "ttord001", 0, sqt::T_CRTBL).err, 0) << log();
        std::vector<std::string> cus, ord;
        const char* names[][2] = {{"Apple", "Apfel"}, {"Pear", "Birne"}, {"Plum", "Pflaume"}};
        for (int i = 0; i < 3; ++i) {
            std::string name = RowImage().str(names[i][0], 12).bytes + char(0x40) +
                               RowImage().str(names[i][1], 12).bytes + char(0x41);
            cus.push_back(zt::dub(i + 1, 1, 0, RowImage().i32(0).i32(0).str("c" + std::to_string(i + 1), 6).bytes + name));
        }
        for (int i = 0; i < 7; ++i)
            ord.push_back(zt::dub(i + 1, 1, 0,
                                  RowImage().i32(0).i32(0).str("o" + std::to_string(i + 1), 6)
                                      .str("c" + std::to_string(i % 3 + 1), 6).i32((i + 1) * 10).bytes));
        zt::UpdateReply u = k.update(s, {{"ttcus001", 0, zt::dub_image(kCusLayout, cus), 3},
                                         {"ttord001", 0, zt::dub_image(kOrdLayout, ord), 7}});
        ASSERT_EQ(u.err, 0) << u.action_err << " " << log();
        ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0) << log();
    }
    void TearDown() override {
        k.detach();
        k.finish();
        sqt::Sqlite::TearDown();
    }
    // The statements the driver was given (the driver log's SQL lines).
    std::string sqlite_text_log() { return zt::TempDir::read(root.file("dbs.log")); }
    void roles(const std::vector<zt::Role>& list) { k.errno_only(zt::encode_roles(list)); }
    QueryReply ask(int32_t handle, const std::string& tokens) { return k.query(handle, s, tokens, true); }
    // Tables of the session from their dictionary texts ("table <name>\n...").
    void create_tables(std::initializer_list<const char*> dds) {
        for (const char* dd : dds) {
            ASSERT_EQ(send_dd(dd, s, &k), 0) << log();
            ASSERT_EQ(k.table(s, std::string(dd + 6, 8), 0, sqt::T_CRTBL).err, 0) << log();
        }
    }
    // Every row of a query: fetches until the end mark.
    Strings all_rows(const std::string& statement, const std::vector<OutCol>& out, int32_t* handle = nullptr) {
        QueryReply r = ask(0, statement);
        Strings rows = rows_of(r, out);
        for (int i = 0; r.token == zt::QR_FETCH_CONT && i < 100; ++i) {
            r = ask(r.handle, QueryTokens().fetch().end_msg().bytes);
            Strings more = rows_of(r, out);
            rows.insert(rows.end(), more.begin(), more.end());
        }
        EXPECT_EQ(r.token, zt::QR_FETCH_END) << r.err << " " << r.text << "\n" << sqlite_text_log();
        if (handle) *handle = r.handle;
        return rows;
    }
};

const OutCol kCustno{0, 0, "custno", 6, 6, 1};
const OutCol kName{0, 0, "name", 6, 12, 1};
const OutCol kAmount{0, 1, "amount", 3, 4, 1};

std::string join_select(const std::string& tail) {
    QueryTokens t;
    t.sel().tables(0, {{"ttcus001", 1}, {"ttord001", 1}}).outcols({kCustno, kName, kAmount});
    t.where().tok(zt::QT_AND).tok(1).col(0, "custno").col(1, "custno").tok(3).col(1, "amount").l(20).end_list();
    t.end_expr().raw(tail).end_query().fetch().end_msg();
    return t.bytes;
}

// An UPDATE run by the database may not set a multi-language column (one
// statement cannot keep its other languages in step): 215 with the
// column's name, before the driver, and the rows stay as they were.
TEST_F(Query, AnUpdateSettingAMultiLanguageColumnIsRefused) {
    const std::string select = "SELECT trim(t_custno) || ':' || trim(t_name) FROM ttcus001000 ORDER BY t_custno";
    const Strings before = sql(select);
    const size_t logged = sqlite_text_log().size();
    QueryTokens t;
    t.upd().tables(0, {{"ttcus001", 1}}).update_spec(1).text("name").s("Quitte");
    t.where().tok(zt::QT_AND).tok(28).compnr_tbl(0).compnr_oper().l(0).tok(1).col(0, "custno").s("c1");
    t.end_list().end_expr().end_query().exec().end_msg();
    QueryReply r = ask(0, t.bytes);
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 215);
    EXPECT_EQ(r.text, "Column name cannot be set by the RDBMS");
    EXPECT_EQ(sqlite_text_log().find("UPDATE", logged), std::string::npos) << sqlite_text_log().substr(logged);
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0) << log();
    EXPECT_EQ(sql(select), before);
}

TEST_F(Query, AJoinWithAMultiLanguageColumnGivesTheRowsOfTheSameSql) {
    Strings got = all_rows(join_select(""), {kCustno, kName, kAmount});
    std::sort(got.begin(), got.end());
    // The session reads the base language's texts.
    Strings want = sql("SELECT trim(c.t_custno) || '|' || trim(c.t_name) || '|' || o.t_amount "
                       "FROM ttcus001000 c JOIN ttord001000 o ON o.t_custno = c.t_custno "
                       "WHERE o.t_amount > 20 ORDER BY 1");
    EXPECT_EQ(want.size(), 5u);
    EXPECT_EQ(got, want) << log();
}

TEST_F(Query, AMissingDictionaryIsAskedForOnceAndTheNextFetchGivesRows) {
    const std::vector<OutCol> out = {{0, 0, "k", 3, 4, 1}, {0, 1, "k", 3, 4, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttnew001", 1}, {"ttnew001", 1}}).outcols(out);
    t.where().tok(1).col(0, "k").col(1, "k").end_expr().end_query().fetch().end_msg();
    QueryReply r = ask(0, t.bytes);
    ASSERT_EQ(r.token, zt::QR_DD_MISSING);
    EXPECT_EQ(r.missing, (std::vector<zt::Missing>{{"ttnew001", 0}}));
    ASSERT_EQ(send_dd("table ttnew001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n", s, &k), 0);
    ASSERT_EQ(k.table(s, "ttnew001", 0, sqt::T_CRTBL).err, 0) << log();
    sql("INSERT INTO ttnew001000 (t_Refcntd, t_Refcntu, t_k) VALUES (0, 0, 5), (0, 0, 6)");
    r = ask(r.handle, QueryTokens().fetch().end_msg().bytes);
    EXPECT_EQ(r.token, zt::QR_FETCH_END) << r.err << " " << r.text;
    Strings rows = rows_of(r, out);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Strings{"5|5", "6|6"}));
}

TEST_F(Query, RowsComeInBatchesOfRdsFull) {
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    for (int n : {7, 6}) {
        QueryTokens t;
        t.sel().tables(0, {{"ttord001", 1}}).outcols(out).rds_full(3);
        t.where().tok(3).col(0, "amount").l(70 - n * 10).end_expr().end_query().fetch().end_msg();
        QueryReply r = ask(0, t.bytes);
        std::vector<std::pair<int, size_t>> marks = {{r.token, rows_of(r, out).size()}};
        for (int i = 0; i < 2; ++i) {
            r = ask(r.handle, QueryTokens().fetch().end_msg().bytes);
            marks.emplace_back(r.token, rows_of(r, out).size());
        }
        using Marks = std::vector<std::pair<int, size_t>>;
        EXPECT_EQ(marks, (n == 7 ? Marks{{221, 3}, {221, 3}, {222, 1}} : Marks{{221, 3}, {221, 3}, {222, 0}}))
            << r.err << " " << r.text << log();
        // A fetch after the end runs the query again.
        r = ask(r.handle, QueryTokens().fetch().end_msg().bytes);
        EXPECT_EQ(r.token, 221) << r.err << " " << r.text;
        EXPECT_EQ(rows_of(r, out).size(), 3u);
    }
}

TEST_F(Query, OrderByAndGroupByAreAnswered) {
    const std::vector<OutCol> sorted = {{0, 0, "custno", 6, 6, 1}, {0, 0, "amount", 3, 4, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttord001", 1}}).outcols(sorted).rds_full(100).order_by({{0, 1}, {1, 0}});
    EXPECT_EQ(all_rows(t.end_query().fetch().end_msg().bytes, sorted),
              (Strings{"c3|30", "c3|60", "c2|20", "c2|50", "c1|10", "c1|40", "c1|70"}));
    const std::vector<OutCol> grouped = {{0, 0, "custno", 6, 6, 1}, {7, 0, ""}, {3, 0, "amount"}, {2, 0, "amount"}};
    QueryTokens g;
    g.sel().tables(0, {{"ttord001", 1}}).outcols(grouped).rds_full(100).group_by({0}).order_by({{0, 0}});
    EXPECT_EQ(all_rows(g.end_query().fetch().end_msg().bytes, grouped),
              (Strings{"c1|3|120|70", "c2|2|70|50", "c3|2|90|60"}));
}

TEST_F(Query, DenyConditionsReachTheGeneratedWhere) {
    roles({zt::Role{"clerk", {{{"ttord001:*", 16, ""}}, {{"ttord001:*c", 1, "amount > 40"}}}}});
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttord001", 1}}).outcols(out).rds_full(100).order_by({{0, 0}});
    EXPECT_EQ(all_rows(t.end_query().fetch().end_msg().bytes, out), (Strings{"o1", "o2", "o3", "o4"}));
    const std::string text = sqlite_text_log();
    EXPECT_NE(text.find("a.t_amount <= :"), std::string::npos) << text;
}

TEST_F(Query, AnExistenceRootViewAnswersOnce) {
    const std::vector<OutCol> out = {{10, 0, ""}};
    for (int limit : {60, 90}) {
        QueryTokens t;
        t.sel().tables(0, {{"ttord001", 1}}).outcols(out);
        t.where().tok(3).col(0, "amount").l(limit).end_expr().end_query().fetch().end_msg();
        QueryReply r = ask(0, t.bytes);
        EXPECT_EQ(r.token, 222) << r.err << " " << r.text << sqlite_text_log();
        EXPECT_EQ(rows_of(r, out), (Strings{limit == 60 ? "1" : "0"}));
    }
}

// The orders of the fixture and an order o8 of a customer c9 that is not
// there, read with their customers joined by a reference (outer join).
struct OuterQuery : Query {
    void SetUp() override {
        Query::SetUp();
        std::string o8 = zt::dub(8, 1, 0, RowImage().i32(0).i32(0).str("o8", 6).str("c9", 6).i32(80).bytes);
        zt::UpdateReply u = k.update(s, {{"ttord001", 0, zt::dub_image(kOrdLayout, {o8}), 1}});
        ASSERT_EQ(u.err, 0) << u.action_err << " " << log();
        ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0) << log();
    }
    // ordno and the customer's custno; cond (may be empty) ANDed to the reference.
    Strings joined(const std::function<void(QueryTokens&)>& cond) {
        QueryTokens t;
        t.sel().tables(0, {{"ttord001", 1}, {"ttcus001", 1}}).outcols(out).rds_full(100);
        t.where().tok(zt::QT_AND).tok(24).col(1, "custno").col(0, "custno");
        if (cond) cond(t);
        t.end_list().end_expr().end_query().fetch().end_msg();
        Strings rows = all_rows(t.bytes, out);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}, {0, 1, "custno", 6, 6, 1}};
};

// The missing side of an outer join comes as NULL, not as blanks.
TEST_F(OuterQuery, TheMissingSideOfAnOuterJoinIsNull) {
    EXPECT_EQ(joined(nullptr), (Strings{"o1|c1", "o2|c2", "o3|c3", "o4|c1", "o5|c2", "o6|c3", "o7|c1", "o8|NULL"}))
        << sqlite_text_log();
}

// A condition is true or false for a row: an OR list that the processor
// keeps (a branch on the outer-joined table) gives a row meeting both
// branches once.
TEST_F(OuterQuery, AnOrListKeptByTheProcessorGivesEachRowOnce) {
    Strings rows = joined([](QueryTokens& t) {
        t.tok(zt::QT_OR).tok(1).col(1, "custno").s("c1").tok(3).col(0, "amount").l(50).end_list();
    });
    EXPECT_EQ(rows, (Strings{"o1|c1", "o4|c1", "o6|c3", "o7|c1", "o8|NULL"})) << sqlite_text_log();
    const std::string text = sqlite_text_log();
    EXPECT_EQ(text.find(" OR "), std::string::npos) << text;
}

// A subquery that compares with the outer-joined customer reads a NULL for
// o8: its COUNT is 0 (a SUM NULL), EXISTS false, IN over no row false.
TEST_F(OuterQuery, ASubqueryOverTheMissingSideOfAnOuterJoin) {
    // the subquery reads the orders again (table 2) where their customer is the joined one
    auto sub = [](QueryTokens& t, int kind, const std::string& column) {
        t.subquery(kind, 2, column).query_tbl({2}).where().tok(1).col(2, "custno").col(1, "custno").end_expr().end_query();
    };
    struct {
        const char* name;
        std::function<void(QueryTokens&)> cond;
        Strings rows;
    } cases[] = {
        {"COUNT = 0", [&](QueryTokens& t) { t.tok(1).l(0); sub(t, 7, ""); }, {"o8|NULL"}},
        {"COUNT = 3", [&](QueryTokens& t) { t.tok(1).l(3); sub(t, 7, ""); }, {"o1|c1", "o4|c1", "o7|c1"}},
        {"COUNT >= 0", [&](QueryTokens& t) { t.tok(6).l(0); sub(t, 7, ""); },
         {"o1|c1", "o2|c2", "o3|c3", "o4|c1", "o5|c2", "o6|c3", "o7|c1", "o8|NULL"}},
        {"SUM > 0", [&](QueryTokens& t) { t.tok(5).l(0); sub(t, 3, "amount"); },
         {"o1|c1", "o2|c2", "o3|c3", "o4|c1", "o5|c2", "o6|c3", "o7|c1"}},
        {"NOT EXISTS", [&](QueryTokens& t) { t.tok(16).nop(); sub(t, 10, ""); }, {"o8|NULL"}},
        {"EXISTS", [&](QueryTokens& t) { t.tok(15).nop(); sub(t, 10, ""); },
         {"o1|c1", "o2|c2", "o3|c3", "o4|c1", "o5|c2", "o6|c3", "o7|c1"}},
        {"NOT IN", [&](QueryTokens& t) { t.tok(14).col(0, "amount"); sub(t, 0, "amount"); }, {"o8|NULL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryTokens t;
        t.sel().tables(0, {{"ttord001", 1}, {"ttcus001", 1}, {"ttord001", 1}}).outcols(out).rds_full(100);
        t.where().tok(zt::QT_AND).tok(24).col(1, "custno").col(0, "custno");
        c.cond(t);
        t.end_list().end_expr().end_query().fetch().end_msg();
        Strings rows = all_rows(t.bytes, out);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << sqlite_text_log();
    }
}

// Two tables of numbers, a (nr, k, d) and b (nr, v, w), read joined by
// references (outer joins) to b's key nr; every answer is compared with
// what SQLite gives for the same statement.
struct RefQuery : Query {
    void SetUp() override {
        Query::SetUp();
        create_tables({"table ttrfa001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn nr long\n"
                       "column k long\ncolumn d double\nindex 1 unique nr\n",
                       "table ttrfb001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn nr long\n"
                       "column v long\ncolumn w double\nindex 1 unique nr\n"});
        if (HasFatalFailure()) return;
        sql("INSERT INTO ttrfa001000 (t_Refcntd, t_Refcntu, t_nr, t_k, t_d) VALUES "
            "(0, 0, 1, 2, 2.25), (0, 0, 2, 2, 2.0), (0, 0, 3, NULL, -0.5), (0, 0, 4, 1, NULL), (0, 0, 5, 9, 1.0)");
        sql("INSERT INTO ttrfb001000 (t_Refcntd, t_Refcntu, t_nr, t_v, t_w) VALUES "
            "(0, 0, 1, 3, 1.5), (0, 0, 2, 7, NULL), (0, 0, 3, 1, -1.5)");
        ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0) << log();
    }
};

// References in chains and side by side, set functions over the missing
// side and over no rows, HAVING, a double compared with a long, and
// subqueries that read the missing side, on the rows the processor joins.
TEST_F(RefQuery, ReferencesAnswerAsOuterJoins) {
    const OutCol nr{0, 0, "nr", 3, 4, 1}, bnr{0, 1, "nr", 3, 4, 1}, cnr{0, 2, "nr", 3, 4, 1};
    // table 0 a, 1 b, then c (ttrfb001) or, for a subquery, s (ttrfa001)
    using Tables = std::vector<std::pair<std::string, int>>;
    const Tables ab = {{"ttrfa001", 1}, {"ttrfb001", 1}}, abc = {{"ttrfa001", 1}, {"ttrfb001", 1}, {"ttrfb001", 1}},
                 abs = {{"ttrfa001", 1}, {"ttrfb001", 1}, {"ttrfa001", 1}};
    const std::string from = " FROM ttrfa001000 a LEFT JOIN ttrfb001000 b ON b.t_nr = a.t_k";
    auto ref_b = [](QueryTokens& t) { t.tok(24).col(1, "nr").col(0, "k"); };
    // s's rows where s.<col> <op> the enclosing row's b.<outer>
    auto sub = [](QueryTokens& t, int kind, const std::string& value, int op, const std::string& col, const std::string& outer) {
        t.subquery(kind, 2, value).query_tbl({2}).where().tok(op).col(2, col).col(1, outer).end_expr().end_query();
    };
    const char* rows2 = "a.t_nr || '|' || coalesce(b.t_nr, 'NULL')";
    auto real = [](const std::string& x) { return "CASE WHEN " + x + " IS NULL THEN 'NULL' ELSE printf('%f', " + x + ") END"; };
    struct {
        const char* name;
        const Tables& tables;
        std::vector<OutCol> out;
        std::function<void(QueryTokens&)> where;  // the list after the reference to b
        std::function<void(QueryTokens&)> rest;   // GROUP BY, HAVING
        std::string sql;
    } cases[] = {
        {"a chain of references", abc, {nr, bnr, cnr}, [](QueryTokens& t) { t.tok(24).col(2, "nr").col(1, "v"); }, nullptr,
         "SELECT a.t_nr || '|' || coalesce(b.t_nr, 'NULL') || '|' || coalesce(c.t_nr, 'NULL')" + from +
             " LEFT JOIN ttrfb001000 c ON c.t_nr = b.t_v"},
        {"two references of one row", abc, {nr, bnr, cnr}, [](QueryTokens& t) { t.tok(24).col(2, "nr").col(0, "nr"); }, nullptr,
         "SELECT a.t_nr || '|' || coalesce(b.t_nr, 'NULL') || '|' || coalesce(c.t_nr, 'NULL')" + from +
             " LEFT JOIN ttrfb001000 c ON c.t_nr = a.t_nr"},
        {"AVG over the missing side", ab, {{6, 1, "w", 5, 8, 1}, {7, 0, "", 3, 4, 1}}, nullptr, nullptr,
         "SELECT " + real("avg(b.t_w)") + " || '|' || count(*)" + from},
        {"set functions over no rows", ab, {{1, 0, "k", 3, 4, 1}, {7, 0, "", 3, 4, 1}, {6, 1, "w", 5, 8, 1}},
         [](QueryTokens& t) { t.tok(3).col(0, "nr").l(10); }, nullptr,
         "SELECT coalesce(min(a.t_k), 'NULL') || '|' || count(*) || '|' || " + real("avg(b.t_w)") +
             from + " WHERE a.t_nr > 10"},
        {"HAVING over a table beside the reference", abc, {nr}, nullptr,
         [](QueryTokens& t) { t.group_by({0}).having().tok(2).having_col(2, "nr", 1).l(2).end_expr(); },
         "SELECT a.t_nr" + from + ", ttrfb001000 c GROUP BY a.t_nr HAVING min(c.t_nr) <> 2"},
        {"HAVING rejecting groups", ab, {bnr}, nullptr,
         [](QueryTokens& t) { t.group_by({0}).having().tok(1).having_col(0, "nr", 2).l(4).end_expr(); },
         "SELECT coalesce(b.t_nr, 'NULL')" + from + " GROUP BY b.t_nr HAVING max(a.t_nr) = 4"},
        {"a double equal to a long", ab, {nr, bnr}, [](QueryTokens& t) { t.tok(1).col(0, "d").col(1, "nr"); }, nullptr,
         std::string("SELECT ") + rows2 + from + " WHERE a.t_d = b.t_nr"},
        {"EXISTS", abs, {nr, bnr}, [&](QueryTokens& t) { t.tok(15).nop(); sub(t, 10, "", 4, "d", "w"); }, nullptr,
         std::string("SELECT ") + rows2 + from + " WHERE EXISTS (SELECT 1 FROM ttrfa001000 s WHERE s.t_d >= b.t_w)"},
        {"NOT EXISTS", abs, {nr, bnr}, [&](QueryTokens& t) { t.tok(16).nop(); sub(t, 10, "", 4, "d", "w"); }, nullptr,
         std::string("SELECT ") + rows2 + from + " WHERE NOT EXISTS (SELECT 1 FROM ttrfa001000 s WHERE s.t_d >= b.t_w)"},
        {"IN", abs, {nr, bnr}, [&](QueryTokens& t) { t.tok(13).col(0, "nr"); sub(t, 0, "nr", 4, "d", "w"); }, nullptr,
         std::string("SELECT ") + rows2 + from + " WHERE a.t_nr IN (SELECT s.t_nr FROM ttrfa001000 s WHERE s.t_d >= b.t_w)"},
        {"NOT IN", abs, {nr, bnr}, [&](QueryTokens& t) { t.tok(14).col(0, "k"); sub(t, 0, "nr", 1, "k", "v"); }, nullptr,
         std::string("SELECT ") + rows2 + from + " WHERE a.t_k NOT IN (SELECT s.t_nr FROM ttrfa001000 s WHERE s.t_k = b.t_v)"},
        {"SUM compared with a constant", abs, {nr, bnr}, [&](QueryTokens& t) { t.tok(5).l(4); sub(t, 3, "nr", 4, "d", "w"); },
         nullptr,
         std::string("SELECT ") + rows2 + from + " WHERE 4 < (SELECT sum(s.t_nr) FROM ttrfa001000 s WHERE s.t_d >= b.t_w)"},
        {"COUNT = 0", abs, {nr, bnr}, [&](QueryTokens& t) { t.tok(1).l(0); sub(t, 7, "", 1, "k", "v"); }, nullptr,
         std::string("SELECT ") + rows2 + from + " WHERE 0 = (SELECT count(*) FROM ttrfa001000 s WHERE s.t_k = b.t_v)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryTokens t;
        t.sel().tables(0, c.tables).outcols(c.out).rds_full(100);
        t.where().tok(zt::QT_AND);
        ref_b(t);
        if (c.where) c.where(t);
        t.end_list().end_expr();
        if (c.rest) c.rest(t);
        t.end_query().fetch().end_msg();
        Strings got = all_rows(t.bytes, c.out);
        std::sort(got.begin(), got.end());
        Strings want = sql(c.sql + " ORDER BY 1");
        EXPECT_EQ(got, want) << sqlite_text_log();
    }
}

// The numbers (nr) of table's rows under cond, with ttrfb001 as table 1
// where the condition reads it (the database joins it by k = b.nr) or, for
// the processor's road, beside a reference to it, which the processor joins.
std::string RoadStatement(const char* table, const std::function<void(QueryTokens&)>& cond, bool processor,
                          bool joined) {
    QueryTokens t;
    if (processor || joined) t.sel().tables(0, {{table, 1}, {"ttrfb001", 1}});
    else t.sel().tables(0, {{table, 1}});
    t.outcols({{0, 0, "nr", 3, 4, 1}}).rds_full(100).where().tok(zt::QT_AND);
    if (processor) t.tok(24).col(1, "nr").col(0, "k");
    else if (joined) t.tok(1).col(0, "k").col(1, "nr");
    cond(t);
    t.end_list().end_expr().end_query().fetch().end_msg();
    return t.bytes;
}

// A double column declared without decimals (a.d: 2.25, 2.0, -0.5, NULL,
// 1.0) gives the same rows whether the database answers its condition (a
// plain WHERE, an inner join) or the processor does (beside a reference,
// which the processor joins). Rounded to the column's 0 digits, 2.25 would
// equal 2 in the processor only.
TEST_F(RefQuery, ADoubleWithoutDecimalsComparesAlikeInTheProcessorAndTheDatabase) {
    const std::vector<OutCol> out = {{0, 0, "nr", 3, 4, 1}};
    struct {
        const char* name;
        std::function<void(QueryTokens&)> cond;
        Strings rows;
        bool joined;  // the condition reads b: the database joins it by a.k = b.nr
    } cases[] = {
        {"d = 2", [](QueryTokens& t) { t.tok(1).col(0, "d").l(2); }, {"2"}, false},
        {"d > 2", [](QueryTokens& t) { t.tok(3).col(0, "d").l(2); }, {"1"}, false},
        {"d < 0", [](QueryTokens& t) { t.tok(5).col(0, "d").l(0); }, {"3"}, false},
        {"d <= 1", [](QueryTokens& t) { t.tok(6).col(0, "d").l(1); }, {"3", "5"}, false},
        {"d = 2.0", [](QueryTokens& t) { t.tok(1).col(0, "d").d(2.0, 255, 1); }, {"2"}, false},
        {"d = b.nr", [](QueryTokens& t) { t.tok(1).col(0, "d").col(1, "nr"); }, {"2"}, true},
    };
    for (const auto& c : cases)
        for (bool processor : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (processor ? " in the processor" : " in the database"));
            const size_t logged = sqlite_text_log().size();
            Strings rows = all_rows(RoadStatement("ttrfa001", c.cond, processor, c.joined), out);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, c.rows);
            const std::string text = sqlite_text_log().substr(logged);
            const size_t where = text.find(" WHERE ");
            EXPECT_EQ(where != std::string::npos && text.find("t_d", where) != std::string::npos, !processor) << text;
        }
}

// A double column declared with 2 decimals (c.e: 2.25, 2.254, 2.0,
// -0.5, NULL, 2.2549) and constants with more decimals than it declares:
// the processor (beside a reference, which it joins) answers as the
// database does, which compares the stored values as they are. (A
// constant sent with digits of its own is compared at those digits by the
// processor only.)
struct DigitsQuery : Query {
    void SetUp() override {
        Query::SetUp();
        create_tables({"table ttrfc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn nr long\n"
                       "column k long\ncolumn e double digits 2\nindex 1 unique nr\n",
                       "table ttrfb001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn nr long\n"
                       "column v long\ncolumn w double\nindex 1 unique nr\n"});
        if (HasFatalFailure()) return;
        sql("INSERT INTO ttrfc001000 (t_Refcntd, t_Refcntu, t_nr, t_k, t_e) VALUES (0, 0, 1, 1, 2.25), "
            "(0, 0, 2, 2, 2.254), (0, 0, 3, 3, 2.0), (0, 0, 4, 1, -0.5), (0, 0, 5, 2, NULL), (0, 0, 6, 3, 2.2549)");
        sql("INSERT INTO ttrfb001000 (t_Refcntd, t_Refcntu, t_nr, t_v, t_w) VALUES "
            "(0, 0, 1, 3, 2.25), (0, 0, 2, 7, 2.254), (0, 0, 3, 1, -1.5)");
        ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0) << log();
    }
};

TEST_F(DigitsQuery, ADoubleWithDecimalsComparesAlikeInTheProcessorAndTheDatabase) {
    const std::vector<OutCol> out = {{0, 0, "nr", 3, 4, 1}};
    struct {
        const char* name;
        std::function<void(QueryTokens&)> cond;
        const char* sql;
        bool joined;  // the condition reads b: the database joins it by c.k = b.nr
    } cases[] = {
        {"e = 2.25", [](QueryTokens& t) { t.tok(1).col(0, "e").d(2.25, 255, 1); }, "c.t_e = 2.25", false},
        {"e = 2.254", [](QueryTokens& t) { t.tok(1).col(0, "e").d(2.254, 255, 1); }, "c.t_e = 2.254", false},
        {"e > 2.25", [](QueryTokens& t) { t.tok(3).col(0, "e").d(2.25, 255, 1); }, "c.t_e > 2.25", false},
        {"e <= 2.254", [](QueryTokens& t) { t.tok(6).col(0, "e").d(2.254, 255, 1); }, "c.t_e <= 2.254", false},
        {"e = 2", [](QueryTokens& t) { t.tok(1).col(0, "e").l(2); }, "c.t_e = 2", false},
        {"e = b.w", [](QueryTokens& t) { t.tok(1).col(0, "e").col(1, "w"); }, "c.t_e = b.t_w", true},
    };
    for (const auto& c : cases) {
        Strings want = sql(std::string("SELECT c.t_nr FROM ttrfc001000 c") +
                           (c.joined ? " JOIN ttrfb001000 b ON b.t_nr = c.t_k" : "") + " WHERE " + c.sql);
        std::sort(want.begin(), want.end());
        for (bool processor : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (processor ? " in the processor" : " in the database"));
            Strings rows = all_rows(RoadStatement("ttrfc001", c.cond, processor, c.joined), out);
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, want);
        }
    }
}

// IN and NOT IN over a set of values that the client sends, in the
// statement or as a host variable's value.
TEST_F(Query, InOverAClientValueSet) {
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    const std::string set = RowImage().i32(20).i32(50).i32(70).bytes;
    for (bool host : {false, true})
        for (int oper : {13, 14}) {
            SCOPED_TRACE(std::string(host ? "host " : "") + std::to_string(oper));
            QueryTokens t;
            t.sel().tables(0, {{"ttord001", 1}}).outcols(out);
            if (host) t.hostvar(1);
            t.rds_full(100).where().tok(oper).col(0, "amount");
            if (host) t.host(0);
            else t.set(3, 4, set, 3);
            t.end_expr().order_by({{0, 0}}).end_query();
            if (host) t.hvars(1).slot(0).set(3, 4, set, 3);
            EXPECT_EQ(all_rows(t.fetch().end_msg().bytes, out),
                      oper == 13 ? (Strings{"o2", "o5", "o7"}) : (Strings{"o1", "o3", "o4", "o6"}));
        }
}

// A text constant compared with a text column on the database: trailing
// blanks do not count, whether the value was stored full-width (the
// client's blank-padded rows) or short (p1, inserted by SQL).
TEST_F(Query, TextConstantsMatchTheColumnsValuesWhateverTheirPadding) {
    sql("INSERT INTO ttord001000 (t_Refcntd, t_Refcntu, t_ordno, t_custno, t_amount) VALUES (0, 0, 'p1', 'c2', 80)");
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    const struct {
        int oper;
        std::string text;
        Strings want;
    } cases[] = {
        {1, "o1", {"o1"}},   {1, "o1  ", {"o1"}}, {1, "p1", {"p1"}}, {1, "p1    ", {"p1"}},
        {1, "o", {}},        {2, "o1", {"o2", "o3", "o4", "o5", "o6", "o7", "p1"}},
        {5, "o3", {"o1", "o2"}}, {3, "o7", {"p1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.oper) + " '" + c.text + "'");
        QueryTokens t;
        t.sel().tables(0, {{"ttord001", 1}}).outcols(out).rds_full(100);
        t.where().tok(c.oper).col(0, "ordno").s(c.text).end_expr().order_by({{0, 0}}).end_query();
        EXPECT_EQ(all_rows(t.fetch().end_msg().bytes, out), c.want) << sqlite_text_log();
    }
    // The short value joins the blank-padded one of the other table.
    const std::vector<OutCol> joined = {{0, 0, "ordno", 6, 6, 1}, {0, 1, "custno", 6, 6, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttord001", 1}, {"ttcus001", 1}}).outcols(joined).rds_full(100);
    t.where().tok(zt::QT_AND).tok(1).col(0, "custno").col(1, "custno").tok(3).col(0, "amount").l(65).end_list();
    EXPECT_EQ(all_rows(t.end_expr().order_by({{0, 0}}).end_query().fetch().end_msg().bytes, joined),
              (Strings{"o7|c1", "p1|c2"}));
}

// LIKE (operator 111) goes to SQLite exact, as the processor's own: no
// case folding.
TEST_F(Query, LikeIsExact) {
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    const struct {
        std::string pattern;
        Strings want;
    } cases[] = {
        {"O%", {}}, {"o%", {"o1", "o2", "o3", "o4", "o5", "o6", "o7"}}, {"%3%", {"o3"}}, {"_7%", {"o7"}}, {"O7%", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        QueryTokens t;
        t.sel().tables(0, {{"ttord001", 1}}).outcols(out).rds_full(100);
        t.where().tok(111).col(0, "ordno").s(c.pattern).end_expr().order_by({{0, 0}}).end_query();
        EXPECT_EQ(all_rows(t.fetch().end_msg().bytes, out), c.want) << sqlite_text_log();
    }
}

// A select sent with the execute request and fetched afterwards gets the
// permission conditions of its roles once.
TEST_F(Query, AnExecutedSelectGetsItsPermissionConditionsOnce) {
    roles({zt::Role{"clerk", {{{"ttord001:*", 16, ""}}, {{"ttord001:*c", 1, "amount > 40"}}}}});
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttord001", 1}}).outcols(out).rds_full(100).order_by({{0, 0}});
    // The execute of a select only prepares it: the reply has no body.
    QueryReply r = k.query(0, s, t.end_query().exec().end_msg().bytes, false);
    ASSERT_GT(r.handle, 0);
    r = ask(r.handle, QueryTokens().fetch().end_msg().bytes);
    EXPECT_EQ(r.token, zt::QR_FETCH_END) << r.err << " " << r.text;
    EXPECT_EQ(rows_of(r, out), (Strings{"o1", "o2", "o3", "o4"}));
    const std::string text = sqlite_text_log();
    const size_t at = text.rfind("SELECT ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string statement = text.substr(at, text.find('\n', at) - at);
    const size_t first = statement.find("t_amount <= :");
    EXPECT_NE(first, std::string::npos) << statement;
    EXPECT_EQ(statement.find("t_amount <= :", first + 1), std::string::npos) << statement;
}

// The company-number column of a table read in one company is the number
// the query reads it in: alone, beside a condition that goes to the
// database, and beside a joined table.
TEST_F(Query, TheCompanyNumberColumnGivesTheTablesCompanyNumber) {
    ASSERT_EQ(k.table(s, "ttord001", 7, sqt::T_CRTBL).err, 0) << log();
    sql("INSERT INTO ttord001007 (t_Refcntd, t_Refcntu, t_ordno, t_custno, t_amount) VALUES "
        "(0, 0, 'p1', 'c1', 15), (0, 0, 'p2', 'c2', 25)");
    const OutCol compnr{8, 0, "_compnr", 2, 2, 1};
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}, compnr};
    for (bool where : {false, true}) {
        QueryTokens t;
        t.sel().tables(7, {{"ttord001", 1}}).outcols(out).rds_full(100);
        if (where) t.where().tok(3).col(0, "amount").l(20).end_expr();
        Strings rows = all_rows(t.end_query().fetch().end_msg().bytes, out);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, where ? Strings{"p2|7"} : (Strings{"p1|7", "p2|7"})) << log();
    }
    const std::vector<OutCol> joined = {{0, 0, "custno", 6, 6, 1}, {8, 0, "_compnr", 2, 2, 1}, {0, 1, "ordno", 6, 6, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttcus001", 1}, {"ttord001", 1}}).outcols(joined).rds_full(100);
    t.where().tok(zt::QT_AND).tok(1).col(0, "custno").col(1, "custno").tok(3).col(1, "amount").l(60).end_list();
    EXPECT_EQ(all_rows(t.end_expr().end_query().fetch().end_msg().bytes, joined), Strings{"c1|0|o7"}) << sqlite_text_log();
}

}  // namespace

namespace {

// A query left in the middle of its rows when its session ends: the
// session's connection closes, so its statement goes with it; the query's
// next fetch on the reopened session runs again on the new connection, and
// closing it is harmless.
TEST_F(Query, AQueryOpenAcrossASessionEndRunsOnTheNewConnection) {
    // More rows than one array fetch holds, so the statement has more to step.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO ttord001000 (t_Refcntd, t_Refcntu, t_ordno, t_custno, t_amount) "
        "SELECT 0, 0, printf('x%05d', i), 'c1', i FROM n");
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttord001", 1}}).outcols(out).rds_full(150).order_by({{0, 0}});
    QueryReply r = ask(0, t.end_query().fetch().end_msg().bytes);
    ASSERT_EQ(r.token, zt::QR_FETCH_CONT) << r.err << " " << r.text;
    const int32_t handle = r.handle;
    ASSERT_EQ(k.close_session(s, 1), 0) << log();
    s = open(&k);
    ASSERT_GT(s, 0) << log();
    r = ask(handle, QueryTokens().fetch().end_msg().bytes);
    EXPECT_EQ(r.token, zt::QR_FETCH_CONT) << r.err << " " << r.text << sqlite_text_log();
    Strings rows = rows_of(r, out);
    ASSERT_EQ(rows.size(), 150u);
    EXPECT_EQ(rows[0], "o1");
    k.query(handle, s, QueryTokens().close({handle}).end_msg().bytes, false);
    EXPECT_EQ(all_rows(t.bytes, out).size(), 307u) << log();
}

}  // namespace

namespace {

// A session's end leaves the queries of another session alone: that one's
// open query goes on with its next rows on its own connection.
TEST_F(Query, ASessionEndLeavesAnotherSessionsQueryInItsRows) {
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO ttord001000 (t_Refcntd, t_Refcntu, t_ordno, t_custno, t_amount) "
        "SELECT 0, 0, printf('x%05d', i), 'c1', i FROM n");
    const int32_t other = open(&k);
    ASSERT_GT(other, 0) << log();
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttord001", 1}}).outcols(out).rds_full(150).order_by({{0, 0}});
    QueryReply r = k.query(0, other, t.end_query().fetch().end_msg().bytes, true);
    ASSERT_EQ(r.token, zt::QR_FETCH_CONT) << r.err << " " << r.text;
    const Strings first = rows_of(r, out);
    ASSERT_EQ(first.size(), 150u);
    ASSERT_EQ(k.close_session(s, 1), 0) << log();
    r = k.query(r.handle, other, QueryTokens().fetch().end_msg().bytes, true);
    EXPECT_EQ(r.token, zt::QR_FETCH_CONT) << r.err << " " << r.text;
    const Strings next = rows_of(r, out);
    ASSERT_EQ(next.size(), 150u);
    EXPECT_GT(next[0], first.back());
    s = open(&k);
    ASSERT_GT(s, 0) << log();
}

}  // namespace

namespace {

// A join of text columns of two widths, neither of them indexed: a value
// equals the other with its trailing blanks (SQLite's automatic index
// missed the row).
TEST_F(Query, AJoinOfTextColumnsOfTwoWidths) {
    create_tables({"table ttreg001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn nr long\n"
                   "column code string 4\nindex 1 unique nr\n",
                   "table ttlnk001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn nr long\n"
                   "column ref string 6\nindex 1 unique nr\n"});
    ASSERT_FALSE(HasFatalFailure());
    sql("INSERT INTO ttreg001000 (t_Refcntd, t_Refcntu, t_nr, t_code) VALUES (0, 0, 1, 'a   '), (0, 0, 2, 'b   '), "
        "(0, 0, 3, 'c   ')");
    sql("INSERT INTO ttlnk001000 (t_Refcntd, t_Refcntu, t_nr, t_ref) VALUES (0, 0, 1, 'b     '), (0, 0, 2, 'c     '), "
        "(0, 0, 3, 'x     ')");
    const std::vector<OutCol> out = {{0, 0, "nr", 3, 4, 1}, {0, 1, "nr", 3, 4, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttreg001", 1}, {"ttlnk001", 1}}).outcols(out).rds_full(100);
    t.where().tok(1).col(1, "ref").col(0, "code").end_expr().order_by({{0, 0}}).end_query().fetch().end_msg();
    EXPECT_EQ(all_rows(t.bytes, out), (Strings{"2|1", "3|2"})) << sqlite_text_log();
}

}  // namespace

namespace {

// "/" divides as reals, also two longs (30 / 20 is 1.5), in the generated SQL.
TEST_F(Query, ADivisionOfLongsIsReal) {
    const std::vector<OutCol> out = {{0, 0, "ordno", 6, 6, 1}};
    QueryTokens t;
    t.sel().tables(0, {{"ttord001", 1}}).outcols(out).rds_full(100);
    t.where().tok(1).sub(153).col(0, "amount").l(20).d(1.5, 1, 0).end_expr().end_query().fetch().end_msg();
    EXPECT_EQ(all_rows(t.bytes, out), (Strings{"o3"})) << sqlite_text_log();
}

}  // namespace

namespace {

// The average of a long column is a long, the average truncated; a HAVING
// and an ORDER BY over it that go to the database use that value too.
TEST_F(Query, HavingAndOrderByOverTheAverageOfLongs) {
    ASSERT_EQ(send_dd("table ttavg001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn nr long\ncolumn g long\n"
                      "column v long\nindex 1 unique nr\n", s, &k), 0) << log();
    ASSERT_EQ(k.table(s, "ttavg001", 0, sqt::T_CRTBL).err, 0) << log();
    // g 1: 1 and 2 (average 1); g 2: 1; g 3: 4 and 5 (average 4)
    sql("INSERT INTO ttavg001000 (t_Refcntd, t_Refcntu, t_nr, t_g, t_v) VALUES (0,0,1,1,1),(0,0,2,1,2),(0,0,3,2,1),"
        "(0,0,4,3,4),(0,0,5,3,5)");
    const std::vector<OutCol> out = {{0, 0, "g", 3, 4, 1}, {5, 0, "v", 3, 4, 1}};
    QueryTokens h;
    h.sel().tables(0, {{"ttavg001", 1}}).outcols(out).rds_full(100).group_by({0});
    h.having().tok(1).having_col(0, "v", 5).l(1).end_expr().order_by({{0, 0}}).end_query().fetch().end_msg();
    EXPECT_EQ(all_rows(h.bytes, out), (Strings{"1|1", "2|1"})) << sqlite_text_log();
    QueryTokens o;
    o.sel().tables(0, {{"ttavg001", 1}}).outcols(out).rds_full(100).group_by({0}).order_by({{1, 0}, {0, 0}});
    EXPECT_EQ(all_rows(o.end_query().fetch().end_msg().bytes, out), (Strings{"1|1", "2|1", "3|4"})) << sqlite_text_log();
}

}  // namespace
