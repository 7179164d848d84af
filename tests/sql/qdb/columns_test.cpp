// The QDB fetch over columns of several database columns: a split text, an
// array, a compressed array, a multi-language column (its shadow rows) and
// a blob, read back from SQLite whole, one language or one element at a
// time, and updated and deleted through the change trees.
#include "qdb_fixture.h"

#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlstringops.h"
#include "sql/qdb/sqletqdbchange.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlsortspec.h"

namespace {

// Two rows, k 1 and k 2, are laid down in raw SQL before each test, so what the fetch and the
// change trees do is checked against stored columns they did not write. The tests address columns
// by position: k is 0, note 1, v 2, descr 3, body 4 and rcd_utc 5; Refcntd and Refcntu take no
// position, which is why a fetch has six columns.
struct Columns : qx::QdbTest {
    dbs_dd* c = nullptr;
    void SetUp() override {
        QdbTest::SetUp();
        c = Install("table ttqdc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                    "column note string 4010\ncolumn v long array 3\n"
                    "column descr string 12 mlf 3\ncolumn body blob 22\ncolumn rcd_utc time\nindex 1 unique k\n");
        // A failed ASSERT in SetUp keeps the test body from running, so the tests may use c and
        // c->shadow without checking them again.
        ASSERT_TRUE(c && c->shadow);
        // The shadow table has to exist before the translations are inserted further down and
        // before a fetch joins to it.
        ASSERT_EQ(sq_create_table(conn, c->shadow, sq_table_name(c->shadow)), 0);
        const dbs_column* note = dbs_dd_find_column(c, "note");
        const dbs_column* v = dbs_dd_find_column(c, "v");
        const dbs_column* descr = dbs_dd_find_column(c, "descr");
        ASSERT_TRUE(note && (note->flags & DBS_COL_SPLIT) && (note->flags & DBS_COL_CONT));
        ASSERT_TRUE(v && (v->flags & DBS_COL_ARRAY) && v->dept == 3);
        ASSERT_TRUE(descr && (descr->flags & DBS_COL_MLF) && descr->mlf_trin);
        // The parts of one column lie next to each other in the definition, so note[1] is the
        // text's second part and v[0] to v[2] are the array's elements. The value lists below must
        // follow this order exactly.
        const std::string cols = std::string(C(c, "k")) + "," + note[0].db_name + "," + note[1].db_name + "," +
                                 v[0].db_name + "," + v[1].db_name + "," + v[2].db_name + "," +
                                 descr->db_name + "," + descr->mlf_trin->db_name + "," + c->uuid_col->db_name + "," +
                                 C(c, "body") + "," + C(c, "rcd_utc");
        // v: big-endian longs
        Exec("INSERT INTO " + T(c) + " (" + cols + ") VALUES (1,'head','tail',X'00000007',X'FFFFFFFE',X'00000000'," +
             "'desk','en_US',X'01',X'" + std::string(44, 'A') + "',0)");
        // Row 2 holds the edge cases: its second text part is NULL, and no blob is stored here
        // under its locator of 22 bytes 0xBB.
        Exec("INSERT INTO " + T(c) + " (" + cols + ") VALUES (2,'only',NULL,X'00000001',X'00000002',X'00000003',"
             "'lamp','en_US',X'02',X'" + std::string(44, 'B') + "',0)");
        const dbs_dd* sh = c->shadow;
        const dbs_column* sd = dbs_dd_find_column(const_cast<dbs_dd*>(sh), "descr");
        ASSERT_TRUE(sd && sd->mlf_trin);
        // A shadow row belongs to the table row with the same uuid. It names its own language
        // first and then the language its text is really in; the two differ only for row 2's
        // fr_FR, which holds the en_US text.
        const std::string shadow = "INSERT INTO " + T(const_cast<dbs_dd*>(sh)) + " (" + sh->uuid_col->db_name + "," +
                                   sh->lang_col->db_name + "," + sd->mlf_trin->db_name + "," + sd->db_name + ") VALUES ";
        Exec(shadow + "(X'01','de_DE','de_DE','Tisch'),(X'01','fr_FR','fr_FR','bureau'),"
                      "(X'02','de_DE','de_DE','Lampe'),(X'02','fr_FR','en_US','lamp')");
        // the blob of row 1 under its locator
        dbs_column* body = dbs_dd_find_column(c, "body");
        // These are the same 22 bytes that row 1 was given as 44 hex digits A; the blob is found
        // only if both agree.
        const std::string locator(22, char(0xAA));
        ASSERT_EQ(dbs_desc.slots.db_blob_append(&session, c, body, locator.data(), 5, "bytes"), 0);
    }
    // The value as text: arrays "[a,b]", languages "code:text", NULL "-".
    static std::string Show(const SQLValueStore& v) {
        // NULL is tested before the type, so a NULL of whatever type, also one inside an array,
        // shows as "-" and stays distinct from an empty text or blob.
        if (v.IsNull()) return "-";
        switch (v.GetType()) {
        case ZSQL_ARRAY: {
            std::string s = "[";
            // The recursion lets an array hold values of any shown kind: a multi-language column
            // arrives as an array of language texts and prints as "[en_US:desk ...,de_DE:Tisch
            // ...]".
            for (uint32_t i = 0; i < v.GetLength(); ++i) s += (i ? "," : "") + Show(v.GetElement(i));
            return s + "]";
        }
        // The language code is cut at five bytes by an explicit length, so no terminator is relied
        // on.
        case ZSQL_ML_STRING: return std::string(v.GetMLLanguage(), 5) + ":" + std::string(v.GetMLText(), v.GetLength());
        case ZSQL_BLOB: case ZSQL_RAW: return std::string(reinterpret_cast<const char*>(v.GetBytes()), v.GetLength());
        default: return Text(v);
        }
    }
    // An exception becomes a test failure with its state and message, and the result is then
    // empty; callers that index the rows assert their number first.
    std::vector<std::string> Rows(SQLRowSourcePtr& root) {
        try {
            return RowsThrowing(root);
        } catch (SQLException& e) {
            ADD_FAILURE() << e.sqlstate << " " << e.GetNativeCode() << " " << e.GetMessage().c_str();
            return {};
        }
    }
    // The caller's root is replaced by the optimized tree, so a test can ask afterwards whether
    // everything was folded into a single fetch. The order is fixed: optimize, prepare, attach to
    // the session, execute, then fetch until no row is left.
    std::vector<std::string> RowsThrowing(SQLRowSourcePtr& root) {
        root = SQLOptimizeRowSource(std::move(root));
        SQLPrepareContext context;
        root->Prepare(context);
        root->Attach(sessionId);
        root->Exec();
        std::vector<std::string> out;
        while (root->Fetch()) {
            std::string r;
            for (int32_t i = 0; i < root->GetNumCols(); ++i) r += (i ? "|" : "") + Show(*root->GetValueStoreAddr(i));
            out.push_back(r);
        }
        return out;
    }
    // Sorts by the child's first column, which is k in the tests here, so that rows[0] and rows[1]
    // are predictable. The -1 selects no language; the language sort further down passes an index
    // there.
    SQLRowSourcePtr Sorted(SQLRowSourcePtr child) {
        auto* order = new SQLSortSpecList;
        order->Append(SQLSortSpec(0, -1, 0));
        return SQLRowSourcePtr(new SQLRSSort(std::move(child), order, 1));
    }
};

// Every column kind of both rows, as SQLite holds them.
TEST_F(Columns, AFetchReadsEveryColumnKind) {
    SQLRowSourcePtr root = Sorted(Fetch("ttqdc001"));
    std::vector<std::string> rows = Rows(root);
    // The kind is the fetch's although a sort was put on top: the optimizer has moved the ordering
    // into the statement, as the ORDER BY checked below confirms.
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    ASSERT_EQ(root->GetNumCols(), 6);
    EXPECT_EQ(root->GetColumnDescriptor(3)->type, ZSQL_ML_STRING);
    EXPECT_EQ(root->GetColumnDescriptor(3)->depth, 3);
    ASSERT_EQ(rows.size(), 2u);
    // texts blank-padded to their column's width
    const std::string head = Pad("head" + std::string(3996, ' ') + "tail", 4010);
    EXPECT_EQ(rows[0], "1|" + head + "|[7,-2,0]|[en_US:" + Pad("desk", 12) + ",de_DE:" + Pad("Tisch", 12) +
                           ",fr_FR:" + Pad("bureau", 12) + "]|bytes|0");
    // an untranslated language carries the base language's code; no blob
    // stored under a locator reads empty; a NULL part adds nothing
    EXPECT_EQ(rows[1], "2|" + Pad("only", 4000) + "|[1,2,3]|[en_US:" + Pad("lamp", 12) + ",de_DE:" + Pad("Lampe", 12) +
                           ",en_US:" + Pad("lamp", 12) + "]||0");
    const std::string text = AsFetch(root)->SQLText();
    EXPECT_NE(text.find("ORDER BY 1"), std::string::npos) << text;
    EXPECT_NE(text.find(" JOIN "), std::string::npos) << text;
}

// A compressed array (the driver's array compression): its raw parts
// decoded element by element.
TEST_F(Columns, ACompressedArrayIsDecodedIntoItsElements) {
    // The mode counts while Install builds the definition. It is set to 2 again before the ASSERT,
    // which could otherwise leave the test with the mode still changed.
    dbs_desc.caps.array_mode = 1;
    dbs_dd* w = Install("table ttqdw001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\n"
                        "column w double array 2\ncolumn n long array 2\ncolumn rcd_utc time\nindex 1 unique k\n");
    dbs_desc.caps.array_mode = 2;
    ASSERT_TRUE(w && (dbs_dd_find_column(w, "w")->flags & DBS_COL_COMPR));
    // 1.5 and -2.25 low byte first; 258 and -1 big-endian
    Exec("INSERT INTO " + T(w) + " (" + C(w, "k") + "," + C(w, "w") + "," + C(w, "n") + "," + C(w, "rcd_utc") +
         ") VALUES (1,X'000000000000F83F00000000000002C0',X'00000102FFFFFFFF',0),(2,X'0000000000000000000000000000F03F',X'0000000300000004',0)");
    SQLRowSourcePtr root = Sorted(Fetch("ttqdw001"));
    EXPECT_EQ(Rows(root), (std::vector<std::string>{"1|[1.5,-2.25]|[258,-1]|0", "2|[0,1]|[3,4]|0"}));
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
}

// One language and one element: the statement reads only those, joining
// only the shadow rows of the language asked for.
TEST_F(Columns, OneLanguageAndOneElementAreReadAlone) {
    SQLRowSourcePtr f = Fetch("ttqdc001");
    // The reference is taken before f is moved into the project; the row source itself stays where
    // it is, so column references made through t remain good.
    SQLRowSource& t = *f;
    // Languages count from 0 in the order the fetch lists them, en_US, de_DE, fr_FR, so 1 is
    // German.
    auto* de = new SQLRSSCMLOneLang(1);
    de->AddArgument(RefPtr<SQLRSSCValueExpr>(Col(t, 3)));
    auto* list = new SQLRSSCValueExprRefPtrList;
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(t, 0)));
    list->Append(RefPtr<SQLRSSCValueExpr>(de));
    // Elements count from 1: element 2 of [7,-2,0] is -2, and of [1,2,3] it is 2.
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCIndexing(Col(t, 2), new SQLRSSCIntegerConst(2))));
    SQLRowSourcePtr root = Sorted(SQLRowSourcePtr(new SQLRSProject(std::move(f), list, 0)));
    std::vector<std::string> rows = Rows(root);
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    EXPECT_EQ(rows, (std::vector<std::string>{"1|" + Pad("Tisch", 12) + "|-2", "2|" + Pad("Lampe", 12) + "|2"}));
    const std::string text = AsFetch(root)->SQLText();
    EXPECT_NE(text.find("s_de_DE_"), std::string::npos) << text;
    // The join aliases carry the language code, so a missing fr_FR alias shows that its shadow
    // rows are not joined at all.
    EXPECT_EQ(text.find("s_fr_FR_"), std::string::npos) << text;
    // a condition over a split column stays above the fetch
    SQLRowSourcePtr g = Fetch("ttqdc001");
    SQLRowSource& u = *g;
    SQLRowSourcePtr filter(
        new SQLRSFilter(std::move(g), SQLSearchCondPtr(Cmp(Col(u, 1), 0, new SQLRSSCStringConst(4, "only")))));
    // The stored text is blank-padded to 4000 bytes and still equals the four-byte constant, so
    // the filter compares without regard to trailing blanks.
    std::vector<std::string> only = Rows(filter);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].substr(0, 7), "2|only ");
    EXPECT_NE(filter->GetKind(), SQL_RS_QDB_FETCH);
}

