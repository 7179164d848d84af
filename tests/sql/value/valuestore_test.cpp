// The value store: types and buffer families, NULL rules, setters and
// editing operations, text conversion, and the truth-value algebra.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vmc/vmc.h"
#include "sql/common/sqlexception.h"
#include "sql/value/sqlvaluestore.h"
#include "support/child.h"

namespace {
// Built from pointer and length, so a NUL inside the value is kept and the terminator is left out.
std::string Text(const SQLValueStore& v) { return std::string(v.GetString(), v.GetLength()); }
}  // namespace

TEST(SQLValueStore, FreshStoreAndNullRules) {
    SQLValueStore v;
    EXPECT_EQ(v.GetType(), ZSQL_UNDEFINED);
    EXPECT_FALSE(v.IsNull());
    v.SetInteger(42);
    // SetNull only raises the flag: type and payload stay, so 42 can still be read. The next
    // setter clears the flag.
    v.SetNull();
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.GetType(), ZSQL_INTEGER);
    EXPECT_EQ(v.GetInteger(), 42);
    v.SetReal(1.5);
    EXPECT_FALSE(v.IsNull());
    SQLValueStore a;
    a.SetArray(2);
    // SetNull does not make an array NULL as a whole; IsNull stays false.
    a.SetNull();
    EXPECT_FALSE(a.IsNull());
    SQLValueStore i;
    i.SetInteger(7);
    EXPECT_EQ(i.GetReal(), 7.0);
}

TEST(SQLValueStore, BufferFamilies) {
    SQLValueStore v;
    // Five characters and the terminator need 6 bytes.
    v.SetString(5, "hello");
    const char* buffer = v.GetString();
    EXPECT_EQ(v.value.buffer.capacity, 6u);
    // The 7 extra bytes cover the five-character language code and a terminator each for code and
    // text, as both are read as C strings.
    v.SetMLString("en_US", "hi", 2);  // 2 + 7 > 6: a new buffer of exactly 9
    EXPECT_EQ(v.value.buffer.capacity, 9u);
    buffer = v.data;
    v.SetString(3, "abc");  // same family, fits: kept
    EXPECT_EQ(v.data, buffer);
    EXPECT_EQ(Text(v), "abc");
    EXPECT_EQ(v.GetString()[3], '\0');
    // Raw bytes have no terminator, so the capacity is 2. A blob belongs to the same family and
    // keeps this buffer.
    v.SetRaw(2, "\x01\x02");  // another family: starts afresh
    EXPECT_EQ(v.value.buffer.capacity, 2u);
    v.SetBlob(1, "\x07");
    EXPECT_EQ(v.GetType(), ZSQL_BLOB);
    EXPECT_EQ(v.value.buffer.capacity, 2u);
    // A null source is accepted when the length is 0.
    v.SetRaw(0, nullptr);
    EXPECT_EQ(v.GetLength(), 0u);
    v.SetString(2, "xy");
    // The old bytes must survive until they are moved, so the buffer cannot be freed or cleared
    // first.
    v.SetString(1, v.GetString() + 1);  // a source inside the own buffer
    EXPECT_EQ(Text(v), "y");
    v.SetStringFilled(4, '*');
    EXPECT_EQ(Text(v), "****");
    v.SetMLStringFilled("de   ", '-', 3);
    EXPECT_EQ(std::string(v.GetMLText()), "---");
    EXPECT_EQ(std::string(v.GetMLLanguage()), "de   ");
    v.SetRawFilled(3, 0xFF);
    EXPECT_EQ(v.GetBytes()[2], 0xFF);
}

TEST(SQLValueStore, Arrays) {
    SQLValueStore a;
    a.SetArray(5);
    for (uint32_t i = 0; i < 5; i++) a.GetElement(i).SetInteger(static_cast<int32_t>(i));
    // Shrinking keeps the capacity of 5 and the first elements. Growing past it, to 6, starts with
    // new elements: element 0 is undefined afterwards, so the caller has to fill the array again.
    a.SetArray(2);
    EXPECT_EQ(a.GetLength(), 2u);
    EXPECT_EQ(a.value.buffer.capacity, 5u);
    EXPECT_EQ(a.GetElement(1).GetInteger(), 1);
    a.SetArray(6);
    EXPECT_EQ(a.GetElement(0).GetType(), ZSQL_UNDEFINED);
    a.GetElement(0).SetString(3, "abc");
    a.SetInteger(1);  // leaving the array frees its elements (LSan checks)
}

