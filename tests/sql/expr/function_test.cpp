// Function expressions: CAST between the four pairs with the pinned 2038
// bound, EXTRACT of dates and timestamps, CONVERT_TZ across zones with the
// process zone restored, case folding and the multi-language functions.
#include "sql/expr/sqlfunction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/lang/data_lang.h"
#include "platform/time/greg.h"
#include "platform/time/tz.h"
#include "platform/vmc/vmc.h"
#include "sql/common/sqlexception.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "expr_fixture.h"

namespace {

using ex::Null;
using ex::S;

// Wraps each argument in a RefPtr and adds it in list order, which is the order the function reads
// them in. Returning F* rather than the base type lets callers pass the result where the concrete
// class is needed.
template <class F>
F* With(F* f, std::initializer_list<SQLRSSCValueExpr*> args) {
    for (SQLRSSCValueExpr* a : args) f->AddArgument(RefPtr<SQLRSSCValueExpr>(a));
    return f;
}

// Asks for the message text in place of the native code, so errors read "STATE message". ex::Value
// is not imported by a using declaration, because one-argument calls would then be ambiguous with
// this overload.
std::string Value(SQLRSSCValueExpr* e) { return ex::Value(e, true); }

// Dates are day numbers: 1970-01-01 is 719163, as the cast of timestamp 86399 below shows.
int32_t Day(int y, int m, int d) { return greg_date_to_day(y, m, d); }

}  // namespace

TEST(SQLRSSCCast, ThePairs) {
    // Text that is no number, empty text and values beyond the int range share this one message.
    // 2147483648 is just one above the maximum.
    const char* bad = "42I91 cast() as integer: Invalid string or value out of range";
    const struct {
        SQLRSSCFunction* f;
        std::string want;
    } cases[] = {
        {With(new SQLRSSCCast(ZSQL_INTEGER, 0, 0), {S("  42  ")}), "i:42"},
        {With(new SQLRSSCCast(ZSQL_INTEGER, 0, 0), {S("-7")}), "i:-7"},
        {With(new SQLRSSCCast(ZSQL_INTEGER, 0, 0), {S("42a")}), bad},
        {With(new SQLRSSCCast(ZSQL_INTEGER, 0, 0), {S("")}), bad},
        {With(new SQLRSSCCast(ZSQL_INTEGER, 0, 0), {S("2147483648")}), bad},
        {With(new SQLRSSCCast(ZSQL_INTEGER, 0, 0), {S("1" + std::string(100, ' '))}), "i:1"},
        {With(new SQLRSSCCast(ZSQL_STRING, 3, 1), {new SQLRSSCIntegerConst(12345)}),
         "42I91 cast(): Cast as CHAR(3) : target string too short"},
        {With(new SQLRSSCCast(ZSQL_STRING, 8, 1), {new SQLRSSCIntegerConst(12345)}), "s:12345   "},
        {With(new SQLRSSCCast(ZSQL_STRING, 8, 0), {new SQLRSSCIntegerConst(12345)}), "s:12345"},
        {With(new SQLRSSCCast(ZSQL_TIMESTAMP, 0, 0), {new SQLRSSCDateConst(Day(1970, 1, 1))}), "t:0"},
        {With(new SQLRSSCCast(ZSQL_TIMESTAMP, 0, 0), {new SQLRSSCDateConst(Day(2038, 1, 19))}), "t:2147472000"},
        {With(new SQLRSSCCast(ZSQL_TIMESTAMP, 0, 0), {new SQLRSSCDateConst(Day(2038, 1, 20))}),
         "42I91 cast(): Date '2038-01-20' is out of range in cast as timestamp"},
        {With(new SQLRSSCCast(ZSQL_DATE, 0, 0), {new SQLRSSCTimestampConst(86399)}), "d:719163"},
        {With(new SQLRSSCCast(ZSQL_DATE, 0, 0), {new SQLRSSCTimestampConst(4102444800LL)}),  // 2100-01-01
         "d:" + std::to_string(Day(2100, 1, 1))},
        {With(new SQLRSSCCast(ZSQL_DATE, 0, 0), {new SQLRSSCTimestampConst(-1)}),
         "42I91 cast(): Timestamp is out of range in cast as date"},
        {With(new SQLRSSCCast(ZSQL_INTEGER, 0, 0), {Null()}), "NULL"},
    };
    // Value deletes the function, so each row can be used once. Midnight of 2038-01-19 is 24855 *
    // 86400 = 2147472000, and the next midnight, 2147558400, passes 2147483647 and is refused. The
    // opposite direction takes a timestamp in 2100 but no negative one. CHAR(8) pads "12345" with
    // three blanks when the last constructor argument is 1.
    for (const auto& c : cases) EXPECT_EQ(Value(c.f), c.want);
}

