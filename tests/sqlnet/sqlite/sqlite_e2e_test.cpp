// SQL statements end to end: the driver server with the SQLite driver,
// reached through DB_MANUAL FIFOs, reads each statement's tree from the
// SQL-packet request and runs it through the query processor; the rows and
// row counts are compared with SQLite's own answer to the same SQL on the
// database file.
#include "sqlwire_fixture.h"

namespace {

using namespace sqlwire;

// A table leaf's columns are those after the reference counters and the
// record time: 0 empno, 1 name, 2 dept, 3 salary, 4 rcd_utc; 0 deptno,
// 1 dname, 2 rcd_utc. A join's columns are its left child's, then its
// right child's.
const char* kEmp =
    "table ttemp001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn empno long\ncolumn name string 10\n"
    "column dept long\ncolumn salary double\nindex 1 unique empno\n";
const char* kDep =
    "table ttdep001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn deptno long\ncolumn dname string 10\n"
    "index 1 unique deptno\n";

struct SqlE2E : SqlWire {
    std::vector<const char*> Tables() const override { return {kEmp, kDep}; }
    void Fill() override {
        Sql("INSERT INTO ttemp001000 (t_Refcntd, t_Refcntu, t_empno, t_name, t_dept, t_salary) VALUES "
            "(0,0,1,'ann',10,2500.5),(0,0,2,'bob',20,1800),(0,0,3,'cy',10,3100),(0,0,4,'dee',30,1200.25),"
            "(0,0,5,'eve',20,2900),(0,0,6,'fay',40,2200),(0,0,7,'gus',10,1500)");
        Sql("INSERT INTO ttdep001000 (t_Refcntd, t_Refcntu, t_deptno, t_dname) VALUES "
            "(0,0,10,'sales'),(0,0,20,'stock'),(0,0,30,'admin')");
        // Texts full width, as the server writes a row.
        Sql("UPDATE ttemp001000 SET t_name = printf('%-10s', t_name)");
        Sql("UPDATE ttdep001000 SET t_dname = printf('%-10s', t_dname)");
    }
};

const char* kEmpRows = "SELECT t_empno, t_name, t_dept, t_salary FROM ttemp001000 ORDER BY t_empno";

TEST_F(SqlE2E, ASelectWithAFilterASortAndAParameter) {
    // name, salary of the employees earning more than :1, highest first
    zt::SqlTokens tree =
        Sort({{1, -1, true}},
             Project(false, {Col(0, 1), Col(0, 3)},
                     Filter(Compare(SQLNWTSCGreaterThan, {Col(0, 3)}, {Param(1, SQLNWTTypeReal)}), Table("ttemp001", 0))));
    for (double limit : {2000.0, 2900.0, 9999.0}) {
        Strings want = Sqlite("SELECT t_name, t_salary FROM ttemp001000 WHERE t_salary > " + std::to_string(limit) +
                              " ORDER BY t_salary DESC");
        EXPECT_EQ(Query(tree, "sd", {{1, zt::sqlv::Real(limit)}}), want) << limit;
    }
    // the whole table, every column
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0), Col(0, 1), Col(0, 2), Col(0, 3)}, Table("ttemp001", 0)), "isid")),
              Sorted(Sqlite(kEmpRows)));
    // a leaf without a projection: the record time comes last
    Strings leaf = Query(Filter(Compare(SQLNWTSCEquals, {Col(0, 0)}, {Int(4)}), Table("ttemp001", 0)), "isidl");
    ASSERT_EQ(leaf.size(), 1u);
    EXPECT_EQ(leaf[0].substr(0, leaf[0].rfind('|')), "4|dee       |30|1200.250000");
}