TEST(SQLValueStore, EditingOperations) {
    SQLValueStore v;
    v.SetString(3, "ab ");
    v.AppendBytes("cd", 2);
    EXPECT_EQ(Text(v), "ab cd");
    EXPECT_EQ(v.value.buffer.capacity, 6u);  // exact: 5 + NUL
    v.PadWithBlanks(2);
    EXPECT_EQ(Text(v), "ab cd  ");
    v.TrimTrailingBlanks();
    EXPECT_EQ(Text(v), "ab cd");
    v.SetString(3, "   ");
    // Trimming an all-blank string must stop at its start, and the second call must cope with
    // length 0.
    v.TrimTrailingBlanks();
    EXPECT_EQ(Text(v), "");
    v.TrimTrailingBlanks();
    EXPECT_EQ(Text(v), "");
    v.SetString(5, "hello");
    // A shorter length also moves the terminator, which is why the C string reads "he".
    v.SetLength(2);
    EXPECT_STREQ(v.GetString(), "he");

    SQLValueStore wide;  // one wide Vmc character (second byte >= 0xC0)
    wide.SetString(4, "\x9B\xC1\x80\x81");
    EXPECT_EQ(wide.DisplayWidth(), 2u);
    // Padding counts display columns, not bytes: the character is 2 wide, so one blank is added
    // and 4 bytes become 5.
    wide.PadToWidth(3);
    EXPECT_EQ(wide.GetLength(), 5u);
    SQLValueStore cut;  // a character cut by a substring counts one, read no further
    cut.SetString(2, "\x9B\xC1");
    EXPECT_EQ(cut.DisplayWidth(), 2u);

    SQLValueStore ml;
    ml.SetMLString("fr   ", "ab", 2);
    // The argument is the number of blanks to add, not a target length. Padding and appending
    // change only the text; the language code stays.
    ml.PadMLWithBlanks(2);
    EXPECT_EQ(std::string(ml.GetMLText()), "ab  ");
    ml.AppendBytes("z", 1);
    EXPECT_EQ(std::string(ml.GetMLText()), "ab  z");
    EXPECT_EQ(std::string(ml.GetMLLanguage()), "fr   ");

    SQLValueStore raw;
    raw.SetRaw(1, "\x05");
    raw.AppendZeros(2);
    EXPECT_EQ(raw.GetLength(), 3u);
    EXPECT_EQ(memcmp(raw.GetBytes(), "\x05\x00\x00", 3), 0);

    SQLValueStore p;
    p.SetString(0, "");
    EXPECT_TRUE(p.IsPrintableAscii());
    // The highest byte accepted here is 0x7F, while a newline is refused.
    p.SetString(3, "a~\x7F");
    EXPECT_TRUE(p.IsPrintableAscii());
    p.SetString(2, "a\n");
    EXPECT_FALSE(p.IsPrintableAscii());
}