TEST(SQLRSSCExtract, DatesAndTimestamps) {
    // The time of day adds 10800 + 240 + 5 = 11045 seconds, giving 4102455845, which is above
    // 2147483647. A signed 32-bit step on the way would spoil each field.
    int64_t ts = 4102444800LL + 3 * 3600 + 4 * 60 + 5;  // 2100-01-01 03:04:05, past 32 bits
    // The field number is the index: 0 is the year, 1 the month, then day, hour, minute and
    // second.
    const int want[] = {2100, 1, 1, 3, 4, 5};
    for (int field = 0; field < 6; field++)
        EXPECT_EQ(Value(With(new SQLRSSCExtract(field), {new SQLRSSCTimestampConst(ts)})), "i:" + std::to_string(want[field]));
    // A DATE has no time of day, so its hour is 0 and not an error.
    EXPECT_EQ(Value(With(new SQLRSSCExtract(3), {new SQLRSSCDateConst(Day(2024, 2, 29))})), "i:0");
    EXPECT_EQ(Value(With(new SQLRSSCExtract(2), {new SQLRSSCDateConst(Day(2024, 2, 29))})), "i:29");
    EXPECT_EQ(Value(With(new SQLRSSCExtract(0), {new SQLRSSCTimestampConst(-5)})),
              "42I91 extract(): Timestamp is out of range");
}

