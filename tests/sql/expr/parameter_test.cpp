// Statement parameters: binding by type and depth (QP010 for a mismatch),
// the typed setters, NULLs, sequence numbers and the trace form.
#include "sql/value/sqlparameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../common/trace_capture.h"
#include "sql/common/sqlexception.h"

namespace {

// "ok", or the SQLSTATE of the exception the binding raised.
std::string Bind(const SQLValueStore& v, SQLParameter& p) {
    try {
        SQLParameter::CheckAndAssign(v, p);
        return "ok";
    } catch (const SQLException& e) {
        return e.sqlstate;
    }
}

}  // namespace

TEST(SQLParameter, BindingByTypeAndDepth) {
    // Four values drive the table: an integer, a 3-byte string, a three-element array, and a store
    // that only ever got SetNull. The last one carries no type of its own, so it has to bind to a
    // RAW of depth 1 and to an INTEGER of depth 4 alike.
    SQLValueStore i, s, arr3, undefNull;
    i.SetInteger(4);
    s.SetString(3, "abc");
    arr3.SetArray(3);
    for (uint32_t k = 0; k < 3; k++) arr3.GetElement(k).SetInteger(static_cast<int32_t>(k));
    undefNull.SetNull();
    const struct {
        const SQLValueStore* value;
        int type;
        int depth;
        const char* want;
    } cases[] = {
        {&i, ZSQL_INTEGER, 1, "ok"},  {&i, ZSQL_REAL, 1, "ok"},       {&i, ZSQL_DATE, 1, "QP010"},
        {&s, ZSQL_STRING, 1, "ok"},   {&s, ZSQL_ML_STRING, 1, "ok"},  {&s, ZSQL_RAW, 1, "QP010"},
        {&arr3, ZSQL_INTEGER, 3, "ok"}, {&arr3, ZSQL_INTEGER, 1, "QP010"}, {&i, ZSQL_INTEGER, 3, "QP010"},
        {&undefNull, ZSQL_RAW, 1, "ok"}, {&undefNull, ZSQL_INTEGER, 4, "ok"},
    };
    // Depth has to match in both directions: the array of three fits depth 3 but not 1, and the
    // plain integer does not fit depth 3.
    for (const auto& c : cases) {
        SQLParameter p;
        p.Declare(c.type, 0, c.depth);
        EXPECT_EQ(Bind(*c.value, p), c.want) << c.type << " " << c.depth;
        // An accepted binding does not imply a value: binding the NULL answers "ok" and still
        // leaves HasValue false.
        if (std::string(c.want) == "ok") {
            EXPECT_EQ(p.HasValue(), !c.value->IsNull());
        }
    }
    SQLParameter real;
    real.Declare(ZSQL_REAL, 0, 1);
    SQLParameter::CheckAndAssign(i, real);
    EXPECT_EQ(real.Value().GetType(), ZSQL_INTEGER);  // keeps its own type
    SQLParameter str;
    // The declared length 10 stands only until a value is bound; "abc" then makes it 3. The
    // refused date below must disturb neither this length nor the stored string.
    str.Declare(ZSQL_STRING, 10, 1);
    EXPECT_EQ(str.GetLength(), 10);
    SQLParameter::CheckAndAssign(s, str);
    EXPECT_EQ(str.GetLength(), 3);
    SQLValueStore d;
    d.SetDate(1);
    EXPECT_EQ(Bind(d, str), "QP010");
    EXPECT_EQ(str.GetLength(), 3);  // a refused value changes nothing
    EXPECT_EQ(str.Value().GetLength(), 3u);
}