TEST_F(SqlE2E, AJoinOfTwoTables) {
    // employee name and department name, ordered by the name
    zt::SqlTokens tree = Sort({{0, -1, false}},
                              Project(false, {Col(0, 1), Col(0, 6)},
                                      Join(SQLNWTJoinTypeInner, Compare(SQLNWTSCEquals, {Col(0, 2)}, {Col(0, 5)}),
                                           Table("ttemp001", 0), Table("ttdep001", 0))));
    Strings want = Sqlite("SELECT e.t_name, d.t_dname FROM ttemp001000 e JOIN ttdep001000 d ON e.t_dept = d.t_deptno "
                          "ORDER BY e.t_name");
    ASSERT_EQ(want.size(), 6u);
    EXPECT_EQ(Query(tree, "ss"), want);
    // with a parameter on the department's side
    zt::SqlTokens filtered =
        Project(false, {Col(0, 0), Col(0, 6)},
                Filter(Compare(SQLNWTSCEquals, {Col(0, 6)}, {Param(1, SQLNWTTypeString, 10)}),
                       Join(SQLNWTJoinTypeInner, Compare(SQLNWTSCEquals, {Col(0, 2)}, {Col(0, 5)}),
                            Table("ttemp001", 0), Table("ttdep001", 0))));
    EXPECT_EQ(Sorted(Query(filtered, "is", {{1, zt::sqlv::Str("stock")}})),
              Sorted(Sqlite("SELECT e.t_empno, d.t_dname FROM ttemp001000 e JOIN ttdep001000 d "
                            "ON e.t_dept = d.t_deptno WHERE d.t_dname = 'stock'")));
}

TEST_F(SqlE2E, AGroupBy) {
    // per department: the department, the count, the sum and the highest salary
    zt::SqlTokens tree = Sort({{0, -1, false}},
                              Group({{2, -1}},
                                    {{SQLNWTColumnId, 2, -1, Null()},
                                     {SQLNWTCountStar, 0, 0, Null()},
                                     {SQLNWTSum, 0, 0, Col(0, 3)},
                                     {SQLNWTMax, 0, 0, Col(0, 3)}},
                                    Table("ttemp001", 0)));
    Strings want = Sqlite("SELECT t_dept, count(*), sum(t_salary), max(t_salary) FROM ttemp001000 GROUP BY t_dept "
                          "ORDER BY t_dept");
    ASSERT_EQ(want.size(), 4u);
    EXPECT_EQ(Query(tree, "iidd"), want);
}

// The installation's national case table (lib/nlsinf/shift.tab, laid out
// with the root), which the server reads at init.
struct SqlE2ECase : SqlE2E {
    void SetUp() override {
        ASSERT_FALSE(root.read(root.file("lib/nlsinf/shift.tab")).empty());
        SqlE2E::SetUp();
    }
};

// UPPER and LOWER in the select list are the layer's: the fetch reads only
// the column they fold, and the projection finds it again in the fetch's
// shorter row.
TEST_F(SqlE2ECase, UpperAndLowerOfAColumnInTheSelectList) {
    zt::SqlTokens tree = Sort({{0, -1, false}},
                              Project(false, {Col(0, 0), Function(SQLNWTVEUpper, {Col(0, 1)}),
                                              Function(SQLNWTVELower, {Function(SQLNWTVEUpper, {Col(0, 1)})})},
                                      Filter(Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Int(3)}), Table("ttemp001", 0))));
    EXPECT_EQ(Query(tree, "iss"), (Strings{"1|ANN       |ann       ", "2|BOB       |bob       "}));
    EXPECT_EQ(Query(Project(false, {Function(SQLNWTVEUpper, {Col(0, 1)})}, Table("ttemp001", 0)), "s").size(), 7u);
}

