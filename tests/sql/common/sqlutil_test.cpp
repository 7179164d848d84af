// Utilities: enumeration and cast texts, number and byte texts, the driver's
// stored numbers, the stops for values outside a table, and the settings.
#include <gtest/gtest.h>

#include <string>

#include "dbs/desc/dbs_sql_caps.h"
#include "dbsbase/res/dbs_resources.h"
#include "sql/common/sqlsettings.h"
#include "sql/common/sqlutil.h"
#include "sql/value/sqlvaluetype.h"
#include "support/child.h"

// Checks the SQL utilities' texts and number readers against fixed values, and what SQLSettings
// reports from the process-wide dbs_desc and dbs_res. Tests that change those structures put
// values back at their end, because later tests in the same process read them too. Calls that
// abort, or whose answer is kept for the life of the process, run in a child, and the parent
// judges them by signal, error output or exit code.
TEST(SQLUtil, EnumerationTexts) {
    EXPECT_STREQ(SQLTypeName(ZSQL_INTERVAL_SECONDS), "INTERVAL SECONDS");
    EXPECT_STREQ(SQLTypeName(ZSQL_ML_STRING), "ML STRING");
    EXPECT_STREQ(SQLJoinTypeName(3), "FULL OUTER JOIN");
    EXPECT_STREQ(SQLTrimSpecName(1), "TRAILING");
    EXPECT_STREQ(SQLExtractFieldName(5), "SECOND");
    EXPECT_STREQ(SQLExtractFieldName(6), "<?>");
    EXPECT_STREQ(TruthValueName(3), "<?>");
    EXPECT_STREQ(TruthValueName(4), "UNKNOWN");
    EXPECT_STREQ(SQLCastTargetText({ZSQL_STRING, 10, 1}), "CHAR(10)");
    EXPECT_STREQ(SQLCastTargetText({ZSQL_STRING, 10, 0}), "VARCHAR(10)");
    EXPECT_STREQ(SQLCastTargetText({ZSQL_RAW, 4, 0}), "RAW");
    EXPECT_STREQ(SQLCastTargetNativeText({ZSQL_RAW, 4, 0}), "BIT VARYING(1024)");
    EXPECT_STREQ(SQLCastTargetNativeText({ZSQL_DATE, 0, 0}), "DATE");
}

TEST(SQLUtil, ValuesOutsideATableStopTheProcess) {
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] { SQLTypeName(ZSQL_ARRAY); }, "Unexpected type 128"},
        {[] { SQLTypeName(ZSQL_UNDEFINED); }, "Unexpected type 0"},
        {[] { SQLJoinTypeName(4); }, "Unexpected JoinType 4"},
        {[] { SQLTrimSpecName(-1); }, "Unknown trim spec -1"},
    };
    for (const auto& c : cases) {
        // The call ends in abort(), so it needs a process of its own. The parent then sees SIGABRT
        // and can search the error output for the message and the source name.
        zt::ChildResult r = zt::run_in_child(c.call);
        EXPECT_EQ(r.signal, SIGABRT) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("sqlutil"), std::string::npos) << r.err;
    }
}

TEST(SQLUtil, NumberAndByteTexts) {
    EXPECT_STREQ(Int64ToText(0), "0");
    EXPECT_STREQ(Int64ToText(INT64_MIN), "-9223372036854775808");
    EXPECT_STREQ(Int64ToText(-42), "-42");
    // The 32-bit -1 is widened with its sign; widened as unsigned it would read 4294967295.
    EXPECT_STREQ(Int64ToText(int32_t(-1)), "-1");
    // The digits follow the bytes as they lie in memory, low byte first: 78 56 34 12.
    EXPECT_STREQ(IntToHexText(0x12345678), "78563412");
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_STREQ(BytesToHexText(bytes, 3), "00AB7F");
    std::string many(6000, '\x01');
    // All 6000 bytes would need 12000 digits, but the text stops at 10000, which is 5000 bytes.
    EXPECT_EQ(strlen(BytesToHexText(many.data(), 6000)), 10000u);
    unsigned char out[4] = {9, 9, 9, 9};
    // The result 1 means success, not a byte count, as two bytes are written. The odd last digit C
    // becomes the high half of its byte, 0xC0, and out[2] is left alone.
    EXPECT_EQ(HexTextToBytes("ABC", 3, out), 1);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xC0);
    EXPECT_EQ(out[2], 9);
    unsigned char none[2] = {7, 7};
    // G is no hex digit, so the call returns 0 and the output keeps its 7, even though A was
    // valid.
    EXPECT_EQ(HexTextToBytes("AG", 2, none), 0);
    EXPECT_EQ(none[0], 7);
    EXPECT_EQ(HexTextToBytes("ab", 2, none), 1);
    EXPECT_EQ(none[0], 0xAB);
}

