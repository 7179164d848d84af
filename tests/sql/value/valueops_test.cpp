// Value operations: Compare, IsEqual, Copy, CopyAndCast, Concatenate, Add and
// Print per type pair, and the stops for pairs outside their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "platform/lang/data_lang.h"
#include "platform/vmc/uni_bridge.h"
#include "sql/value/sqlvaluecheck.h"
#include "sql/value/sqlvalueorder.h"
#include "sql/value/sqlvaluestore.h"
#include "support/child.h"
#include "../common/trace_capture.h"

namespace {

// A store set by a small description: "i:5", "r:2.5", "s:text", "d:100",
// "t:99", "id:3", "is:7", "x:0102" (raw hex), "b:ab" (blob), "null-i".
void Set(SQLValueStore& v, const std::string& d) {
    // SetNull keeps the type a store already has, so SetInteger comes first: the result is an
    // integer NULL. Without it the store would be NULL with no type.
    if (d == "null-i") {
        v.SetInteger(0);
        v.SetNull();
        return;
    }
    // Only the first colon splits, so the argument may hold further colons. With no colon, npos +
    // 1 wraps to 0 and both kind and argument become the whole description. A kind that matches no
    // branch leaves the store as it was and raises no failure, so a mistyped case shows up only in
    // the expectation.
    size_t colon = d.find(':');
    std::string kind = d.substr(0, colon), arg = d.substr(colon + 1);
    if (kind == "i") v.SetInteger(std::stoi(arg));
    else if (kind == "r") v.SetReal(std::stod(arg));
    else if (kind == "s") v.SetString(static_cast<uint32_t>(arg.size()), arg.data());
    else if (kind == "d") v.SetDate(std::stoi(arg));
    else if (kind == "t") v.SetTimestamp(std::stoll(arg));
    else if (kind == "id") v.SetIntervalDays(std::stoi(arg));
    else if (kind == "is") v.SetIntervalSeconds(std::stoll(arg));
    else if (kind == "b") v.SetBlob(static_cast<uint32_t>(arg.size()), arg.data());
    else if (kind == "x") {
        // Two hex digits make one byte: "0102" gives 01 and 02. Hex is needed for values such as
        // 00FF, because a NUL byte would end the C string a description comes from.
        std::string bytes;
        for (size_t i = 0; i < arg.size(); i += 2) bytes += static_cast<char>(std::stoi(arg.substr(i, 2), nullptr, 16));
        v.SetRaw(static_cast<uint32_t>(bytes.size()), bytes.data());
    }
}

// The trace form of a store.
std::string Printed(const SQLValueStore& v) {
    // Print writes only while trace flags are set, and it writes to the logger instance, which
    // must be a CaptureLogger for this cast to hold. The capture is cleared before the call, so
    // that the result holds this value alone, and after it, so that nothing reaches the next
    // reader. The flags go back to 0, not to their former value.
    set_trace_flags(1);
    CaptureLogger* c = static_cast<CaptureLogger*>(SQLLogger::Instance());
    c->current.clear();
    v.Print();
    std::string out = c->current;
    c->current.clear();
    set_trace_flags(0);
    return out;
}

}  // namespace

