// The SQL logger into the driver log: the trace mask from the resources,
// indentation, the typed writers, the printers and the column-descriptor
// dump.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "sql/common/sqllogger.h"
#include "sql/common/sqlprinter.h"
#include "sql/common/sqlutil.h"
#include "sql/value/sqlvaluetype.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "trace_capture.h"

namespace {

// What a fresh logger with the given flags writes into a fresh driver log.
std::string logged(int flags, const std::function<void(SQLLogger&)>& body) {
    // dbs_res keeps the bare pointer from path.data(), so path must outlive the log, and
    // dbslog_name goes back to nullptr before path is destroyed.
    zt::TempDir dir;
    std::string path = dir.file("drv.log");
    dbs_res.dbslog = 0x100;
    dbs_res.dbslog_name = path.data();
    EXPECT_EQ(dbs_log_start(), 0);
    SQLLogger* saved = SQLLogger::Instance();
    SQLLogger logger;
    logger.flags = flags;
    // Code that writes through SQLLogger::Instance(), as ColumnDescriptor::Dump does, reaches the
    // log only while this local logger is installed. The saved one must be back before the local
    // goes out of scope.
    SQLLogger::SetInstance(&logger);
    body(logger);
    SQLLogger::SetInstance(saved);
    dbs_log_close();
    dbs_res.dbslog_name = nullptr;
    std::string text = zt::TempDir::read(path);
    // The log's own heading ends in " ----\n", which is 6 characters, hence at + 6. The last match
    // counts, so a body that logs this text itself would lose everything before it.
    size_t at = text.rfind(" ----\n");
    return at == std::string::npos ? text : text.substr(at + 6);
}

}  // namespace

TEST(SQLTraceMask, FromTheTwoResources) {
    const struct {
        int zelk, tt, mask;
    } cases[] = {
        {0, -1, 0}, {0, 0x4810, 0x1bf}, {0x1000, 0, 0x1000}, {0x1000, 0x10, 0x103c}, {0, 0x800, 0x103}, {7, -5, 7},
    };
    // Row 4 shows that 0x10 adds 0x3c, and row 5 that 0x800 adds 0x103. Together they give 0x13f,
    // so in 0x4810 the remaining 0x80 of 0x1bf comes from 0x4000. A negative second resource adds
    // nothing: -5 has these bits set too, yet the mask stays 7.
    for (const auto& c : cases) {
        dbs_res.zelk_sql_trace = c.zelk;
        dbs_res.tt_sql_trace = c.tt;
        EXPECT_EQ(SQLTraceMask(), c.mask) << c.zelk << " " << c.tt;
    }
    // This is the pair of the first row, which gives mask 0. Loggers built later in this process
    // would otherwise start with tracing on.
    dbs_res.zelk_sql_trace = 0;
    dbs_res.tt_sql_trace = -1;
}

TEST(SQLLogger, DiscardsWhenTheDriverLogTakesNoneOfItsCategories) {
    std::string text = logged(SQL_TRACE_EXEC, [](SQLLogger& l) {
        EXPECT_FALSE(l.Discards());
        EXPECT_TRUE(l.Traces(SQL_TRACE_EXEC));
        EXPECT_FALSE(l.Traces(SQL_TRACE_PACKETS));
        l << String("kept") << NewLine;
    });
    EXPECT_NE(text.find("kept"), std::string::npos);
    // A child's failed expectation would not reach the parent's test result, so it prints both
    // answers and the parent compares them.
    zt::ChildResult r = zt::run_in_child([] {
        SQLLogger l;  // the driver log not started: its mask is 0
        l.flags = SQL_TRACE_EXEC;
        printf("%d %d", l.Discards() ? 1 : 0, l.Traces(SQL_TRACE_EXEC) ? 1 : 0);
    });
    EXPECT_EQ(r.out, "1 0");
}

