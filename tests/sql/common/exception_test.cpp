// SQLException and its subclasses: states, codes and messages of the
// catalogue, the SQLSTATE map of driver codes, catching by class, the trace
// lines of the reason-carrying classes; the internal-error stop in a child.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"
#include "trace_capture.h"

namespace {

// Pins down what callers can observe of the SQL exceptions and of the internal-error stop.
// ExpectIs compares a freshly built exception with an Expected triple, while other tests look at
// copying, at the handler that matches and at the trace lines written during construction. Trace
// flags and captured lines are global, so the test that sets them resets them at its end. The
// internal-error function ends its process by SIGABRT, so it runs in a child whose signal, error
// stream and log are inspected afterwards.
struct Expected {
    const char* state;
    int32_t code;
    const char* message;
};

// One run reports mismatches of all three parts. Failures point into this helper, so the label is
// needed to tell the rows apart.
void ExpectIs(const SQLException& e, const Expected& x, const char* what) {
    EXPECT_STREQ(e.sqlstate, x.state) << what;
    EXPECT_EQ(e.GetNativeCode(), x.code) << what;
    EXPECT_STREQ(e.GetMessage().c_str(), x.message) << what;
}

TEST(SQLException, Catalogue) {
    ExpectIs(SQLException(215), {"QP999", 215, "Illegal state"}, "from a code");
    ExpectIs(SQLException("HY000", 313), {"HY000", 313, "Query time out error"}, "state and code");
    ExpectIs(SQLException("HY000", 313, String("own")), {"HY000", 313, "own"}, "own message");
    // An empty own message counts as none: the text of code 313 is used instead of a blank.
    ExpectIs(SQLException("HY000", 313, String("")), {"HY000", 313, "Query time out error"}, "empty message");
    ExpectIs(SQLException::BindingError(), {"QP010", 304, ""}, "binding error");
    ExpectIs(SQLExCardinalityViolation(), {"21000", 310, "SQL: Cardinality violation"}, "cardinality");
    // The class brings the state here: 308 gives 22000, while SQLExZDBError, which goes by the
    // code, gives QP999 for the same 308.
    ExpectIs(SQLExDataException(308), {"22000", 308, "SQL: Index outside dimensions of array"}, "data");
    ExpectIs(SQLExDEDatetimeFieldOverflow(), {"22008", 205, "Out of range"}, "datetime");
    ExpectIs(SQLExDEDivisionByZero(), {"22012", 306, "SQL: Division by zero"}, "division");
    ExpectIs(SQLExDEStringDataRightTruncation(), {"22001", 307, "SQL: String truncation"}, "truncation");
    ExpectIs(SQLExDESubstringError(), {"22011", 309, "SQL: Substring error"}, "substring");
    ExpectIs(SQLExDETrimError(), {"22027", 317, "SQL: Trim error"}, "trim");
    ExpectIs(SQLExDEStringDataLengthMismatch(), {"22026", 315, "String data, length mismatch"}, "mismatch");
    ExpectIs(SQLExZelk(311), {"QP000", 311, "SQL: File IO error"}, "zelk");
    ExpectIs(SQLExFileIOError(), {"QP020", 311, "SQL: File IO error"}, "file io");
    ExpectIs(SQLExInvalidParameterType(), {"QP010", 312, "SQL: Invalid parameter type"}, "param type");
    ExpectIs(SQLExZeroLengthRawBound(), {"QP011", 316, "Bound RAW value of zero length"}, "raw");
    ExpectIs(SQLExUnknownNetWorkToken(String("")), {"QP511", 511, "Version of client versus server not correct"},
             "token");
    ExpectIs(SQLExUnknownNetWorkToken(String("token 999")), {"QP511", 511, "token 999"}, "token text");
    ExpectIs(SQLExUnsupported(String("")), {"QP999", 215, "Illegal state"}, "unsupported");
    ExpectIs(SQLExUnsupported(String("no LIKE")), {"QP999", 215, "no LIKE"}, "unsupported reason");
    ExpectIs(SQLExReprepareRequested(String("")), {"QP999", 0, ""}, "reprepare");
    ExpectIs(SQLExInvalidExecTree(String("bad")), {"QP999", 0, "bad"}, "invalid tree");
    // The number in the text is the code less 1000: 1005 becomes 5.
    ExpectIs(SQLException(1005), {"QP999", 1005, "database error 5"}, "database code");
}

TEST(SQLException, StateOfDriverCodes) {
    const struct {
        int32_t code;
        const char* state;
        const char* message;
    } cases[] = {
        {306, "22012", "SQL: Division by zero"},  {307, "22001", "SQL: String truncation"},
        {309, "22011", "SQL: Substring error"},   {310, "21000", "SQL: Cardinality violation"},
        {317, "22027", "SQL: Trim error"},        {319, "22019", "SQL: Invalid escape character"},
        {325, "22025", "SQL: Invalid escape sequence"},
        {308, "QP999", "SQL: Index outside dimensions of array"},
        {513, "QP999", nullptr},                  {0, "QP999", ""},
    };
    for (const auto& c : cases) {
        SQLExZDBError e(c.code);
        EXPECT_STREQ(e.sqlstate, c.state) << c.code;
        EXPECT_EQ(e.GetNativeCode(), c.code);
        // A null text means that only state and code are checked, as for 513; EXPECT_STREQ of a
        // real string against null would fail.
        if (c.message) {
            EXPECT_STREQ(e.GetMessage().c_str(), c.message) << c.code;
        }
    }
}

TEST(SQLException, CopiesAreDeep) {
    SQLException a("HY000", 1, String("first"));
    SQLException b(a);
    EXPECT_EQ(b.GetMessage().Capacity(), 15);  // message length + 10
    // On char pointers EXPECT_NE compares addresses, not contents, so this shows two separate
    // buffers.
    EXPECT_NE(b.GetMessage().c_str(), a.GetMessage().c_str());
    // The temporary is gone after this statement, so b must hold its own text for the next checks
    // to pass.
    b = SQLExDETrimError();
    EXPECT_STREQ(b.sqlstate, "22027");
    EXPECT_STREQ(b.GetMessage().c_str(), "SQL: Trim error");
    EXPECT_STREQ(a.GetMessage().c_str(), "first");
}

// Which of the handlers, tried in this order, catches what is thrown.
template <class Thrown>
std::string CaughtBy(const Thrown& e) {
    try {
        // Thrown is deduced as the argument's class, so the full type is thrown; a plain
        // SQLException parameter would slice it. The base handler has to come last, because it
        // matches the derived classes too.
        throw e;
    } catch (const SQLExDataException&) {
        return "data";
    } catch (const SQLExZelk&) {
        return "zelk";
    } catch (const SQLException&) {
        return "base";
    }
}

TEST(SQLException, CaughtByClass) {
    EXPECT_EQ(CaughtBy(SQLExDETrimError()), "data");
    EXPECT_EQ(CaughtBy(SQLExDEDivisionByZero()), "data");
    EXPECT_EQ(CaughtBy(SQLExFileIOError()), "zelk");
    EXPECT_EQ(CaughtBy(SQLExZeroLengthRawBound()), "zelk");
    EXPECT_EQ(CaughtBy(SQLExUnsupported(String("x"))), "base");
    EXPECT_EQ(CaughtBy(SQLExZDBError(306)), "base");  // a state of the data class, not the class
    EXPECT_EQ(CaughtBy(SQLExCardinalityViolation()), "base");
    try {
        throw SQLExReprepareRequested(String("again"));
    } catch (const SQLExReprepareRequested& e) {
        EXPECT_STREQ(e.GetMessage().c_str(), "again");
    }
}

TEST(SQLException, TraceLinesOfTheReasonClasses) {
    // Either of the bits 0x100 and 0x002 is enough for SQLExUnsupported, and 0x004 covers the next
    // two classes. SQLExUnknownNetWorkToken also takes a reason but is expected to write no line
    // in any row.
    const struct {
        int flags;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {}},
        {0x100, {"SQLExUnsupported thrown with reason 'u'"}},
        {0x002, {"SQLExUnsupported thrown with reason 'u'"}},
        {0x004,
         {"SQLExReprepareRequested thrown with reason 'r'", "SQLExInvalidExecTree thrown with reason 't'"}},
        {0x1000, {}},
    };
    for (const auto& c : cases) {
        // Flags come first because the lines appear while the objects are constructed. With 0x004,
        // 'r' precedes 't' because r is constructed before t.
        set_trace_flags(c.flags);
        trace_lines.clear();
        SQLExUnsupported u(String("u"));
        SQLExReprepareRequested r(String("r"));
        SQLExInvalidExecTree t(String("t"));
        SQLExUnknownNetWorkToken k(String("k"));
        EXPECT_EQ(trace_lines, c.lines) << c.flags;
    }
    set_trace_flags(0);
    trace_lines.clear();
}