TEST(ValueCompare, TypePairs) {
    // Each row reads as a op b. Strings compare as if blank padded, so "abc" equals "abc  ", while
    // raw bytes are not padded: 0102 is less than 010200. The first differing byte decides before
    // the length does, so 02 is greater than 0199. The values of five thousand million need all 64
    // bits. A NULL on either side gives UNKNOWN, even for NOT_EQUAL.
    const struct {
        const char* a;
        int op;
        const char* b;
        TruthValue want;
    } cases[] = {
        {"i:2", EQUAL, "r:2.0", TV_TRUE},
        {"r:2.5", GREATER_THAN, "i:2", TV_TRUE},
        {"i:-1", LESS_THAN, "i:1", TV_TRUE},
        {"i:3", GREATER_THAN_OR_EQUAL, "i:3", TV_TRUE},
        {"i:3", NOT_EQUAL, "i:3", TV_FALSE},
        {"d:10", LESS_THAN_OR_EQUAL, "d:9", TV_FALSE},
        {"id:5", EQUAL, "id:5", TV_TRUE},
        {"t:5000000000", GREATER_THAN, "t:1", TV_TRUE},
        {"is:-5000000000", LESS_THAN, "is:0", TV_TRUE},
        {"s:abc", EQUAL, "s:abc  ", TV_TRUE},
        {"s:abc", LESS_THAN_OR_EQUAL, "s:abc  ", TV_TRUE},
        {"s:abc", NOT_EQUAL, "s:abc  ", TV_FALSE},
        {"s:abc", LESS_THAN, "s:abd", TV_TRUE},
        {"s:abc", EQUAL, "s:abd", TV_FALSE},
        {"x:0102", LESS_THAN, "x:010200", TV_TRUE},
        {"x:02", GREATER_THAN, "x:0199", TV_TRUE},
        {"x:0102", EQUAL, "x:0102", TV_TRUE},
        {"b:ab", LESS_THAN, "b:b", TV_TRUE},
        {"null-i", EQUAL, "i:1", TV_UNKNOWN},
        {"i:1", NOT_EQUAL, "null-i", TV_UNKNOWN},
    };
    for (const auto& c : cases) {
        // The stores are made anew for each case, so no type, buffer or NULL flag carries over
        // from the one before.
        SQLValueStore a, b;
        Set(a, c.a);
        Set(b, c.b);
        EXPECT_EQ(a.Compare(b, c.op), c.want) << c.a << " " << CompOperName(c.op) << " " << c.b;
    }
    SQLValueStore nan, one;
    nan.SetReal(std::nan(""));
    one.SetReal(1);
    EXPECT_EQ(nan.Compare(one, GREATER_THAN), TV_TRUE);  // unordered counts as greater
}

// Arrays have no order here: for two equal arrays even LESS_THAN is expected to give TRUE, and
// NOT_EQUAL gives FALSE. The test then changes one element at a time to show how the element
// results combine.
TEST(ValueCompare, ArraysCompareForEquality) {
    SQLValueStore a, b;
    a.SetArray(2);
    b.SetArray(2);
    a.GetElement(0).SetInteger(1);
    b.GetElement(0).SetInteger(1);
    a.GetElement(1).SetString(1, "x");
    b.GetElement(1).SetString(1, "x");
    EXPECT_EQ(a.Compare(b, LESS_THAN), TV_TRUE);
    EXPECT_EQ(a.Compare(b, NOT_EQUAL), TV_FALSE);
    EXPECT_TRUE(a.IsEqual(b));
    // The first pair is still 1 and 1, so the NULL in the second makes the whole comparison
    // UNKNOWN. IsEqual has no third answer and returns false.
    b.GetElement(1).SetNull();
    EXPECT_EQ(a.Compare(b, EQUAL), TV_UNKNOWN);
    EXPECT_FALSE(a.IsEqual(b));
    // The second element stays NULL, so the array now holds one FALSE pair and one UNKNOWN pair.
    b.GetElement(0).SetInteger(2);
    EXPECT_EQ(a.Compare(b, EQUAL), TV_FALSE);  // a FALSE pair outweighs UNKNOWN
    // With no elements there is no pair that could differ, so two empty arrays are equal.
    SQLValueStore e1, e2;
    e1.SetArray(0);
    e2.SetArray(0);
    EXPECT_EQ(e1.Compare(e2, EQUAL), TV_TRUE);
    EXPECT_TRUE(e1.IsEqual(e2));
}

TEST(ValueCompare, IsEqual) {
    // IsEqual treats two NULLs as the same value, where Compare gives UNKNOWN for the same pair. A
    // NULL against a value is simply not equal.
    SQLValueStore n1, n2;
    Set(n1, "null-i");
    Set(n2, "null-i");
    EXPECT_TRUE(n1.IsEqual(n2));
    EXPECT_EQ(n1.Compare(n2, EQUAL), TV_UNKNOWN);
    SQLValueStore one;
    one.SetInteger(1);
    EXPECT_FALSE(n1.IsEqual(one));
    // Compare stops for multi-language strings, so IsEqual is the way to test them. The texts are
    // compared with blank padding, so "ab" matches "ab ", but the language must match as well.
    SQLValueStore m1, m2;
    m1.SetMLString("en   ", "ab", 2);
    m2.SetMLString("en   ", "ab ", 3);
    EXPECT_TRUE(m1.IsEqual(m2));
    m2.SetMLString("de   ", "ab", 2);
    EXPECT_FALSE(m1.IsEqual(m2));
}

