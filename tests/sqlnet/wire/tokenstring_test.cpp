// The token string: item layouts, growth, readers and their bounds, the
// byte-order conversion and the trace dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../sql/common/trace_capture.h"
#include "dbsclient/dbssql.h"
#include "sqlnet/sqlnetprotocol.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sql/value/sqlvaluetype.h"
#include "sqlnet/sqltokenstring.h"

namespace {

// The length comes from GetLength(), not from a terminator, because nearly all items contain zero
// bytes: a 4-byte 7 is stored as 03 07 00 00 00.
std::string Bytes(const SQLTokenString& t) { return std::string(reinterpret_cast<const char*>(t.Bytes()), t.GetLength()); }
std::string Hex(const SQLTokenString& t) {
    zt::SqlTokens z;
    z.bytes = Bytes(t);
    return z.hex();
}

// Each item is a tag byte and its value, low byte first: tags 1 to 4 are integers of 1, 2, 4 and 8
// bytes, 5 a double, 6 memory with a 2-byte length before its bytes, 7 a 2-byte token. A bool has
// no tag of its own and is written as a 1-byte integer. Token 300 is 0x012c, hence 07 2c 01.
TEST(TokenString, ItemLayoutsAreLittleEndianAndMatchTheClientEncoder) {
    SQLTokenString t;
    t.AppendBs1(-2);
    t.AppendBool(true);
    t.AppendBs2(0x1234);
    t.AppendBs4(-2);
    t.AppendBs8(0x0102030405060708LL);
    t.AppendDouble(1.5);
    t.AppendMemory(3, "abc");
    t.AppendMemory(0, nullptr);
    t.AppendToken(SQLNWTRSProject);
    EXPECT_EQ(Hex(t),
              "01fe" "0101" "023412" "03feffffff" "040807060504030201" "05000000000000f83f" "0603006162"
              "63" "060000" "072c01");
    // The same items built by the test's own encoder must give the same bytes, so neither side can
    // change its layout alone.
    zt::SqlTokens z;
    z.bs1(-2).boolean(true).bs2(0x1234).bs4(-2).bs8(0x0102030405060708LL).dbl(1.5).mem("abc").mem("").token(300);
    EXPECT_EQ(z.bytes, Bytes(t));

    // The readers must be called in the order of the appends, since each one moves the shared read
    // position past its item.
    EXPECT_EQ(t.ReadBs1(), -2);
    EXPECT_TRUE(t.ReadBool());
    EXPECT_EQ(t.ReadBs2(), 0x1234);
    EXPECT_EQ(t.ReadBs4(), -2);
    EXPECT_EQ(t.ReadBs8(), 0x0102030405060708LL);
    EXPECT_EQ(t.ReadDouble(), 1.5);
    const unsigned char* m;
    int32_t n;
    t.ReadMemory(&m, &n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m), n), "abc");
    // The fixed-size items before it take 2 + 2 + 3 + 5 + 9 + 9 = 30 bytes and the memory item's
    // tag and length 3 more, so its data starts at offset 33. The pointer leads into the string's
    // own buffer, so it must not be used after a change that may move that buffer.
    EXPECT_EQ(m, t.Bytes() + 33);  // no copy
    t.ReadMemory(&m, &n);
    EXPECT_EQ(n, 0);
    // Both peeks leave the read position alone, otherwise ReadToken could not return the same 300
    // after them.
    EXPECT_EQ(t.PeekTag(), SQLNWTToken);
    EXPECT_EQ(t.PeekToken(), 300);
    EXPECT_EQ(t.ReadToken(), 300);
    EXPECT_TRUE(t.AtEnd());

    // A memory item holds at most 65535 bytes: a longer one is refused, not cut.
    std::string big(65536, 'b');
    // The length field has two bytes, so 65536 would wrap to 0. The refusal has to come before
    // anything is written: a tag left behind without its data would spoil the items appended
    // later.
    int32_t was = t.GetLength();
    EXPECT_THROW(t.AppendMemory(65536, big.data()), SQLExDEStringDataRightTruncation);
    EXPECT_EQ(t.GetLength(), was);
}