TEST(SQLValueStore, CaseConversionThroughTheVmcLayer) {
    zt::ChildResult r = zt::run_in_child([] {
        // The case tables belong to the whole process, so they are filled in a child. Both
        // directions are set, since ToUpper and ToLower each need their own.
        for (int c = 'a'; c <= 'z'; ++c) {  // the case pairs a national table sets
            VMCset_upper(c, c - 'a' + 'A');
            VMCset_lower(c - 'a' + 'A', c);
        }
        SQLValueStore v;
        v.SetString(5, "MiXeD");
        v.ToUpper();
        if (std::string(v.GetString()) != "MIXED") _exit(3);
        v.ToLower();
        if (std::string(v.GetString()) != "mixed") _exit(4);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(SQLValueStore, TextFromNativeAndUtf16) {
    zt::ChildResult r = zt::run_in_child([] {
        SQLValueStore v;
        // The last argument is the longest result allowed. Six bytes fit into 3 because the rest
        // is blank; "abcd" would lose a letter and throws.
        v.SetStringFromNative("abc   ", 6, 3);  // only blanks cut
        if (std::string(v.GetString()) != "abc" || v.GetLength() != 3) _exit(3);
        try {
            v.SetStringFromNative("abcd", 4, 3);
            _exit(4);
        } catch (const SQLException& e) {
            if (strcmp(e.sqlstate, "22001") != 0 || e.GetNativeCode() != 205) _exit(5);
            if (strcmp(e.GetMessage().c_str(), "Conversion to Vmc failed; Buffer overflow") != 0) _exit(6);
        }
        v.SetStringFromNative("", 0, 10);
        if (v.GetLength() != 0) _exit(7);
        const char utf16[] = {'h', 0, 'i', 0, '\xAC', ' '};  // "hi" and U+20AC
        // The count is in UTF-16 units, low byte first, so AC and the blank (0x20) form U+20AC.
        // The result has 6 bytes: two letters and a four-byte Vmc character that starts with 9B.
        v.SetStringFromUtf16(utf16, 3);
        if (v.GetLength() != 6 || memcmp(v.GetString(), "hi\x9B", 3) != 0) _exit(8);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
}

TEST(TruthValue, SingleValues) {
    const TruthValue F = TV_FALSE, T = TV_TRUE, U = TV_UNKNOWN;
    const struct {
        // Six rows cover all nine pairs, because the loop also swaps the operands. FALSE decides
        // an AND and TRUE decides an OR, whatever the other side is.
        TruthValue a, b, andv, orv;
    } cases[] = {{F, F, F, F}, {F, T, F, T}, {F, U, F, U}, {T, T, T, T}, {T, U, U, T}, {U, U, U, U}};
    for (const auto& c : cases) {
        EXPECT_EQ(TruthAnd(c.a, c.b), c.andv);
        EXPECT_EQ(TruthAnd(c.b, c.a), c.andv);
        EXPECT_EQ(TruthOr(c.a, c.b), c.orv);
        EXPECT_EQ(TruthOr(c.b, c.a), c.orv);
    }
    EXPECT_EQ(TruthNot(F), T);
    EXPECT_EQ(TruthNot(T), F);
    EXPECT_EQ(TruthNot(U), U);
}

TEST(TruthValue, Sets) {
    // A set holds the truth values an expression may have, one bit each. TRUE or UNKNOWN, combined
    // by AND with FALSE, can only give FALSE.
    EXPECT_EQ(TruthSetAnd(TV_TRUE | TV_UNKNOWN, TV_FALSE), TV_FALSE);
    EXPECT_EQ(TruthSetOr(TV_FALSE | TV_UNKNOWN, TV_TRUE), TV_TRUE);
    EXPECT_EQ(TruthSetNot(TV_TRUE | TV_UNKNOWN), TV_FALSE | TV_UNKNOWN);
    EXPECT_EQ(TruthSetAnd(TV_ALL, TV_ALL), TV_ALL);
    EXPECT_EQ(TruthSetAnd(TV_TRUE | TV_UNKNOWN, TV_TRUE), TV_TRUE | TV_UNKNOWN);
    // An empty set means no outcome is possible, and it stays empty in each operation, even in an
    // OR with TRUE.
    EXPECT_TRUE(TruthSetIsEmpty(TruthSetAnd(0, TV_ALL)));
    EXPECT_TRUE(TruthSetIsEmpty(TruthSetOr(TV_TRUE, 0)));
    EXPECT_TRUE(TruthSetIsEmpty(TruthSetNot(0)));
    EXPECT_STREQ(CompOperName(5), "GREATER_THAN_OR_EQUAL");
    // Callers must expect a null name for a code past 5.
    EXPECT_EQ(CompOperName(6), nullptr);
}