TEST(SQLParameter, TypedSetters) {
    SQLParameter ts;
    ts.Declare(ZSQL_TIMESTAMP, 0, 1);
    ts.SetInteger(-5);
    EXPECT_EQ(ts.GetInt64(), -5);
    // The fraction is dropped, not rounded: 7.9 becomes 7.
    ts.SetDouble(7.9);
    EXPECT_EQ(ts.GetInt64(), 7);
    SQLParameter in;
    in.Declare(ZSQL_INTEGER, 0, 1);
    // Even a whole number is refused here. Binding lets an integer into a REAL parameter, but a
    // double does not go into an INTEGER one.
    EXPECT_THROW(in.SetDouble(1.0), SQLExInvalidParameterType);
    SQLParameter raw;
    raw.Declare(ZSQL_RAW, 0, 1);
    // An empty raw has its own exception, distinct from the type mismatch that SetChar and SetDate
    // raise on the same parameter below.
    EXPECT_THROW(raw.SetRaw(0, ""), SQLExZeroLengthRawBound);
    raw.SetRaw(2, "\x01\x02");
    EXPECT_EQ(raw.GetLength(), 2);
    EXPECT_THROW(raw.SetChar('x'), SQLExInvalidParameterType);
    EXPECT_THROW(raw.SetDate(3), SQLExInvalidParameterType);
    SQLParameter st;
    st.Declare(ZSQL_STRING, 0, 1);
    st.SetChar('q');
    EXPECT_EQ(st.GetLength(), 1);
    EXPECT_THROW(st.SetInteger(1), SQLExInvalidParameterType);
    st.SetNull();
    EXPECT_TRUE(st.IsNull());
    EXPECT_FALSE(st.HasValue());
    SQLIntegerParameter ip;
    ip.SetValue(9);
    EXPECT_EQ(ip.GetInt32(), 9);
    // For an integer parameter GetData leaves the length as the caller set it, hence the odd
    // starting value 77.
    const char* data = "unchanged";
    uint32_t len = 77;
    ip.GetData(&data, &len);
    EXPECT_EQ(len, 77u);
    // Numbers are handed out at construction, and a is constructed before b, so no other parameter
    // may be created between the two.
    SQLParameter a, b;
    EXPECT_EQ(b.GetSequenceNumber(), a.GetSequenceNumber() + 1);
}

TEST(SQLParameter, TraceForm) {
    SQLParameter p;
    p.Declare(ZSQL_STRING, 0, 1);
    p.SetChar('z');
    // Tracing has to be on before Print. Clearing the buffer afterwards drops anything logged
    // earlier, so the comparison sees this one line only.
    set_trace_flags(1);
    CaptureLogger* c = static_cast<CaptureLogger*>(SQLLogger::Instance());
    c->current.clear();
    p.Print();
    EXPECT_EQ(c->current, "Parameter(id=" + std::to_string(p.GetSequenceNumber()) +
                              ",Str(1):'z',ZSQL_STRING,strLength=1)");
    c->current.clear();
    // Besides checking that Print is silent without the flag, this leaves tracing off for the
    // tests that follow.
    set_trace_flags(0);
    p.Print();
    EXPECT_EQ(c->current, "");
}

// A double that the declared type's integer cannot hold is refused and the
// parameter keeps its value; one that fits is truncated toward zero.
TEST(SQLParameter, SetDoubleRefusesWhatTheTypeCannotHold) {
    struct Case {
        int type;
        double v;
        bool fits;
        int64_t want;
    };
    // The limit applies to the truncated value: 2147483647.9 is above the largest 32-bit integer,
    // yet it truncates to 2147483647 and fits, while 2147483648.0 does not. NaN compares false
    // with every bound, so a test written only as "too small or too large" would let it through.
    const Case cases[] = {
        {ZSQL_DATE, -3.7, true, -3},
        {ZSQL_DATE, 2147483647.9, true, 2147483647},
        {ZSQL_DATE, 2147483648.0, false, 0},
        {ZSQL_INTERVAL_DAYS, -2147483649.0, false, 0},
        {ZSQL_INTERVAL_DAYS, std::nan(""), false, 0},
        {ZSQL_TIMESTAMP, -9.2e18, true, int64_t(-9.2e18)},
        {ZSQL_TIMESTAMP, 9.3e18, false, 0},
        {ZSQL_INTERVAL_SECONDS, -1e300, false, 0},
    };
    for (const Case& c : cases) {
        SQLParameter p;
        p.Declare(c.type, 0, 1);
        // The 11 is what a refused SetDouble has to leave behind; without it an overwritten value
        // could not be told from an untouched one.
        p.SetInteger(11);
        if (c.fits) {
            p.SetDouble(c.v);
            EXPECT_EQ(c.type == ZSQL_DATE || c.type == ZSQL_INTERVAL_DAYS ? p.GetInt32() : p.GetInt64(), c.want) << c.v;
        } else {
            EXPECT_THROW(p.SetDouble(c.v), SQLExDEDatetimeFieldOverflow) << c.v;
            EXPECT_EQ(c.type == ZSQL_DATE || c.type == ZSQL_INTERVAL_DAYS ? p.GetInt32() : p.GetInt64(), 11) << c.v;
        }
    }
}