TEST(SQLUtil, StoredNumbers) {
    const unsigned char n[] = {0xFF, 0xFE, 0x00, 0x01};
    // One byte is read unsigned, so 0xFF is 255, while two bytes are signed with the high byte
    // first, so FF FE is -2. The first argument is not always a byte count: 3 reads four bytes.
    EXPECT_EQ(ReadNetInt(1, n), 255);
    EXPECT_EQ(ReadNetInt(2, n), -2);
    EXPECT_EQ(ReadNetInt(3, n), int32_t(0xFFFE0001));
    // Reals are stored low byte first, unlike the integers above. The code 5 selects the 8-byte
    // form and 4 the 4-byte one.
    const unsigned char d[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5
    EXPECT_EQ(ReadNetReal(d, 5), 1.5);
    float f = 0.1f;
    unsigned char fb[4];
    memcpy(fb, &f, 4);
    dbs_res.round_floats_if_cast_to_double = 0;
    EXPECT_EQ(ReadNetReal(fb, 4), double(0.1f));
    dbs_res.round_floats_if_cast_to_double = 1;
    // Plain widening gives about 0.10000000149, the exact value of the float. With the setting on,
    // the result is the double nearest to the short decimal 0.1.
    EXPECT_DOUBLE_EQ(ReadNetReal(fb, 4), 0.1);
    dbs_res.round_floats_if_cast_to_double = 0;
    // Looks for bits of the second mask that the first lacks: 3 has bit 2 beyond 1, while 1 and 0
    // have nothing extra.
    EXPECT_TRUE(ColumnMaskHasOtherBits(1, 3));
    EXPECT_FALSE(ColumnMaskHasOtherBits(1, 1));
    EXPECT_FALSE(ColumnMaskHasOtherBits(1, 0));
    uint32_t set = 5;
    SQLBitSetClear(set);
    SQLBitSetAdd(set, 1, 4, 16);
    // The members are masks, not bit numbers: 1 | 4 | 16 = 21. One common bit is enough, as 21 & 6
    // = 4.
    EXPECT_TRUE(SQLBitSetTest(set, 2 | 4));
    EXPECT_FALSE(SQLBitSetTest(set, 2));
}

TEST(SQLSettings, CapabilitiesReadAtTheCall) {
    SQLSettings* s = SQLSettings::Instance();
    dbs_server_desc saved = dbs_desc;
    dbs_desc = dbs_server_desc{};
    // The underlying flag says that full joins are missing, so a zeroed description means they are
    // supported.
    EXPECT_EQ(s->FullJoinSupported(), 1);
    EXPECT_EQ(s->CrossJoinSupported(), 1);
    EXPECT_EQ(s->DerivedTablesSupported(), 1);
    EXPECT_EQ(s->MaxStringLength(), 0);
    EXPECT_EQ(s->NullPlacement(), 2);
    EXPECT_EQ(s->HasParameterMarker(), 0);
    dbs_desc.caps.yes_no[DBS_YN_NO_FULL_JOIN] = 5;
    dbs_desc.caps.yes_no[DBS_YN_NULLS_SORT_FIRST] = 9;
    dbs_desc.caps.yes_no[DBS_YN_ROW_LIMIT_IN_STATEMENT] = 1;
    dbs_desc.caps.max_column_length = 4000;  // MAXLEN
    dbs_desc.caps.query_word = 7;            // most tables joined, not the string length
    dbs_desc.caps.bind_marker = "?";
    // The same settings object now answers differently, so capabilities must not be cached between
    // calls. Any nonzero flag counts, here 5.
    EXPECT_EQ(s->FullJoinSupported(), 0);
    EXPECT_EQ(s->NullPlacement(), 1);
    EXPECT_EQ(s->RowLimitInStatement(), 1);
    EXPECT_EQ(s->MaxStringLength(), 4000);
    EXPECT_EQ(s->HasParameterMarker(), 1);
    dbs_res.zelk_sql_cacherows = 2;
    dbs_res.zelk_sql_compat_roles = 17;
    EXPECT_EQ(s->CacheRows(), 2);
    // CompatRoles reduces 17 to 1, while CacheRows hands its 2 through unchanged.
    EXPECT_EQ(s->CompatRoles(), 1);
    dbs_res.zelk_sql_cacherows = -1;
    dbs_res.zelk_sql_compat_roles = 0;
    dbs_desc = saved;
}

namespace {
// The hook gets no buffer size, so the name it copies must be short enough for the caller's
// buffer.
void hook(dbs_session*, dbs_owner_head*, char* text) { strcpy(text, "ONEROW"); }
}  // namespace

TEST(SQLSettings, NewQueryHookFillsTheProcessBuffer) {
    dbs_server_desc saved = dbs_desc;
    int query = 0;
    // With no hook set, the query pointer comes back as given and the table name stays empty. This
    // has to be checked before the hook fills the buffer.
    EXPECT_EQ(SQLSettings::Instance()->NewQueryHook(&query), &query);
    EXPECT_STREQ(SQLSettings::OneRowTableName(), "");
    dbs_desc.slots.db_new_query_hook = hook;
    SQLSettings::Instance()->NewQueryHook(&query);
    EXPECT_STREQ(SQLSettings::OneRowTableName(), "ONEROW");
    dbs_desc = saved;
}

TEST(SQLSettings, ColumnLengthForStringsReadOnce) {
    const struct {
        const char* value;
        int answer;
    } cases[] = {{nullptr, 1}, {"", 1}, {"0", 1}, {"abc", 1}, {"1", 0}, {"7", 0}};
    for (const auto& c : cases) {
        // An entry without "=" stands for the unset variable, as distinct from "ZELK_SQL_CLB=",
        // which sets it to empty text.
        std::vector<std::string> env = {c.value ? std::string("ZELK_SQL_CLB=") + c.value : "ZELK_SQL_CLB"};
        int want = c.answer;
        // The answer is fixed by the first call in a process, so each value needs a new child.
        zt::ChildResult r = zt::run_in_child(
            [want] {
                if (SQLSettings::Instance()->UseColumnLengthForStrings() != want) _exit(3);
                // Sets the value that would give the opposite answer: "1" where 1 is wanted, since
                // "1" yields 0. Exit code 4 then means that the variable was read again.
                setenv("ZELK_SQL_CLB", want ? "1" : "0", 1);
                if (SQLSettings::Instance()->UseColumnLengthForStrings() != want) _exit(4);
            },
            env);
        EXPECT_EQ(r.exit_code, 0) << (c.value ? c.value : "(unset)");
    }
}