TEST(TokenString, DoubleKeepsAllBitsAndSignedReadsSignExtend) {
    SQLTokenString t;
    double v = -0.0;
    uint64_t bits = 0x7ff8000000000123ULL;  // a NaN with a payload
    double nan;
    memcpy(&nan, &bits, sizeof nan);
    t.AppendDouble(v);
    t.AppendDouble(nan);
    t.AppendBs2(-1);
    t.AppendToken(0xffff);
    double a = t.ReadDouble(), b = t.ReadDouble();
    // Compared as bytes because == cannot tell: -0.0 equals 0.0, and a NaN is not even equal to
    // itself.
    EXPECT_EQ(memcmp(&a, &v, 8), 0);
    EXPECT_EQ(memcmp(&b, &nan, 8), 0);
    // The value bytes of both items are ff ff. The integer reader extends the sign and gives -1,
    // the token reader takes them as unsigned and gives 65535.
    EXPECT_EQ(t.ReadBs2(), -1);
    EXPECT_EQ(t.ReadToken(), 0xffff);
}

// The sequence is pinned number by number, so a change to the growth formula shows here even if
// every append still works.
TEST(TokenString, GrowthFollowsTheCapacitySequence) {
    EXPECT_EQ(SQLTokenString().GetCapacity(), 20);
    int32_t c = 20;
    std::string seq;
    for (int i = 0; i < 10; i++) {
        c = SQLTokenString::GrownCapacity(c, c);
        seq += std::to_string(c) + " ";
    }
    EXPECT_EQ(seq, "62 116 185 275 391 542 738 993 1325 1756 ");

    SQLTokenString t;  // 16 bytes, then a 5-byte item
    for (int i = 0; i < 8; i++) t.AppendBs1(i);
    EXPECT_EQ(t.GetLength(), 16);
    // 16 + 5 = 21 bytes do not fit into 20, so the buffer takes the first step of the sequence, to
    // 62.
    t.AppendBs4(7);
    EXPECT_EQ(t.GetCapacity(), 62);
    // A memory item asks for n + 4 bytes: 13 in 16 + ... grows at once.
    SQLTokenString u;
    for (int i = 0; i < 8; i++) u.AppendBs1(i);
    u.AppendMemory(1, "x");  // 21 bytes needed of 20
    EXPECT_EQ(u.GetCapacity(), 62);
    // The item itself takes 4 bytes, tag, length and one character, and would just have fitted
    // into 20. The growth comes from the one extra byte in the request, not from the bytes stored.
    EXPECT_EQ(u.GetLength(), 20);
}

TEST(TokenString, CopiedStringsAssignPrependAndAppend) {
    // A string made from received bytes gets a buffer of exactly their number, here 5, instead of
    // the usual 20. The very next append therefore has to grow it.
    SQLTokenString t(5, "\x03\x01\x00\x00\x00");
    EXPECT_EQ(t.GetCapacity(), 5);
    EXPECT_EQ(t.ReadBs4(), 1);
    t.AppendBs1(9);  // grows from an exact buffer
    EXPECT_EQ(t.GetLength(), 7);

    SQLTokenString empty(0, nullptr);
    empty.AppendBs4(3);  // an empty copy still grows
    EXPECT_EQ(empty.ReadBs4(), 3);

    SQLTokenString a, b;
    a.AppendBs1(1);
    b.AppendBs1(2);
    // a holds 01 01 and b holds 01 02. Prepending moves a's bytes behind b's, appending then adds
    // b once more, and b itself serves unchanged both times.
    a.PrependTokenString(b);
    a.AppendTokenString(b);
    EXPECT_EQ(Hex(a), "010201010102");

    // The pending store moves its own tail to the front.
    SQLTokenString p;
    for (int i = 0; i < 6; i++) p.AppendBs1(i);
    p.SetReadPos(4);
    // The source is bytes 4 to 11 of the same buffer and the target bytes 0 to 7, so the two
    // overlap in 4 bytes. Assign must neither release the buffer first nor copy in a way that
    // fails on overlapping ranges.
    p.Assign(8, p.Bytes() + 4);
    EXPECT_EQ(Hex(p), "0102010301040105");
    // Position 4 now lies at the item with value 4, no longer at the one with value 2. Whoever
    // shifts the contents has to set the read position as well.
    EXPECT_EQ(p.GetReadPos(), 4);  // untouched
    p.Clear();
    EXPECT_EQ(p.GetLength(), 0);
    EXPECT_EQ(p.GetCapacity(), 20);
}