// Sorted in one language, the rows come in that language's order.
TEST_F(Columns, ASortInOneLanguageIsTheStatementsOrder) {
    // In German "Aaa" comes before "Tisch", while in the base language "desk" comes before "lamp".
    // Row 2 coming first therefore proves that language 1 decided the order.
    Exec("UPDATE " + T(c->shadow) + " SET " + dbs_dd_find_column(c->shadow, "descr")->db_name +
         " = 'Aaa' WHERE " + c->shadow->lang_col->db_name + " = 'de_DE' AND " + c->shadow->uuid_col->db_name + " = X'02'");
    auto* order = new SQLSortSpecList;
    order->Append(SQLSortSpec(3, 1, 0));
    SQLRowSourcePtr root(new SQLRSSort(Fetch("ttqdc001"), order, 1));
    std::vector<std::string> rows = Rows(root);
    ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 2), "2|");
    EXPECT_NE(std::string(AsFetch(root)->SQLText()).find("ORDER BY"), std::string::npos);
}

// Update and delete over the table; a split or multi-language column is
// not set through the query processor.
TEST_F(Columns, UpdateAndDeleteOverTheTable) {
    // This fetch is never run; it only supplies the columns that the conditions refer to.
    std::unique_ptr<SQLRSQDBFetch> shape(new SQLRSQDBFetch("ttqdc001", 0, nullptr));
    auto run = [&](SQLExecTree& tree) {
        SQLPrepareContext context;
        tree.Prepare(context);
        tree.Attach(sessionId);
        return tree.Exec();
    };
    List<int32_t> columns;
    columns.Append(0);
    auto* values = new pSQLRSSCValueExprList;
    values->Append(new SQLRSSCIntegerConst(9));
    // The key itself is changed from 1 to 9, so after row 2 is deleted the one row left must read
    // 9.
    SQLETQDBUpdate update("ttqdc001", 0, columns, values, Cmp(Col(*shape, 0), 0, new SQLRSSCIntegerConst(1)));
    EXPECT_EQ(run(update), 1);
    update.Close();
    SQLETQDBDelete del("ttqdc001", 0, Cmp(Col(*shape, 0), 0, new SQLRSSCIntegerConst(2)));
    EXPECT_EQ(run(del), 1);
    del.Close();
    EXPECT_EQ(Sqlite("SELECT " + C(c, "k") + " FROM " + T(c)), std::vector<std::string>{"9"});
    SQLRowSourcePtr root = Fetch("ttqdc001");
    std::vector<std::string> rows = Rows(root);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(0, 2), "9|");
    // Column 1 is the split note and column 3 the multi-language descr; both must be refused while
    // the update is constructed, before anything is prepared or run.
    for (int32_t col : {1, 3}) {
        List<int32_t> set;
        set.Append(col);
        auto* v = new pSQLRSSCValueExprList;
        v->Append(new SQLRSSCStringConst(1, "x"));
        try {
            SQLETQDBUpdate refused("ttqdc001", 0, set, v, nullptr);
            ADD_FAILURE() << col;
        } catch (SQLException& e) {
            EXPECT_STREQ(e.sqlstate, "QP060");
            DeleteExprList(v);  // a failed construction leaves the values to its caller
        }
    }
}