TEST_F(SqlE2E, AnUpdateAndADelete) {
    // salary = :1, name = 'new' where dept = :2
    zt::SqlTokens update = Update("ttemp001", 0, {{3, Param(1, SQLNWTTypeReal)}, {1, Str("new")}},
                                  Compare(SQLNWTSCEquals, {Col(0, 2)}, {Param(2, SQLNWTTypeInteger)}));
    std::pair<int, Strings> want =
        SqliteChange("UPDATE ttemp001000 SET t_salary = 2750, t_name = 'new' WHERE t_dept = 10", kEmpRows);
    ASSERT_EQ(want.first, 3);
    EXPECT_EQ(Change(update, {{1, zt::sqlv::Real(2750)}, {2, zt::sqlv::Int(10)}}), want.first);
    EXPECT_EQ(Sqlite(kEmpRows), want.second);
    // no row matches
    EXPECT_EQ(Change(update, {{1, zt::sqlv::Real(100)}, {2, zt::sqlv::Int(99)}}), 0);
    EXPECT_EQ(Sqlite(kEmpRows), want.second);

    // delete where salary < :1 or name = 'fay'
    zt::SqlTokens del =
        Delete("ttemp001", 0,
               Or({Compare(SQLNWTSCLessThan, {Col(0, 3)}, {Param(1, SQLNWTTypeReal)}),
                   Compare(SQLNWTSCEquals, {Col(0, 1)}, {Str("fay")})}));
    want = SqliteChange("DELETE FROM ttemp001000 WHERE t_salary < 1850 OR t_name = 'fay'", kEmpRows);
    ASSERT_EQ(want.first, 3);
    EXPECT_EQ(Change(del, {{1, zt::sqlv::Real(1850)}}), want.first);
    EXPECT_EQ(Sqlite(kEmpRows), want.second);
    // a delete without a condition empties the table
    EXPECT_EQ(Change(Delete("ttdep001", 0, Null())), 3);
    EXPECT_EQ(Sqlite("SELECT count(*) FROM ttdep001000"), Strings{"0"});
}

// A text constant or parameter assigned to a column of fewer bytes: the
// blanks beyond the column are cut off; anything else beyond it is refused
// with 22001, and no row changes.
TEST_F(SqlE2E, ASetValueLongerThanItsColumnIsCutOrRefused) {
    auto update = [](const E& value) {
        return Update("ttemp001", 0, {{1, value}}, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Int(2)}));
    };
    auto refused = [&](const E& value, const std::vector<std::pair<int32_t, zt::SqlTokens>>& binds) {
        return Refused(update(value), binds);
    };
    const Strings before = Sqlite(kEmpRows);
    EXPECT_EQ(refused(Str("abcdefghijk"), {}), "22001");
    EXPECT_EQ(refused(Str("bob         x"), {}), "22001");
    EXPECT_EQ(refused(Param(1, SQLNWTTypeString), {{1, zt::sqlv::Str("abcdefghijk")}}), "22001");
    EXPECT_EQ(Sqlite(kEmpRows), before);
    EXPECT_EQ(Change(update(Str("bo              "))), 1);
    EXPECT_EQ(Sqlite("SELECT '[' || t_name || ']' FROM ttemp001000 WHERE t_empno = 2"), Strings{"[bo        ]"});
    EXPECT_EQ(Change(update(Param(1, SQLNWTTypeString)), {{1, zt::sqlv::Str("cyd            ")}}), 1);
    EXPECT_EQ(Sqlite("SELECT '[' || t_name || ']' FROM ttemp001000 WHERE t_empno = 2"), Strings{"[cyd       ]"});
    // a NULL parameter is the database's NULL (the processor's NULL value, bound as none)
    EXPECT_EQ(Change(update(Param(1, SQLNWTTypeString)), {{1, zt::sqlv::Null()}}), 1);
    EXPECT_EQ(Sqlite("SELECT t_name IS NULL FROM ttemp001000 WHERE t_empno = 2"), Strings{"1"});
}

// A table with a raw column of 4 bytes.
struct SqlE2ERaw : SqlWire {
    std::vector<const char*> Tables() const override {
        return {"table ttbin001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn id long\ncolumn code raw 4\n"
                "index 1 unique id\n"};
    }
    void Fill() override {
        Sql("INSERT INTO ttbin001000 (t_Refcntd, t_Refcntu, t_id, t_code) VALUES (0,0,1,X'01020304'),(0,0,2,X'0A0B0C0D')");
    }
};