TEST(TokenString, PatchersWriteWholeItemsInPlace) {
    SQLTokenString t;
    t.AppendBs4(0);
    t.AppendBs2(0);
    t.AppendToken(29);
    // Positions name the tag byte of an item, and the tag is written again with the value. The
    // string has 5 + 3 + 3 = 11 bytes, so the length behind the first item is 6; 513 is 0x0201 and
    // appears as 01 02 behind its tag.
    t.PatchLength(0, t.GetLength() - 5);
    t.PatchBs2(5, 513);
    EXPECT_EQ(Hex(t), "0306000000" "020102" "071d00");
}

TEST(TokenString, MapsBetweenTokensAndTypes) {
    SQLTokenString t;
    // The order matters: the type at index i belongs to token 101 + i, which the loop over
    // SQLValueTypeOfToken checks without using the string.
    const int types[] = {ZSQL_STRING, ZSQL_INTEGER, ZSQL_REAL, ZSQL_DATE, ZSQL_TIMESTAMP,
                         ZSQL_INTERVAL_DAYS, ZSQL_INTERVAL_SECONDS, ZSQL_RAW};
    for (int type : types) t.SQLTypeToToken(type);
    for (int j = 0; j < 4; j++) t.SQLJoinTypeToToken(j);
    for (int f = 0; f < 6; f++) t.SQLDateTimeFieldToToken(f);
    for (int i = 0; i < 8; i++) EXPECT_EQ(SQLValueTypeOfToken(101 + i), types[i]);
    // These loops consume the string in the order in which it was filled, eight types, four joins,
    // six fields. A mapper that read more or less than one token would upset all that follow.
    for (int type : types) EXPECT_EQ(t.SQLTokenToType(), type);
    for (int j = 0; j < 4; j++) EXPECT_EQ(t.SQLTokenToJoinType(), j);
    for (int f = 0; f < 6; f++) EXPECT_EQ(t.SQLTokenToDateTimeField(), f);
    EXPECT_EQ(SQLNWTokenNameCount(), 129);
    // Token numbers have gaps, and a number in a gap has no name. Callers must expect the null
    // pointer, as the trace dump does for the same 110 further down.
    EXPECT_EQ(SQLNWTokenName(110), nullptr);
    EXPECT_STREQ(SQLNWTokenName(1018), "SQLNWTHintsNoHints");
}

// Turns the outcome into one string, the SQL state and the message. A read that does not throw
// gives "no error", so it fails the comparison and shows up as such. The plain function pointer is
// enough because the lambdas passed in capture nothing.
std::string ProtocolError(void (*f)(SQLTokenString&), SQLTokenString& t) {
    try {
        f(t);
    } catch (const SQLException& x) {
        return std::string(x.sqlstate) + " " + x.GetMessage().c_str();
    }
    return "no error";
}

