// Typed values of bound parameters: every type, nested arrays, and the
// bounds on nesting and element counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbsclient/dbssql.h"
#include "sql/common/sqlexception.h"
#include "sqlnet/sqlparamvalue.h"
#include "sqlnet/sqltokenstring.h"

namespace {

using namespace zt::sqlv;

// The value read from the encoding, as "type:value", or the error.
std::string Read(const zt::SqlTokens& value, SQLValueStore& v) {
    SQLTokenString t(static_cast<int32_t>(value.bytes.size()), value.bytes.data());
    // A refusal comes back as text, SQLSTATE then message, so values and errors can stand in one
    // table of cases.
    try {
        ReadParamValue(v, t);
    } catch (const SQLException& x) {
        return std::string(x.sqlstate) + " " + x.GetMessage().c_str();
    }
    // Checked before the value is shown: a reader that leaves bytes over would otherwise pass with
    // a correct value.
    if (!t.AtEnd()) return "not all read";
    // NULL is asked for before the switch because GetType still answers for a NULL store and would
    // lead to the getter of the earlier value.
    if (v.IsNull()) return "NULL";
    switch (v.GetType()) {
    case ZSQL_STRING: return "s:" + std::string(v.GetString(), v.GetLength());
    // Built with the length so that bytes after a NUL count: Raw of the two bytes 0 and 1 gives a
    // string of four characters.
    case ZSQL_RAW: return "x:" + std::string(reinterpret_cast<const char*>(v.GetBytes()), v.GetLength());
    case ZSQL_INTEGER: return "i:" + std::to_string(v.GetInteger());
    case ZSQL_REAL: return "r:" + std::to_string(v.GetReal());
    case ZSQL_DATE: return "d:" + std::to_string(v.GetDate());
    case ZSQL_TIMESTAMP: return "t:" + std::to_string(v.GetTimestamp());
    case ZSQL_INTERVAL_DAYS: return "id:" + std::to_string(v.GetIntervalDays());
    case ZSQL_INTERVAL_SECONDS: return "is:" + std::to_string(v.GetIntervalSeconds());
    // Gives the element count alone; the caller looks at the elements through v.
    case ZSQL_ARRAY: return "a:" + std::to_string(v.GetLength());
    default: return "?";
    }
}

TEST(ParamValue, EveryTypedValue) {
    struct Case {
        zt::SqlTokens value;
        std::string want;
    } cases[] = {
        {Str("ab"), "s:ab"}, {Int(-3), "i:-3"}, {Real(0.5), "r:0.500000"}, {Date(730000), "d:730000"},
        {Timestamp(1LL << 40), "t:1099511627776"}, {IntervalDays(2), "id:2"}, {IntervalSeconds(-9), "is:-9"},
        {Raw(std::string("\0\1", 2)), std::string("x:\0\1", 4)}, {Array({}), "a:0"},
        {zt::SqlTokens().token(110).bs2(-4), "a:0"},
        {zt::SqlTokens().token(109), "QP511 Unexpected parameter type 109"},
        {zt::SqlTokens().token(102).bs2(1), "QP511 Token string ends inside an item at position 3"},
    };
    for (const Case& c : cases) {
        SQLValueStore v;
        EXPECT_EQ(Read(c.value, v), c.want);
    }
    SQLValueStore v;  // NULL keeps the type it had
    v.SetInteger(5);
    EXPECT_EQ(Read(Null(), v), "NULL");
    // Read returns at NULL without showing the type, so the store itself is asked.
    EXPECT_EQ(v.GetType(), ZSQL_INTEGER);
}

TEST(ParamValue, ArraysNestWithinTheirBounds) {
    SQLValueStore v;
    EXPECT_EQ(Read(Array({Int(1), Array({Str("x"), Null()}), Int(3)}), v), "a:3");
    EXPECT_EQ(v.GetElement(0).GetInteger(), 1);
    EXPECT_EQ(v.GetElement(1).GetType(), ZSQL_ARRAY);
    EXPECT_EQ(std::string(v.GetElement(1).GetElement(0).GetString()), "x");
    EXPECT_TRUE(v.GetElement(1).GetElement(1).IsNull());

    zt::SqlTokens deep = Int(1);
    // After eight turns the integer sits inside eight arrays, the deepest nesting accepted; the
    // wrap after the loop makes nine and is refused.
    for (int i = 0; i < 8; i++) deep = Array({deep});
    SQLValueStore d;
    EXPECT_EQ(Read(deep, d), "a:1");
    deep = Array({deep});
    EXPECT_EQ(Read(deep, d), "QP511 Parameter value nested more than 8 deep");

    // A count beyond what the packet can hold is refused before the array is made.
    SQLValueStore big;
    // 32767 is the largest count a signed two-byte field holds, while just one element follows it.
    EXPECT_EQ(Read(zt::SqlTokens().token(110).bs2(32767).add(Int(1)), big),
              "QP511 Token string ends inside an item at position 6");
}

}  // namespace