TEST(SqlInternalError, LogsTheBlockThenTellsTheErrorStreamAndAborts) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child([&] {
        zt::log_to_file(dir.path(), "sqlstop");
        // Neither marker may show up: the first would mean that the stop is an exception callers
        // can catch, the second that the call came back.
        try {
            sql_internal_error("\\db\\lib\\sql\\valuestore\\sqlvsbuffer", 321, "Unexpected type: %d", 77);
        } catch (...) {
            fprintf(stderr, "[handler ran]");
        }
        fprintf(stderr, "[returned]");
    });
    EXPECT_EQ(r.signal, SIGABRT);
    const std::string tail =
        "SQL processor stopped in file \\db\\lib\\sql\\valuestore\\sqlvsbuffer, line 321.\n"
        "Internal error:\nUnexpected type: 77\n";
    // Without this guard a short r.err would make the unsigned subtraction wrap, and substr would
    // throw.
    ASSERT_GE(r.err.size(), tail.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    EXPECT_EQ(r.err.find("[handler ran]"), std::string::npos);
    EXPECT_EQ(r.err.find("[returned]"), std::string::npos);
    std::vector<zt::LogBlock> blocks = zt::log_blocks(dir.file("sqlstop.log"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].category, "SQL");
    EXPECT_EQ(blocks[0].level, "Error");
    // The block's two lines, each behind its line header.
    std::regex lines(R"(: SQL processor stopped\. Internal error:\n[^\n]*: Unexpected type: 77\n)");
    EXPECT_TRUE(std::regex_search(zt::TempDir::read(dir.file("sqlstop.log")), lines));
}

TEST(SqlInternalError, LongMessagesAreCutTo1023Bytes) {
    zt::ChildResult r = zt::run_in_child([] {
        std::string big(3000, 'x');
        sql_internal_error("f", 1, "%s", big.c_str());
    });
    EXPECT_EQ(r.signal, SIGABRT);
    // Exactly 1023 characters and then the newline must follow the heading, and the next check
    // rules out a longer run anywhere on the error stream. So 1977 of the 3000 characters are
    // dropped.
    EXPECT_NE(r.err.find("Internal error:\n" + std::string(1023, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(r.err.find(std::string(1024, 'x')), std::string::npos);
}

}  // namespace