// The position in the message is the read position at the failure. For the cut memory item it is
// 3, as the tag and length have already been consumed when the 5 announced bytes turn out to be 2.
// An empty string gives different texts for reading an item and for peeking at a tag.
TEST(TokenString, ReadsPastTheEndAndUnknownTokensAreProtocolErrors) {
    struct Case {
        const char* hex;
        void (*read)(SQLTokenString&);
        const char* error;
    } cases[] = {
        {"0301", [](SQLTokenString& t) { t.ReadBs4(); }, "QP511 Token string ends inside an item at position 0"},
        {"", [](SQLTokenString& t) { t.ReadBs1(); }, "QP511 Token string ends inside an item at position 0"},
        {"0605006162", [](SQLTokenString& t) {
             const unsigned char* m;
             int32_t n;
             t.ReadMemory(&m, &n);
         }, "QP511 Token string ends inside an item at position 3"},
        {"", [](SQLTokenString& t) { t.PeekTag(); }, "QP511 Token string ends before an item at position 0"},
        {"076400", [](SQLTokenString& t) { t.SQLTokenToType(); }, "QP511 Unexpected token 100"},
        {"077c00", [](SQLTokenString& t) { t.SQLTokenToJoinType(); }, "QP511 Unexpected token 124"},
        {"078800", [](SQLTokenString& t) { t.SQLTokenToDateTimeField(); }, "QP511 Unexpected token 136"},
    };
    for (const Case& c : cases) {
        zt::SqlTokens z = zt::SqlTokens::FromHex(c.hex);
        SQLTokenString t(static_cast<int32_t>(z.bytes.size()), z.bytes.data());
        EXPECT_EQ(ProtocolError(c.read, t), c.error) << c.hex;
    }
}

TEST(TokenString, ConvertByteOrderSwapsIntegersAndMemoryLengthsOnly) {
    SQLTokenString t;
    t.AppendBs1(5);
    t.AppendBs2(0x0102);
    t.AppendBs4(0x01020304);
    t.AppendBs8(0x0102030405060708LL);
    t.AppendDouble(2.0);
    t.AppendMemory(2, "xy");
    t.AppendToken(0x0130);
    std::string before = Hex(t);
    // Tags, memory contents and doubles keep their bytes. The last argument gives the direction,
    // which decides when a memory length can be used to step on: before its swap when sending,
    // after it when receiving. Taken the wrong way round, the length 2 would be 512.
    t.ConvertByteOrder(true, 2, 2, 1);  // to be sent
    EXPECT_EQ(Hex(t), "0105" "020102" "0301020304" "040102030405060708" "050000000000000040" "0600027879"
                      "070130");
    t.ConvertByteOrder(true, 2, 2, 0);  // received back
    EXPECT_EQ(Hex(t), before);
    EXPECT_EQ(t.GetReadPos(), 0);

    SQLTokenString f;  // doubles change only between formats
    f.AppendDouble(1.0);
    // With false as first argument and different formats, 2 and 1, the double's eight bytes are
    // reversed: 1.0 becomes 3f f0 followed by zeros. The way back exchanges the two formats as
    // well as the direction.
    f.ConvertByteOrder(false, 2, 1, 1);
    EXPECT_EQ(Hex(f), "053ff0000000000000");
    f.ConvertByteOrder(false, 1, 2, 0);
    EXPECT_EQ(f.ReadDouble(), 1.0);

    // A 65535-byte memory item is stepped over whole.
    std::string big(65535, 'z');
    SQLTokenString m;
    m.AppendMemory(65535, big.data());
    m.AppendBs2(1);
    m.ConvertByteOrder(true, 2, 2, 1);
    m.ConvertByteOrder(true, 2, 2, 0);
    const unsigned char* p;
    int32_t n;
    m.ReadMemory(&p, &n);
    EXPECT_EQ(n, 65535);
    // 65535 is the largest length and would be -1 as a signed 16-bit number, which would send the
    // walk backwards. The integer behind the item shows that it is reached after both conversions.
    EXPECT_EQ(m.ReadBs2(), 1);

    struct Bad {
        const char* hex;
        const char* error;
    } bad[] = {{"0801", "QP511 Unexpected SQLNWTokenType 8"},
               {"0301", "QP511 Token string ends inside an item at position 0"},
               {"0100060500", "QP511 Token string ends inside an item at position 2"}};
    // Unlike the readers, the conversion reports where the damaged item starts: in the third case
    // 2, the memory item's tag, although its length could still be read.
    for (const Bad& b : bad) {
        zt::SqlTokens z = zt::SqlTokens::FromHex(b.hex);
        SQLTokenString s(static_cast<int32_t>(z.bytes.size()), z.bytes.data());
        try {
            s.ConvertByteOrder(true, 2, 2, 0);
            ADD_FAILURE() << b.hex;
        } catch (const SQLException& x) {
            EXPECT_EQ(std::string(x.sqlstate) + " " + x.GetMessage().c_str(), b.error);
        }
    }
}