// Bytes assigned to a raw column: as many as it holds are stored as SQLite
// stores them; more are refused with 22001 (never cut), as a constant and as
// a parameter, and no row changes.
TEST_F(SqlE2ERaw, ASetValueLongerThanItsRawColumnIsRefused) {
    const char* rows = "SELECT t_id, hex(t_code) FROM ttbin001000 ORDER BY t_id";
    auto update = [](const E& value) {
        return Update("ttbin001", 0, {{1, value}}, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Int(2)}));
    };
    auto refused = [&](const E& value, const std::vector<std::pair<int32_t, zt::SqlTokens>>& binds) {
        return Refused(update(value), binds);
    };
    const Strings before = Sqlite(rows);
    ASSERT_EQ(before, (Strings{"1|01020304", "2|0A0B0C0D"}));
    const std::string five("\x01\x02\x03\x04\x00", 5), blanks("\xff\xfe\xfd\xfc  ", 6);
    for (const std::string& bytes : {five, blanks}) {
        EXPECT_EQ(refused(Raw(bytes), {}), "22001");
        EXPECT_EQ(refused(Param(1, SQLNWTTypeRaw, 4), {{1, zt::sqlv::Raw(bytes)}}), "22001");
    }
    EXPECT_EQ(Sqlite(rows), before);
    const std::pair<int, Strings> want = SqliteChange("UPDATE ttbin001000 SET t_code = X'FFFE00FC' WHERE t_id = 2", rows);
    EXPECT_EQ(Change(update(Raw(std::string("\xff\xfe\x00\xfc", 4)))), want.first);
    EXPECT_EQ(Sqlite(rows), want.second);
    EXPECT_EQ(Change(update(Param(1, SQLNWTTypeRaw, 4)), {{1, zt::sqlv::Raw(std::string("\x0a\x0b\x0c\x0d", 4))}}), 1);
    EXPECT_EQ(Sqlite(rows), before);
    EXPECT_EQ(Sqlite("SELECT typeof(t_code) FROM ttbin001000 WHERE t_id = 2"), Strings{"blob"});
    // fewer bytes fill the column with zero bytes, as a row the server writes
    EXPECT_EQ(Change(update(Raw(std::string("\x00\x07", 2)))), 1);
    EXPECT_EQ(Sqlite(rows), (Strings{"1|01020304", "2|00070000"}));
    EXPECT_EQ(Change(update(Param(1, SQLNWTTypeRaw, 4)), {{1, zt::sqlv::Raw(std::string("\x09", 1))}}), 1);
    EXPECT_EQ(Sqlite(rows), (Strings{"1|01020304", "2|09000000"}));
    // bytes with a NUL find their row
    EXPECT_EQ(Change(Update("ttbin001", 0, {{0, Int(5)}},
                            Compare(SQLNWTSCEquals, {Col(0, 1)}, {Raw(std::string("\x09\x00\x00\x00", 4))}))),
              1);
    EXPECT_EQ(Sqlite("SELECT t_id FROM ttbin001000 ORDER BY t_id"), (Strings{"1", "5"}));
}