TEST(ValueCompare, PairsOutsideTheTableStop) {
    // Each call builds its own stores and ends the process, so it is run in a child. The messages
    // name types by number: a date is 8 and a timestamp 16, as the first case shows. For integer
    // plus date the message names 8, which is the right operand.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] {
             SQLValueStore d, t;
             d.SetDate(1);
             t.SetTimestamp(1);
             d.Compare(t, EQUAL);
         },
         "Unexpected types 8 and 16"},
        {[] {
             SQLValueStore a, b;
             a.SetInteger(1);
             b.SetInteger(1);
             // The last valid operator code is 5, GREATER_THAN_OR_EQUAL, so 6 is the first one
             // past the end.
             a.Compare(b, 6);
         },
         "Unexpected compOper 6"},
        {[] {
             SQLValueStore a, b;
             a.SetMLString("en   ", "x", 1);
             b.SetMLString("en   ", "x", 1);
             a.Compare(b, EQUAL);
         },
         "Unexpected type 512"},
        {[] {
             SQLValueStore a, b;
             // The source was never set and has no type, and Copy stops on such a store. It must
             // be given a type before it is copied.
             b.Copy(a);
         },
         "Unexpected type 0"},
        {[] {
             SQLValueStore a, b;
             a.SetDate(5);
             b.CopyAndCast(a, ZSQL_STRING);
         },
         "SQLValueStore::CopyAndCast: Cannot cast type DATE to type STRING"},
        {[] {
             SQLValueStore a, b, r;
             a.SetInteger(1);
             b.SetDate(1);
             SQLValueStore::Add(a, b, r);
         },
         "Unexpected type 8"},
        {[] {
             SQLValueStore a, b, r;
             a.SetString(1, "x");
             b.SetInteger(1);
             SQLValueStore::Add(a, b, r);
         },
         "Unexpected type 2"},
    };
    for (const auto& c : cases) {
        zt::ChildResult r = zt::run_in_child(c.call);
        // A stop must end in abort; an exit or a plain return fails here. The message is searched
        // for within the error output, since other text may surround it.
        EXPECT_EQ(r.signal, SIGABRT) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // These predicates answer for a pair of types without stopping the process. For Add the order
    // of the operands matters: integer plus date is refused, though date plus integer is in the
    // table of the Add test below.
    EXPECT_FALSE(SQLValueCanCompare(ZSQL_DATE, ZSQL_TIMESTAMP));
    EXPECT_FALSE(SQLValueCanCompare(ZSQL_ML_STRING, ZSQL_ML_STRING));
    EXPECT_TRUE(SQLValueCanCompare(ZSQL_INTEGER, ZSQL_REAL));
    EXPECT_FALSE(SQLValueCanCast(ZSQL_DATE, ZSQL_STRING));
    EXPECT_TRUE(SQLValueCanCast(ZSQL_STRING, ZSQL_ML_STRING));
    EXPECT_FALSE(SQLValueCanAdd(ZSQL_INTEGER, ZSQL_DATE));
    EXPECT_TRUE(SQLValueCanAdd(ZSQL_INTERVAL_DAYS, ZSQL_DATE));
}