TEST(SQLRSSCConvertTZ, AcrossZones) {
    zt::TempDir root;
    // The time zone belongs to the whole process, so the conversions run in a child and cannot
    // disturb other tests. The child reports mismatches by printing them, and the parent expects
    // empty output.
    zt::ChildResult r = zt::run_in_child(
        [] {
            // In POSIX zone strings the offset is what must be added to local time to reach UTC,
            // so CET-1 is one hour ahead of UTC and EST5 five hours behind. The rules after the
            // commas give the start and end of summer time.
            const std::string cet = "CET-1CEST,M3.5.0,M10.5.0/3", est = "EST5EDT,M3.2.0,M11.1.0";
            auto tz = [&](int64_t ts, SQLRSSCValueExpr* from, SQLRSSCValueExpr* to) {
                return Value(With(new SQLRSSCConvertTZ(), {new SQLRSSCTimestampConst(ts), from, to}));
            };
            // Noon read in CET is 11:00 UTC and 06:00 EST, hence minus six hours. In July both
            // zones are on summer time, so the distance is still six hours, but CET to UTC grows
            // from one hour to two.
            int64_t jan = 1768478400;  // 2026-01-15 12:00:00 as a reading
            int64_t jul = 1784116800;  // 2026-07-15 12:00:00
            // Sets a known zone before the first conversion, so that the check after the loop can
            // tell whether each one put it back.
            tz_set_zone_name("UTC0");
            const struct {
                std::string got, want;
            } cases[] = {
                {tz(jan, S(cet), S(est)), "t:" + std::to_string(jan - 6 * 3600)},
                {tz(jul, S(cet), S(est)), "t:" + std::to_string(jul - 6 * 3600)},
                {tz(jan, S(est), S(cet)), "t:" + std::to_string(jan + 6 * 3600)},
                {tz(jan, S(""), S("")), "t:" + std::to_string(jan)},
                {tz(jan, S(cet), S("UTC0")), "t:" + std::to_string(jan - 3600)},
                {tz(jul, S(cet), S("UTC0")), "t:" + std::to_string(jul - 7200)},  // summer time
                {tz(jan, S(cet + std::string(50 - cet.size(), ' ')), S("UTC0")), "t:" + std::to_string(jan - 3600)},
                {tz(jan, S(std::string(51, 'A')), S(est)), "42I91 convert_tz(): Timezone name too long"},
                {tz(jan, S(cet), S("../../etc/x")), "42I91 convert_tz(): Timezone name '../../etc/x' is invalid"},
                {tz(jan, Null(), new SQLRSSCIntegerConst(0)), "NULL"},  // the target is never evaluated
                {tz(int64_t(1) << 33, S(cet), S(est)), "42I91 convert_tz(): Time conversion error"},
            };
            // All conversions already ran, in order, while the table was filled; the loop just
            // compares. A name of 50 characters including its padding is accepted, and one of 51
            // is too long.
            for (const auto& c : cases)
                if (c.got != c.want) printf("got '%s' want '%s'\n", c.got.c_str(), c.want.c_str());
            // Room for the 50 characters a zone name may have, plus the terminator.
            char name[51];
            tz_get_zone_name(name);
            if (strcmp(name, "UTC0") != 0) printf("zone not restored: %s\n", name);
            // Output to the parent may be buffered, so it is flushed before the child ends and no
            // mismatch is lost.
            fflush(stdout);
        },
        {"QHV=" + root.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(SQLRSSCFunction, FoldAndMultiLanguage) {
    // The language list and the case tables are set for the whole process, so this also runs in a
    // child.
    zt::ChildResult r = zt::run_in_child([] {
        set_data_langs("en_US:b\nde_DE:a\n");
        // Folding relies on these tables, so both directions are filled for a to z before the
        // first Fold is evaluated.
        for (int c = 'a'; c <= 'z'; ++c) {
            VMCset_upper(c, c - 'a' + 'A');
            VMCset_lower(c - 'a' + 'A', c);
        }
        auto check = [](const std::string& got, const std::string& want) {
            if (got != want) printf("got '%s' want '%s'\n", got.c_str(), want.c_str());
        };
        check(Value(With(new SQLRSSCFold(1), {S("abC")})), "s:ABC");
        check(Value(With(new SQLRSSCFold(0), {S("abC")})), "s:abc");
        SQLValueStore ml;
        ml.SetArray(2);
        // The language code takes five characters, and five blanks here mark the element that
        // holds its own text. The last argument is the length of the text: 3 for "own", 8 for
        // "fallback".
        ml.GetElement(0).SetMLString("     ", "own", 3);
        ml.GetElement(1).SetMLString("en_US", "fallback", 8);
        SQLPrepareContext ctx;
        ctx.Push(new SQLValueStore*[1]{&ml}, 1);
        ColumnDescriptor col;
        col.Init("m", ZSQL_ML_STRING, 2, TV_TRUE);
        // Value binds with an empty context, whereas these functions need the pushed row. The
        // lambda therefore binds a new reference to column 0 of ctx, and copies the result before
        // deleting the function.
        auto ml_run = [&](SQLRSSCFunction* f) {
            f->AddArgument(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(col, 0, 0)));
            SQLValueStore* v = f->GetValueStore(ctx);
            f->Evaluate();
            std::string out = v->IsNull() ? "NULL" : v->GetType() == ZSQL_INTEGER ? "i:" + std::to_string(v->GetInteger())
                                                                                  : "s:" + std::string(v->GetString());
            delete f;
            return out;
        };
        check(ml_run(new SQLRSSCMLOneLang(0)), "s:own");
        check(ml_run(new SQLRSSCMLOneLang(1)), "s:fallback");
        // The blank code of element 0 is reported as en_US, not as blanks. Element 1 carries en_US
        // itself, but it counts as text from another language: the check below gives 0 for it.
        check(ml_run(new SQLRSSCMLLangOf(0)), "s:en_US");
        check(ml_run(new SQLRSSCMLLangOf(1)), "s:en_US");
        check(ml_run(new SQLRSSCMLCheckInLang(0)), "i:1");
        check(ml_run(new SQLRSSCMLCheckInLang(1)), "i:0");
        // The context points to ml itself, so the next run sees the NULL element without another
        // Push.
        ml.GetElement(1).SetNull();
        check(ml_run(new SQLRSSCMLLangOf(1)), "NULL");
        fflush(stdout);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(SQLRSSCFunction, EqualsCloneAndPrint) {
    SQLRSSCCast* a = With(new SQLRSSCCast(ZSQL_STRING, 4, 1), {new SQLRSSCIntegerConst(1)});
    SQLRSSCCast* b = With(new SQLRSSCCast(ZSQL_STRING, 4, 0), {new SQLRSSCIntegerConst(1)});
    SQLRSSCValueExpr* c = a->Clone(nullptr);
    EXPECT_TRUE(c->Equals(a));
    // The two casts differ only in the last constructor argument, which is enough to make them
    // unequal. The same argument shows up as lengthKind 1 or 3 below.
    EXPECT_FALSE(b->Equals(a));
    SQLRSSCExtract* e = With(new SQLRSSCExtract(1), {new SQLRSSCDateConst(5)});
    EXPECT_FALSE(e->Equals(a));
    EXPECT_EQ(a->GetArgumentCount(), 1);
    ColumnDescriptor d;
    a->GetColumnDescriptor(d);
    EXPECT_EQ(d.type, ZSQL_STRING);
    EXPECT_EQ(d.lengthKind, 1);
    b->GetColumnDescriptor(d);
    EXPECT_EQ(d.lengthKind, 3);
    double x, y;
    e->EstimateCost(x, y);
    EXPECT_EQ(y, 11);
    delete a;
    delete b;
    // The clone is a tree of its own and is deleted separately from a.
    delete c;
    delete e;
}

namespace {

// Which visit slot each function reaches, after its arguments.
struct SlotVisitor : SQLVisitor {
    // Collects the slots in the order they are reached, so one string shows both which overload
    // was called and when.
    std::string seen;
    // The general slot. ConvertTZ ends up here, while Cast, Extract and Fold must reach their own
    // overloads and not this one as well.
    void Visit(SQLRSSCFunction*) override { seen += "function "; }
    void Visit(SQLRSSCCast*) override { seen += "cast "; }
    void Visit(SQLRSSCExtract*) override { seen += "extract "; }
    void Visit(SQLRSSCFold*) override { seen += "fold "; }
    void Visit(SQLRSSCIntegerConst*) override { seen += "int "; }
};

}  // namespace

TEST(SQLRSSCFunction, EachFunctionVisitsItsOwnSlot) {
    struct Case {
        SQLRSSCValueExpr* e;
        const char* seen;
    };
    const Case cases[] = {
        {With(new SQLRSSCExtract(1), {new SQLRSSCIntegerConst(1)}), "int extract "},
        {With(new SQLRSSCFold(1), {new SQLRSSCIntegerConst(1)}), "int fold "},
        {With(new SQLRSSCFold(0), {new SQLRSSCIntegerConst(1)}), "int fold "},
        {With(new SQLRSSCCast(ZSQL_STRING, 3, 1), {new SQLRSSCIntegerConst(1)}), "int cast "},
        {With(new SQLRSSCConvertTZ(), {new SQLRSSCIntegerConst(1), new SQLRSSCIntegerConst(2),
                                       new SQLRSSCIntegerConst(3)}),
         "int int int function "},
    };
    // The expected texts list the arguments first and the function last, so Accept has to visit
    // the children before the node.
    for (const Case& c : cases) {
        std::unique_ptr<SQLRSSCValueExpr> owned(c.e);
        // A new visitor for each case, because seen keeps growing across calls.
        SlotVisitor v;
        c.e->Accept(v);
        EXPECT_EQ(v.seen, c.seen);
    }
}