TEST(SQLLogger, WithoutTracingTheDriverLogIsNotStarted) {
    zt::ChildResult r = zt::run_in_child([] {
        dbs_res.zelk_sql_trace = 0;
        dbs_res.tt_sql_trace = -1;
        dbs_res.dbslog = -1;
        SQLLogger logger;
        // Building a logger can start the driver log and change dbslog, so with tracing off both
        // must be untouched. The separate exit codes tell which check failed.
        if (logger.flags != 0 || SQLLogger::LogIsOpen() || dbs_res.dbslog != -1) _exit(3);
        if (logger.Level() != 1) _exit(4);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(SQLLogger, TracingStartsTheDriverLogWithTheQpsCategory) {
    zt::TempDir dir;
    std::string path = dir.file("sql.log");
    zt::ChildResult r = zt::run_in_child([&] {
        dbs_res.zelk_sql_trace = 0x4;
        dbs_res.tt_sql_trace = -1;
        dbs_res.dbslog = -1;
        dbs_res.dbslog_name = path.data();
        SQLLogger logger;
        // Nonzero trace flags make the constructor start the log and replace the unset dbslog, -1,
        // with 0x400.
        if (!SQLLogger::LogIsOpen() || dbs_res.dbslog != 0x400) _exit(3);
        logger.WriteString(String("hello"));
        // The parent reads the file after the child has ended, so the log is closed here first.
        dbs_log_close();
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(zt::TempDir::read(path).find("hello"), std::string::npos);
}

TEST(SQLLogger, IndentationAndNewLines) {
    EXPECT_EQ(logged(1,
                     [](SQLLogger& l) {
                         // A fresh logger does not count as being at a line start, so the first
                         // NewLine gives a bare "\n" even at depth 2. After it, "a" gets 2 * 3 = 6
                         // blanks.
                         l << Indent << Indent << NewLine << String("a") << NewLine;
                         // The third Unindent finds depth 0 and leaves it there, so surplus calls
                         // cannot make the depth negative.
                         l << Unindent << Unindent << Unindent << String("b") << NewLine;
                         EXPECT_EQ(l.IndentDepth(), 0);
                         // Blanks are written when the next item arrives, not by the NewLine
                         // before it. The two NewLines at depth 1 therefore give "   \n" each,
                         // while ResetIndent comes early enough to leave "c" at the margin.
                         l << Indent << NewLine << NewLine << ResetIndent << String("c");
                     }),
              "\n      a\nb\n   \n   \nc");
}

TEST(SQLLogger, TypedWriters) {
    EXPECT_EQ(logged(1,
                     [](SQLLogger& l) {
                         l << SQLTruth{3} << String(" ") << SQLTruth{4} << String(" ") << SQLTruth{1};
                         l << String(" ");
                         // The value 2 is written as False, so WriteBool does not take every
                         // nonzero number as true.
                         l.WriteBool(2);
                         l << String(" ") << true << String(" ") << SQLHex{0xbeef} << String(" ") << 2.5;
                         l << String(" ") << -7 << String(" ") << 9000000000L << String(" ");
                         // The magnitude of INT64_MIN does not fit an int64_t, so a writer that
                         // simply negates the value would fail here.
                         l.WriteInt64(INT64_MIN);
                     }),
              "<?> UNKNOWN FALSE False True beef 2.500000 -7 9000000000 -9223372036854775808");
}

TEST(SQLLogger, NothingReachesALogWithoutItsCategories) {
    zt::TempDir dir;
    std::string path = dir.file("off.log");
    // The log does run here, but with a category that the SQL logger does not write under.
    dbs_res.dbslog = 0x40000;
    dbs_res.dbslog_name = path.data();
    // Without a started log the text would be missing for the wrong reason, so the test stops here
    // on failure.
    ASSERT_EQ(dbs_log_start(), 0);
    SQLLogPrintf("invisible");
    dbs_log_close();
    dbs_res.dbslog_name = nullptr;
    EXPECT_EQ(zt::TempDir::read(path).find("invisible"), std::string::npos);
}

TEST(Printer, StringPrinterGrowsByTextAndAHundred) {
    StringPrinter p;
    EXPECT_EQ(p.Capacity(), 100);
    p.Print("abc");
    std::string big(150, 'x');
    p.Print(big.c_str());
    // The 3 + 150 characters do not fit into 100, so the capacity becomes old capacity + text
    // length + 100 = 350.
    EXPECT_EQ(p.Capacity(), 350);
    // Terminate returns the length without the NUL: 3 + 150.
    EXPECT_EQ(p.Terminate(), 153);
    EXPECT_EQ(std::string(p.Buffer()), "abc" + big);
    StringPrinter q;
    q.Print(std::string(99, 'y').c_str());  // 99 and the NUL fit
    EXPECT_EQ(q.Capacity(), 100);
    q.Print("z");
    // One more character needs 101 bytes with the NUL, so the buffer grows to 100 + 1 + 100.
    EXPECT_EQ(q.Capacity(), 201);
    Printer base;
    base.Print("nothing");
}

TEST(Printer, LoggerPrinterOnlyWhileFlagsAreOn) {
    set_trace_flags(0);
    LoggerPrinter lp;
    lp.Print("hidden");
    set_trace_flags(1);
    lp.Print("shown");
    // The text has no NewLine after it, so it is still in current and not yet in lines. The cast
    // relies on the capturing logger being the installed one.
    EXPECT_EQ(static_cast<CaptureLogger*>(SQLLogger::Instance())->current, "shown");
    // Left in place, the text would become the start of the next captured line.
    static_cast<CaptureLogger*>(SQLLogger::Instance())->current.clear();
    set_trace_flags(0);
}

TEST(ColumnDescriptor, DumpAndCopies) {
    ColumnDescriptor d;
    d.Init("NAME", ZSQL_STRING, 30, 1, 3, 2, 0);
    EXPECT_EQ(logged(1, [&](SQLLogger&) { d.Dump(); }),
              "ColumnDescriptor(\"NAME\",ZSQL_STRING(MB)(VAR),length=30,depth=0,nullable)");
    // With flags at 0 Dump writes nothing, not even an empty line.
    EXPECT_EQ(logged(0, [&](SQLLogger&) { d.Dump(); }), "");
    ColumnDescriptor e;
    e.Init("X", ZSQL_INTEGER, 0, 0, 2, 1, 1);
    EXPECT_EQ(logged(1, [&](SQLLogger& l) { l << e; }),
              "ColumnDescriptor(\"X\",ZSQL_INTEGER(Exec fixed),length=0,depth=1)");

    char* owned = new char[5];
    memcpy(owned, "COLA", 5);
    ColumnDescriptor a;
    a.Init(owned, ZSQL_REAL, 1, 1, 1);
    ColumnDescriptor b(a);
    EXPECT_EQ(b.ownsName, 1);
    // Both descriptors own their names, so they need separate buffers; a shared one would be
    // released twice.
    EXPECT_NE(b.name, a.name);
    EXPECT_STREQ(b.name, "COLA");
    char* empty = new char[1];
    empty[0] = '\0';
    ColumnDescriptor c;
    c.Init(empty, ZSQL_REAL, 1, 1, 1);
    ColumnDescriptor c2(c);
    // An empty name is not duplicated as an owned buffer: the copy reads "" but owns nothing.
    EXPECT_EQ(c2.ownsName, 0);
    EXPECT_STREQ(c2.name, "");
    b = c;
    // b owned "COLA" until the assignment, so the flag must follow the new name and not keep its
    // old value.
    EXPECT_EQ(b.ownsName, 0);
    ColumnDescriptor& same = b;  // a self-assignment, through a reference
    b = same;
    ColumnDescriptor borrowed;
    borrowed.Init("B", ZSQL_DATE, 1, 1);
    ColumnDescriptor b2 = borrowed;
    // This compares addresses, not texts. A borrowed name is shared by the copy, so its characters
    // must outlive both descriptors.
    EXPECT_EQ(b2.name, borrowed.name);
}