TEST(ValueCopy, DeepCopiesAndCasts) {
    SQLValueStore src, dst;
    src.SetArray(2);
    src.GetElement(0).SetString(3, "abc");
    src.GetElement(1).SetRaw(2, "\x01\x02");
    dst.Copy(src);
    // Different addresses show that the copy has a buffer of its own. With a shared one, changing
    // or destroying either store would damage the other.
    EXPECT_NE(dst.GetElement(0).GetString(), src.GetElement(0).GetString());
    EXPECT_TRUE(dst.IsEqual(src));
    SQLValueStore n;
    Set(n, "null-i");
    // Copying a NULL sets the flag and leaves the target's type alone, so dst stays REAL although
    // the source is an integer. Code that reads the type after a copy must allow for this.
    dst.SetReal(3.0);
    dst.Copy(n);
    EXPECT_TRUE(dst.IsNull());
    EXPECT_EQ(dst.GetType(), ZSQL_REAL);  // only the flag
    SQLValueStore i, r;
    i.SetInteger(7);
    r.CopyAndCast(i, ZSQL_REAL);
    EXPECT_EQ(r.GetType(), ZSQL_REAL);
    EXPECT_EQ(r.GetReal(), 7.0);
    SQLValueStore arr, cast;
    // Casting an array casts its elements one by one: the 1 becomes a REAL and the NULL element
    // stays NULL.
    arr.SetArray(2);
    arr.GetElement(0).SetInteger(1);
    Set(arr.GetElement(1), "null-i");
    cast.CopyAndCast(arr, ZSQL_REAL);
    EXPECT_EQ(cast.GetElement(0).GetType(), ZSQL_REAL);
    EXPECT_TRUE(cast.GetElement(1).IsNull());
    SQLValueStore ml;
    // A cast to the type the value already has keeps the language code along with the text.
    ml.SetMLString("xx   ", "t", 1);
    SQLValueStore ml2;
    ml2.CopyAndCast(ml, ZSQL_ML_STRING);
    EXPECT_TRUE(ml2.IsEqual(ml));
}