TEST(TokenString, TraceDumpWritesOneLineWhileTracing) {
    SQLTokenString t;
    t.AppendBs1(-1);
    t.AppendBs2(-2);
    t.AppendBs4(3);
    t.AppendBs8(-4);
    t.AppendDouble(0.5);
    t.AppendMemory(3, "a\\\x01");
    t.AppendToken(SQLNWTPacketForStmt);
    set_trace_flags(0);
    // trace_lines is shared with other tests, so the checks count from its present size and not
    // from zero.
    size_t was = trace_lines.size();
    t.Log();
    EXPECT_EQ(trace_lines.size(), was);  // nothing while the flags are 0

    set_trace_flags(0x80);
    t.Log();
    ASSERT_EQ(trace_lines.size(), was + 1);
    // One dump gives one line for the whole string. In memory items a backslash is doubled and an
    // unprintable byte written as \x and two digits, so the three bytes here take seven
    // characters.
    EXPECT_EQ(trace_lines.back(),
              "SQLNWTbs1 -1 SQLNWTbs2 -2 SQLNWTbs4 3 SQLNWTbs8 -4 SQLNWTdouble 0.500000 "
              "SQLNWTmemory 3 'a\\\\\\x01' SQLNWTtoken SQLNWTPacketForStmt ");

    SQLTokenString u;  // an unnamed token and an unknown tag
    u.AppendToken(110);
    u.AppendBs1(1);
    zt::SqlTokens z;
    // 9 is a tag that no append method writes, so it is added to the raw bytes and the string
    // rebuilt from them.
    z.bytes = Bytes(u) + "\x09";
    SQLTokenString v(static_cast<int32_t>(z.bytes.size()), z.bytes.data());
    v.Log();
    // An unnamed token and an unknown tag each end the line they are on, and the rest of the dump
    // goes to a new one. With the empty line at the end, this one dump adds three lines.
    ASSERT_EQ(trace_lines.size(), was + 4);
    EXPECT_EQ(trace_lines[was + 1], "SQLNWTtoken Unimplemented Log(SQLNWTToken) 110");
    EXPECT_EQ(trace_lines[was + 2], "SQLNWTbs1 1 Unimplemented Log(SQLNWTTokenType) 9");
    EXPECT_EQ(trace_lines[was + 3], "");

    // Items cut by the end of the string are shown as far as they go.
    for (const char* hex : {"0605", "06", "03010203", "060500616263"}) {
        // The cuts fall inside a length, right behind a tag, inside an integer and inside memory
        // data. Log must not throw here as the readers do, since it may be dumping the very string
        // that is broken.
        zt::SqlTokens c = zt::SqlTokens::FromHex(hex);
        SQLTokenString cut(static_cast<int32_t>(c.bytes.size()), c.bytes.data());
        cut.Log();
    }
    // The announced length 5 is shown next to the three bytes that are there, which makes the cut
    // visible in the trace.
    EXPECT_EQ(trace_lines.back(), "SQLNWTmemory 5 'abc' ");
    // The flags are global, so they are reset for the tests that run later.
    set_trace_flags(0);
}

}  // namespace