// A delete takes its rows' shadow rows and blob values along, in the same
// statement run; other rows keep theirs, the count is the table's, and a
// delete that fails takes nothing.
TEST_F(Columns, ADeleteTakesItsRowsShadowRowsAndBlobsAlong) {
    std::unique_ptr<SQLRSQDBFetch> shape(new SQLRSQDBFetch("ttqdc001", 0, nullptr));
    dbs_column* body = dbs_dd_find_column(c, "body");
    // Row 2 now gets a blob of its own, so that the delete of row 1 can be shown to spare it.
    ASSERT_EQ(dbs_desc.slots.db_blob_append(&session, c, body, std::string(22, char(0xBB)).data(), 4, "more"), 0);
    // Each shadow row reads as its uuid in hex followed by its language, such as "01de_DE";
    // sorting on that text makes the lists comparable.
    const std::string shadows = "SELECT hex(" + std::string(c->shadow->uuid_col->db_name) + ")||" +
                                c->shadow->lang_col->db_name + " FROM " + T(c->shadow) + " ORDER BY 1";
    // The first byte of a locator is enough to tell the blobs apart: AA is row 1's, BB row 2's.
    const std::string blobs = "SELECT hex(substr(loc,1,1)) FROM zdb_blob ORDER BY 1";
    auto run = [&](SQLExecTree& tree) {
        SQLPrepareContext context;
        tree.Prepare(context);
        tree.Attach(sessionId);
        return tree.Exec();
    };
    SQLETQDBDelete none("ttqdc001", 0, Cmp(Col(*shape, 0), 0, new SQLRSSCIntegerConst(7)));
    EXPECT_EQ(run(none), 0);
    none.Close();
    EXPECT_EQ(Sqlite(shadows), (std::vector<std::string>{"01de_DE", "01fr_FR", "02de_DE", "02fr_FR"}));
    SQLETQDBDelete del("ttqdc001", 0, Cmp(Col(*shape, 0), 0, new SQLRSSCIntegerConst(1)));
    // The count is 1 although two shadow rows and a blob value go as well.
    EXPECT_EQ(run(del), 1);
    del.Close();
    EXPECT_EQ(Sqlite(shadows), (std::vector<std::string>{"02de_DE", "02fr_FR"}));
    EXPECT_EQ(Sqlite(blobs), std::vector<std::string>{"BB"});
    SQLRowSourcePtr root = Fetch("ttqdc001");
    EXPECT_EQ(Rows(root), std::vector<std::string>{"2|" + Pad("only", 4000) + "|[1,2,3]|[en_US:" + Pad("lamp", 12) +
                                                   ",de_DE:" + Pad("Lampe", 12) + ",en_US:" + Pad("lamp", 12) +
                                                   "]|more|0"});
    // a delete that fails keeps the shadow rows and blobs it had removed
    Exec("CREATE TRIGGER zkeep BEFORE DELETE ON " + T(c) + " BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The trigger aborts the delete on the main table. The shadow rows and the blob must still be
    // there afterwards, so their removal has to be undone together with the failed delete.
    SQLETQDBDelete kept("ttqdc001", 0, nullptr);
    EXPECT_THROW(run(kept), SQLException);
    kept.Close();
    EXPECT_EQ(Sqlite(shadows), (std::vector<std::string>{"02de_DE", "02fr_FR"}));
    EXPECT_EQ(Sqlite(blobs), std::vector<std::string>{"BB"});
    // With the trigger still in place the last delete would fail too.
    Exec("DROP TRIGGER zkeep");
    // Without a condition every row goes; only row 2 is left by now, so the count is 1 and both
    // side tables end up empty.
    SQLETQDBDelete all("ttqdc001", 0, nullptr);
    EXPECT_EQ(run(all), 1);
    all.Close();
    EXPECT_EQ(Sqlite(shadows), std::vector<std::string>{});
    EXPECT_EQ(Sqlite(blobs), std::vector<std::string>{});
}

}  // namespace