TEST(ValueCopy, StringToMultiLanguageArray) {
    // The language list is set for the whole process, so the work is done in a child and later
    // tests do not see it. The child reports through its exit code, a different number for each
    // check, because an expectation failing there would not reach the parent.
    zt::ChildResult r = zt::run_in_child([] {
        set_data_langs("en_US:b\nde_DE:a\nfr_FR:a\nit_IT:-\n");
        SQLValueStore s, m;
        s.SetString(2, "hi");
        m.CopyAndCast(s, ZSQL_ML_STRING);
        // Four languages are listed but three elements are expected: it_IT is marked with "-".
        // Each element gets the text and the language code "und  ", not one of the listed codes.
        if (m.GetType() != ZSQL_ARRAY || m.GetLength() != 3) _exit(3);
        for (uint32_t i = 0; i < 3; i++)
            if (strcmp(m.GetElement(i).GetMLLanguage(), "und  ") != 0 ||
                strcmp(m.GetElement(i).GetMLText(), "hi") != 0)
                _exit(4);
        // A NULL string gives a NULL result, not an array of texts.
        SQLValueStore n, m2;
        n.SetString(1, "x");
        n.SetNull();
        m2.CopyAndCast(n, ZSQL_ML_STRING);
        if (!m2.IsNull()) _exit(5);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
}

TEST(ValueConcatenate, StringsAndBytes) {
    SQLValueStore a, b, r;
    a.SetString(2, "ab");
    b.SetString(3, "cde");
    SQLValueStore::Concatenate(a, b, r);
    EXPECT_STREQ(r.GetString(), "abcde");
    // The left operand is overwritten by the result, so its bytes have to be kept until they are
    // joined: "abcde" and "cde" give "abcdecde".
    SQLValueStore::Concatenate(r, b, r);  // the result as an operand
    EXPECT_STREQ(r.GetString(), "abcdecde");
    SQLValueStore x, y, z;
    x.SetRaw(1, "\x01");
    y.SetRaw(2, "\x02\x03");
    SQLValueStore::Concatenate(x, y, z);
    EXPECT_EQ(z.GetType(), ZSQL_RAW);
    // The length is the plain sum, 1 + 2.
    EXPECT_EQ(z.GetLength(), 3u);
    EXPECT_EQ(memcmp(z.GetBytes(), "\x01\x02\x03", 3), 0);
    SQLValueStore n;
    Set(n, "null-i");
    // A NULL operand makes the result NULL before the types matter: here a string meets an integer
    // NULL. The flag also has to replace the raw bytes z held until now.
    SQLValueStore::Concatenate(a, n, z);
    EXPECT_TRUE(z.IsNull());
}

TEST(ValueAdd, TypeTable) {
    // The expected type depends on both operands: a date plus days stays a date, in either order
    // for an interval. Reals are stored times 10 so that one integer column serves all rows, as 2
    // + 0.5 = 2.5 becomes 25. The row with 5000000000 seconds shows that timestamps add in 64
    // bits, while integers stay at 32.
    const struct {
        const char* a;
        const char* b;
        int type;
        int64_t want;  // integer payload, or the double times 10
    } cases[] = {
        {"i:2", "i:3", ZSQL_INTEGER, 5},
        {"i:2147483647", "i:1", ZSQL_INTEGER, INT32_MIN},  // wraps
        {"i:2", "r:0.5", ZSQL_REAL, 25},
        {"r:0.5", "i:1", ZSQL_REAL, 15},
        {"d:100", "i:5", ZSQL_DATE, 105},
        {"d:100", "id:-1", ZSQL_DATE, 99},
        {"t:100", "is:5000000000", ZSQL_TIMESTAMP, 5000000100},
        {"t:100", "i:-1", ZSQL_TIMESTAMP, 99},
        {"id:3", "d:10", ZSQL_DATE, 13},
        {"id:3", "id:4", ZSQL_INTERVAL_DAYS, 7},
        {"is:3", "t:10", ZSQL_TIMESTAMP, 13},
        {"is:3", "is:4", ZSQL_INTERVAL_SECONDS, 7},
    };
    for (const auto& c : cases) {
        SQLValueStore a, b, r;
        Set(a, c.a);
        Set(b, c.b);
        if (std::string(c.b) == "i:-1") b.value.l = -1, b.SetInteger(-1);  // stale high word
        SQLValueStore::Add(a, b, r);
        EXPECT_EQ(r.GetType(), c.type) << c.a << " + " << c.b;
        // The payload is read at its own width: 64 bits for timestamps and intervals in seconds,
        // 32 bits for integers, dates and intervals in days.
        int64_t got = c.type == ZSQL_REAL ? static_cast<int64_t>(r.GetReal() * 10)
                      : (c.type == ZSQL_TIMESTAMP || c.type == ZSQL_INTERVAL_SECONDS) ? r.GetTimestamp()
                                                                                        : r.GetInteger();
        EXPECT_EQ(got, c.want) << c.a << " + " << c.b;
    }
    SQLValueStore t, big, r;
    t.SetTimestamp(100);
    big.SetInteger(7);
    // The low half holds 7 and the high half 1. Add must read only the 32-bit integer: 100 + 7 =
    // 107, where the full 64 bits would give 4294967403.
    big.value.l = static_cast<int64_t>(0x100000007LL);  // a high word left over
    big.type = ZSQL_INTEGER;
    SQLValueStore::Add(t, big, r);
    EXPECT_EQ(r.GetTimestamp(), 107);
    SQLValueStore n;
    Set(n, "null-i");
    SQLValueStore::Add(n, t, r);
    EXPECT_TRUE(r.IsNull());
}

TEST(ValuePrint, TraceForms) {
    // Days count from 1 for 0001/01/01, so 0 is invalid and 719163 is 1970/01/01. Timestamps count
    // seconds from 1970: 86461 is one day of 86400 plus 61, hence 00:01:01 on the second of
    // January. A time that cannot be shown prints as question marks, escaped here because two of
    // them before a slash form a trigraph. The number in Str(3) counts the bytes stored, not the
    // characters of the escaped form.
    const struct {
        const char* value;
        const char* form;
    } cases[] = {
        {"null-i", "NULL"},
        {"i:-5", "Int:-5"},
        {"r:2.5", "Real:2.500000"},
        {"s:a\tb", "Str(3):'a\\x09b'"},
        {"d:0", "Date:0<Invalid>"},
        {"d:1", "Date:1<0001/01/01>"},
        {"d:719163", "Date:719163<1970/01/01>"},
        {"t:86461", "Time:86461<1970/01/02 00:01:01>"},
        {"t:-1", "Time:-1<\?\?\?\?/\?\?/\?\? \?\?:\?\?:\?\?>"},
        {"t:4294967296", "Time:4294967296<2106/02/07 06:28:16>"},
        {"id:3", "IntDays:3"},
        {"is:-9", "IntSecs:-9"},
        {"x:00FF", "Raw:00FF"},
        {"b:a\x01", "Blob:a\\x01"},
    };
    for (const auto& c : cases) {
        SQLValueStore v;
        Set(v, c.value);
        EXPECT_EQ(Printed(v), c.form) << c.value;
    }
    SQLValueStore u;
    EXPECT_EQ(Printed(u), "<Undefined>");
    SQLValueStore a;
    a.SetArray(2);
    a.GetElement(0).SetInteger(1);
    a.GetElement(1).SetMLString("en   ", "hi", 2);
    EXPECT_EQ(Printed(a), "Arr:[0:Int:1,1:MLStr(2):[en   ]'hi']");
    set_trace_flags(0);
    CaptureLogger* c = static_cast<CaptureLogger*>(SQLLogger::Instance());
    c->current.clear();
    // With the flags at 0 Print leaves no text at all.
    a.Print();
    EXPECT_EQ(c->current, "");
    // TypeName writes to the logger it is given whatever the trace flags say, and adds no
    // separator, so the two names run together. An unlisted code such as 3 gives a text with the
    // number instead of a stop.
    SQLValueStore::TypeName(*c, ZSQL_INTERVAL_SECONDS);
    SQLValueStore::TypeName(*c, 3);
    EXPECT_EQ(c->current, "ZSQL_INTERVAL_SECONDSUnknown type 3");
    c->current.clear();
}

// The order of texts against the collation walked by the platform: random
// texts of blanks, letters, bytes above 127, NULs and wide characters, of
// different lengths, give the sign of VmcMbsPadCmp, ties broken by the
// blank-padded bytes.
TEST(ValueOrder, TextsAgainstThePlatformCollation) {
    uint64_t seed = 5;
    // The seed is fixed, so a failure comes back on each run. The high bits are taken because the
    // low bits of such a generator repeat quickly.
    auto next = [&seed](uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    auto text = [&] {
        std::string t;
        // Up to eight picks are made, and a wide character adds four bytes, so a text has 0 to 32
        // bytes. Half of the picks are letters from a to d; with so few letters, texts often share
        // a beginning and the comparison has to go further.
        for (int i = static_cast<int>(next(9)); i > 0; i--) {
            switch (next(8)) {
            case 0: t.push_back(' '); break;
            // The range 0x80 to 0xFE includes 0x9B, the byte that starts a wide character, so
            // incomplete sequences occur too.
            case 1: t.push_back(static_cast<char>(0x80 + next(0x7f))); break;
            case 2: if (next(6) == 0) t.push_back('\0'); break;
            case 3: t += std::string("\x9b\x81") + static_cast<char>(0x41 + next(20)) + static_cast<char>(0x41 + next(20)); break;
            default: t.push_back(static_cast<char>('a' + next(4))); break;
            }
        }
        return t;
    };
    int wrong = 0;
    for (int i = 0; i < 20000; i++) {
        // Each third pair is a text and the same text with 0 to 2 more blanks. Random pairs seldom
        // tie, so these exercise the rule for equal texts.
        std::string a = text(), b = i % 3 == 0 ? a + std::string(next(3), ' ') : text();
        SQLValueStore x, y;
        x.SetString(static_cast<uint32_t>(a.size()), a.data());
        y.SetString(static_cast<uint32_t>(b.size()), b.data());
        int want = VmcMbsPadCmp(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
        // Only the sign counts, since the result is compared with exactly -1, 0 or 1.
        want = want < 0 ? -1 : want > 0 ? 1 : 0;
        if (want == 0) {  // the blank-padded bytes
            // Both texts are filled with blanks to the longer length, so "a" and "a " remain equal
            // while a NUL in place of the blank sorts lower.
            size_t n = std::max(a.size(), b.size());
            std::string pa = a + std::string(n - a.size(), ' '), pb = b + std::string(n - b.size(), ' ');
            int c = memcmp(pa.data(), pb.data(), n);
            want = c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        // Mismatches are counted and checked once, so a broken order gives one message and not
        // thousands.
        if (SQLValueOrder(x, y) != want) wrong++;
    }
    EXPECT_EQ(wrong, 0);
}
