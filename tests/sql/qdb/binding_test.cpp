// The binding cycle of a fetch's parameters against the recording fake
// driver: the first binding types the parameter's operand for its value;
// a later value of another shape is refused by the binding, which closes
// the statement, retypes the operand and binds again before the statement
// opens anew. A driver that binds plain and multibyte texts apart has a
// text retyped when a multibyte character comes or goes; a NULL is bound as
// the query processor's NULL value.
#include "qdb_fixture.h"

#include "dbs/desc/dbs_sql_caps.h"
#include "sql/common/sqllogger.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/value/sqlparameter.h"
#include "support/fakedriver/fake_driver.h"

void set_trace_flags(int flags);
extern std::vector<std::string>& trace_lines;

namespace {

using qx::QdbTest;

// "kind type length" of the bind: the operand's kind, the type code and the
// length it is bound as.
std::string Shape(const SQLParam2QPSBind& b) {
    return std::to_string(b.operand->kind) + " " + std::to_string(b.type) + " " + std::to_string(b.length);
}

// The binding traces of the last execution.
std::string Traced() {
    std::string out;
    for (const std::string& l : trace_lines)
        for (const char* what : {"Binding results in", "Close DBS-SQL cursor", "Re-bind parameters"})
            if (l.find(what) != std::string::npos) out += l.substr(l.find(what)) + ";";
    trace_lines.clear();
    return out;
}

struct Binding : QdbTest {
    SQLParameter p;
    SQLRowSourcePtr root;
    SQLRSQDBFetch* fetch = nullptr;
    // a fetch of ttqda001 WHERE column c = p, prepared and attached
    void Make(int type, int32_t length, int32_t c) {
        p.Declare(type, length, 1);
        SQLRowSourcePtr f = Fetch("ttqda001");
        SQLRowSource& t = *f;
        root.reset(new SQLRSFilter(std::move(f), SQLSearchCondPtr(Cmp(Col(t, c), 0, new SQLRSSCParameterRef(&p)))));
        root = SQLOptimizeRowSource(std::move(root));
        ASSERT_EQ(root->GetKind(), SQL_RS_QDB_FETCH);
        fetch = AsFetch(root);
        SQLPrepareContext context;
        root->Prepare(context);
        root->Attach(sessionId);
    }
    void TearDown() override {
        set_trace_flags(0);
        root.reset();
        QdbTest::TearDown();
    }
};

TEST_F(Binding, AValueOfAnotherShapeIsRetypedAndBoundAgain) {
    Make(ZSQL_STRING, 10, 1);
    const SQLParam2QPSBind* b = fetch->Parameters().ParameterBind(0);
    ASSERT_TRUE(b);
    zt::FakeDriver fake;
    dbs_desc.caps.flags1 |= DBS_FLAG1_DISTINCT_MB_BINDS;
    std::vector<std::string> opened;  // the bind's shape at each open
    fake.on("db_stmt_open", [&](const zt::FakeCall&) {
        opened.push_back(Shape(*b));
        return 0;
    });
    set_trace_flags(SQL_TRACE_EXEC);
    const std::string mb = std::string("\x9b\x41\x42\x43", 4);  // one multibyte character, 4 bytes
    const std::string refused = "Binding results in \"string data right truncation\";Close DBS-SQL cursor;"
                                "Re-bind parameters;";
    struct Step {
        std::string value;  // "NULL" for NULL
        const char* shape;  // after the execution
        const char* traced;
        int opens;          // the statement opened anew
    } steps[] = {
        // the first binding types the operand for its value: no refusal
        {"abc", "33 6 3", "", 1},
        {"xyz", "33 6 3", "", 0},
        {"abcd", "33 6 4", refused.c_str(), 1},
        {"ab", "33 6 2",
         "Binding results in \"string data length mismatch\";Close DBS-SQL cursor;Re-bind parameters;", 1},
        {"wxyz", "33 6 4", refused.c_str(), 1},
        // the same length with a multibyte character, and without again
        {mb, "33 9 4", refused.c_str(), 1},
        {"wxyz", "33 6 4", refused.c_str(), 1},
        // a NULL is the processor's NULL value; the text comes back as it was
        {"NULL", "38 6 4", "Close DBS-SQL cursor;", 1},
        {"abcd", "33 6 4", "Close DBS-SQL cursor;", 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        if (s.value == "NULL") p.SetNull();
        else p.GetValueStore()->SetString(uint32_t(s.value.size()), s.value.data());
        const size_t before = opened.size();
        fake.clear_calls();
        root->Exec();
        EXPECT_EQ(Shape(*b), s.shape);
        EXPECT_EQ(Traced(), s.traced);
        ASSERT_EQ(opened.size() - before, size_t(s.opens));
        if (s.opens) {
            EXPECT_EQ(opened.back(), s.shape);
        }
        EXPECT_EQ(fake.count("db_stmt_close"), s.opens && before ? 1 : 0);
        EXPECT_EQ(fake.count("db_stmt_execute"), 1);
    }
    // without the driver's distinction a multibyte character changes nothing
    dbs_desc.caps.flags1 &= ~DBS_FLAG1_DISTINCT_MB_BINDS;
    const size_t before = opened.size();
    for (const std::string& v : {mb, std::string("wxyz"), mb}) {
        p.GetValueStore()->SetString(uint32_t(v.size()), v.data());
        root->Exec();
        EXPECT_EQ(Shape(*b), "33 6 4");
        EXPECT_EQ(Traced(), "");
    }
    EXPECT_EQ(opened.size(), before);
    root.reset();
}

// A number of the other kind: a real for an integer operand is retyped on
// the first binding, an integer for the real operand later is refused
// (QP010), retyped and bound again.
TEST_F(Binding, NumbersOfTheOtherKindRetypeTheOperand) {
    Make(ZSQL_INTEGER, 0, 3);
    const SQLParam2QPSBind* b = fetch->Parameters().ParameterBind(0);
    ASSERT_TRUE(b);
    zt::FakeDriver fake;
    set_trace_flags(SQL_TRACE_EXEC);
    // (the value store, as a parameter whose value was converted)
    p.GetValueStore()->SetReal(2.5);
    root->Exec();
    EXPECT_EQ(Shape(*b), "35 5 8");
    EXPECT_EQ(Traced(), "");
    p.GetValueStore()->SetReal(1.5);
    root->Exec();
    EXPECT_EQ(Traced(), "");
    p.GetValueStore()->SetInteger(2);
    root->Exec();
    EXPECT_EQ(Shape(*b), "34 3 4");
    EXPECT_EQ(Traced(), "Binding results in SQLState QP010;Close DBS-SQL cursor;Re-bind parameters;");
    EXPECT_EQ(b->operand->value.l, 2);
    EXPECT_EQ(fake.count("db_stmt_open"), 2);
    EXPECT_EQ(fake.count("db_stmt_close"), 1);
    root.reset();
}

}  // namespace

// Over the SQLite driver the cycle gives the rows of every value: texts
// shorter and longer than the first, a NULL (no row), and back.
TEST_F(QdbTest, RetypedTextParametersFindTheirRows) {
    SQLParameter p;
    p.Declare(ZSQL_STRING, 10, 1);
    SQLRowSourcePtr f = Fetch("ttqda001");
    SQLRowSource& t = *f;
    SQLRowSourcePtr root(new SQLRSFilter(std::move(f), SQLSearchCondPtr(Cmp(Col(t, 1), 0, new SQLRSSCParameterRef(&p)))));
    p.GetValueStore()->SetString(3, "bob");
    EXPECT_EQ(Run(root), (std::vector<std::string>{"2|bob       |1|2|0"}));
    struct {
        const char* value;
        int32_t id;  // 0: no row
    } cases[] = {{"cy", 3}, {"ann       ", 1}, {nullptr, 0}, {"eve", 5}, {"zz", 0}, {"dee", 4}};
    for (const auto& c : cases) {
        if (c.value) p.GetValueStore()->SetString(uint32_t(strlen(c.value)), c.value);
        else p.SetNull();
        root->Exec();
        std::vector<int32_t> ids;
        while (root->Fetch()) ids.push_back(root->GetValueStoreAddr(0)->GetInteger());
        EXPECT_EQ(ids, c.id ? std::vector<int32_t>{c.id} : std::vector<int32_t>{}) << (c.value ? c.value : "NULL");
    }
}
