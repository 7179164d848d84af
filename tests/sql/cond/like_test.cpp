// LIKE in ANSI and regular-expression mode, escapes and their errors,
// multibyte characters in both store modes, and compiling once.
#include <gtest/gtest.h>

#include "cond_fixture.h"
#include "platform/vmc/vmc_init.h"
#include "sql/cond/sqllike.h"
#include "sql/expr/sqlexprleaf.h"
#include "support/memrowsource/memrowsource.h"
#include "sql/rowsource/sqlrsfilter.h"

using namespace cx;

namespace {

std::string Like(SQLRSSCValueExpr* v, const char* pattern, const char* escape, int mode = SQLRSSCLike::MODE_ANSI) {
    return Eval(new SQLRSSCLike(v, S(pattern), escape ? S(escape) : nullptr, mode));
}

// A two-character Vmc text: one multibyte character, then "x".
const char kWide[] = "\x9b\x01\x02\x03x";

}  // namespace

TEST(SQLRSSCLike, AnsiPatterns) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* escape;
        const char* expected;
    } cases[] = {
        {"abc", "a%", nullptr, "T"},   {"abc", "a_c", nullptr, "T"}, {"abc", "a_", nullptr, "F"},
        {"abc", "%b%", nullptr, "T"},  {"abc", "b%", nullptr, "F"},  {"", "%", nullptr, "T"},
        {"a%c", "a\\%c", "\\", "T"},   {"abc", "a\\%c", "\\", "F"},  {"a_c", "a!_c", "!", "T"},
        {"abc", "a\\x", "\\", "22025/325"},  // the escape must be followed by %, _ or itself
        {"abc", "a%", "ab", "22019/319"},    // an escape of two bytes
        {"abc", "a%", "", "22019/319"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Like(S(c.text), c.pattern, c.escape), c.expected);
    }
    // A NULL value gives UNKNOWN before the escape is looked at; so does a
    // NULL pattern or a NULL escape.
    EXPECT_EQ(Like(Null(), "a%", "ab"), "U");
    EXPECT_EQ(Eval(new SQLRSSCLike(S("abc"), Null(), nullptr, SQLRSSCLike::MODE_ANSI)), "U");
    EXPECT_EQ(Eval(new SQLRSSCLike(S("abc"), S("a%"), Null(), SQLRSSCLike::MODE_ANSI)), "U");
}

TEST(SQLRSSCLike, RegularExpressionsMatchTheWholeText) {
    const int R = SQLRSSCLike::MODE_REGEXP;
    EXPECT_EQ(Like(S("abc"), "b", nullptr, R), "F");
    EXPECT_EQ(Like(S("abc"), "a.c", nullptr, R), "T");
    EXPECT_EQ(Like(S("abc"), "ab", nullptr, R), "F");
    EXPECT_EQ(Like(S("aaab"), "a*b", nullptr, R), "T");
    EXPECT_EQ(Like(S("abc"), "[a-c]*", nullptr, R), "T");
    EXPECT_EQ(Like(S("a%c"), "a%c", "\\", R), "T");  // % is literal, the escape unused
    EXPECT_EQ(Like(S("abc"), "a{2,1}", nullptr, R), "QP999/215");
}

TEST(SQLRSSCLike, MultibyteCharactersInBothStoreModes) {
    int previous = VMCget_store_mode();
    for (int mode : {VMC_STORE_CLASSIC, VMC_STORE_UTFT}) {
        SCOPED_TRACE(mode);
        VMCset_store_mode(mode);
        EXPECT_EQ(Like(S(kWide), "_x", nullptr), "T");  // _ takes the whole character
        EXPECT_EQ(Like(S(kWide), "__x", nullptr), "F");
        EXPECT_EQ(Like(S(kWide), "%x", nullptr), "T");
        EXPECT_EQ(Like(S(kWide), kWide, nullptr), "T");
        EXPECT_EQ(Like(S(kWide), ".x", nullptr, SQLRSSCLike::MODE_REGEXP), "T");
    }
    VMCset_store_mode(previous);
}

TEST(SQLRSSCLike, ConstantPatternCompiledOncePatternFromAColumnPerRow) {
    auto run = [](bool constantPattern) {
        MemRowSource* m = new MemRowSource({ZSQL_STRING, ZSQL_STRING});
        m->AddRow({"abc", "a%"});
        m->AddRow({"xbc", "x%"});
        m->AddRow({"abd", "%d"});
        ColumnDescriptor d;
        d.Init("v", ZSQL_STRING, 1, TV_FALSE);
        SQLRSSCLike* like = new SQLRSSCLike(new SQLRSSCColumnRef(d, 0, 0),
                                            constantPattern ? S("a%") : new SQLRSSCColumnRef(d, 1, 0), nullptr,
                                            SQLRSSCLike::MODE_ANSI);
        SQLRSFilter f{SQLRowSourcePtr(m), SQLSearchCondPtr(like)};
        SQLPrepareContext ctx;
        f.Prepare(ctx);
        f.Exec();
        int rows = 0;
        while (f.Fetch()) rows++;
        return std::make_pair(rows, like->Compilations());
    };
    EXPECT_EQ(run(true), std::make_pair(2, 1));
    EXPECT_EQ(run(false), std::make_pair(3, 3));
}