TEST_F(SqlE2E, ATableWithoutItsDictionaryIsAskedForAndThePacketsReplayed) {
    const char* kLoc = "table ttloc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn locno long\n"
                       "column city string 12\nindex 1 unique locno\n";
    zt::SqlTokens tree = Project(false, {Col(0, 1), Col(0, 6)},
                                 Join(SQLNWTJoinTypeInner, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(0, 5)}),
                                      Table("ttemp001", 0), Table("ttloc001", 0)));
    std::vector<zt::SqlReply> r = Send({p::Prepare(40, tree), p::Attach(40, session), p::Exec(40), p::Fetch(40, 10)});
    ASSERT_EQ(r.size(), 1u) << Diag(r);
    EXPECT_EQ(r[0].token, SQLNWTMissingDDs);
    ASSERT_EQ(r[0].tables.size(), 1u);
    EXPECT_EQ(r[0].tables[0].substr(0, 8), "ttloc001");
    // the peer sends the dictionary; the saved packets run
    ASSERT_EQ(c.errno_only(zt::dbsclient::dd_encode_request8(kLoc, session)), 0);
    ASSERT_EQ(c.table(session, "ttloc001", 0, 4).err, 0);
    // A text stored short reads back blank-padded.
    Sql("INSERT INTO ttloc001000 (t_Refcntd, t_Refcntu, t_locno, t_city) VALUES (0,0,2,'oslo'),(0,0,5,'rome')");
    r = Send({p::Driver(SQLNWTHandlePendingPackets)});
    ASSERT_EQ(r.size(), 2u) << Diag(r);
    ASSERT_EQ(r[0].token, SQLNWTResultSet);
    Strings want = Sqlite("SELECT e.t_name, printf('%-12s', l.t_city) FROM ttemp001000 e JOIN ttloc001000 l "
                          "ON e.t_empno = l.t_locno");
    Strings got;
    for (const Strings& row : zt::DecodeSqlRows(r[0].rows, r[0].count, "ss")) got.push_back(row[0] + "|" + row[1]);
    EXPECT_EQ(Sorted(got), Sorted(want));
    EXPECT_EQ(r[1].token, SQLNWTEndOfSet);
}

}  // namespace

namespace {

// A text set function's result compares as the column does: the highest
// name of a department equals a shorter constant (trailing blanks do not
// count), in the filter over the groups and in their order.
TEST_F(SqlE2E, AFilterOnTheHighestTextOfAGroup) {
    zt::SqlTokens tree = Filter(Compare(SQLNWTSCEquals, {Col(0, 1)}, {Str("eve")}),
                                Group({{2, -1}}, {{SQLNWTColumnId, 2, -1, Null()}, {SQLNWTMax, 0, 0, Col(0, 1)}},
                                      Table("ttemp001", 0)));
    EXPECT_EQ(Query(tree, "is"), Strings{"20|eve       "});
    zt::SqlTokens param = Filter(Compare(SQLNWTSCEquals, {Col(0, 1)}, {Param(1, SQLNWTTypeString, 10)}),
                                 Group({{2, -1}}, {{SQLNWTColumnId, 2, -1, Null()}, {SQLNWTMin, 0, 0, Col(0, 1)}},
                                       Table("ttemp001", 0)));
    EXPECT_EQ(Query(param, "is", {{1, zt::sqlv::Str("ann")}}), Strings{"10|ann       "});
    // The highest number of a group takes no text collation.
    zt::SqlTokens number = Filter(Compare(SQLNWTSCEquals, {Col(0, 1)}, {Real(3100)}),
                                  Group({{2, -1}}, {{SQLNWTColumnId, 2, -1, Null()}, {SQLNWTMax, 0, 0, Col(0, 3)}},
                                        Table("ttemp001", 0)));
    EXPECT_EQ(Query(number, "id"), Strings{"10|3100.000000"});
}

}  // namespace

namespace {

// A concatenation of texts compares as a fixed-width text, as a substring
// does: trailing blanks do not count.
TEST_F(SqlE2E, AConcatenationOfTextsEqualsAConstantWithoutItsTrailingBlanks) {
    auto names = [&](const zt::SqlTokens& value, const std::string& constant) {
        return Sorted(Query(Project(false, {Col(0, 0)},
                                    Filter(Compare(SQLNWTSCEquals, {value}, {Str(constant)}), Table("ttemp001", 0))),
                            "i"));
    };
    EXPECT_EQ(names(Binary(SQLNWTVEConcatenate, Col(0, 1), Col(0, 1)), "ann       ann"), Strings{"1"});
    EXPECT_EQ(names(Binary(SQLNWTVEConcatenate, Col(0, 1), Str("x")), "bob       x"), Strings{"2"});
    EXPECT_EQ(names(Binary(SQLNWTVEConcatenate, Col(0, 1), Col(0, 1)), "ann       an"), Strings{});
    EXPECT_EQ(names(Substr(Col(0, 1), Int(1), Int(3)), "cy"), Strings{"3"});
}

}  // namespace
