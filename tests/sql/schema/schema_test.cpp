// Schemas built from dictionaries of request 8 (the client's dictionary
// builder through the server's reader and build): split, multi-language,
// BLOB and rcd_utc columns, the pseudo column, the dump, the cache by name
// and its flush with the dictionaries; the dictionary lookup and the
// company-number mapping.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "../../dbs/dd/dd_fixture.h"
#include "../common/trace_capture.h"
#include "dbs/compnr/compnr.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "dbs/proto/dbs_msg.h"
#include "dbsbase/wire/dbs_wire.h"
#include "dbsclient/dbsclient.h"
#include "platform/lang/data_lang.h"
#include "platform/stream/stream.h"
#include "sql/common/sqldict.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlvaluetype.h"
#include "support/child.h"

namespace {

// Fixture whose language table and column prefix the expected depths and database names below rely
// on. TearDown empties the schema cache before the base fixture's teardown, since a cached schema
// points at the dictionary object it was built from.
struct SchemaTest : zt::DdTest {
    void SetUp() override {
        zt::DdTest::SetUp();
        // The "-" entry is not active, which leaves three languages and matches the depth of 3
        // expected for the "mlf 3" column.
        set_data_langs("en_US:b\nde_DE:a\nfr_FR:a\nit_IT:-\n");  // three active
        // Becomes the front of the pseudo column's database name: "t_" and "rcd_utc" give
        // "t_rcd_utc".
        dbs_desc.caps.column_prefix = "t_";
    }
    void TearDown() override {
        SQLSchemaCache::Free();
        zt::DdTest::TearDown();
    }
};

// Six columns are expected to show from this table. Refcntd and Refcntu stay hidden, and the 600
// bytes of text, which two records of 255 (510) can't hold, come back as one column. It declares
// no rcd_utc, so a schema built from it gets the pseudo column as a seventh.
const char* kOrders =
    "table ttord001 compnr 0\n"
    "column Refcntd long\ncolumn Refcntu long\n"
    "column orno long\n"
    "column text string 600\n"    // three records of at most 255 bytes
    "column descr string 20 mlf 3\n"
    "column amount double array 4\n"
    "column photo blob 16\n"
    "column odat date\n"
    "index 1 unique orno\n";

// What one descriptor must hold. Length is 0 for types other than strings; depth counts array
// elements or languages and is 1 for a plain column.
struct Expect {
    const char* name;
    int type;
    uint32_t length;
    int32_t depth;
    int multiByte;
};

TEST_F(SchemaTest, ColumnsFoldSplitAndSkipHiddenRecords) {
    ASSERT_NE(build(kOrders), nullptr);
    SQLSchema* s = SQLSchemaCache::Get("ttord001", 0);
    const Expect want[] = {
        {"orno", ZSQL_INTEGER, 0, 1, 0},      {"text", ZSQL_STRING, 600, 1, 0},
        {"descr", ZSQL_ML_STRING, 20, 3, 0},  {"amount", ZSQL_REAL, 0, 4, 0},
        {"photo", ZSQL_BLOB, 0, 1, 0},        {"odat", ZSQL_DATE, 0, 1, 0},
        {"rcd_utc", ZSQL_TIMESTAMP, 0, 1, 0},
    };
    // Must be an ASSERT: the loop indexes want by the schema's own count, so a larger count would
    // read past the array.
    ASSERT_EQ(s->GetNumCols(), int32_t(std::size(want)));
    for (int i = 0; i < s->GetNumCols(); i++) {
        const ColumnDescriptor* d = s->GetColumnDescriptor(i);
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(d->name, want[i].name);
        EXPECT_EQ(d->type, want[i].type);
        EXPECT_EQ(d->length, want[i].length);
        EXPECT_EQ(d->depth, want[i].depth);
        EXPECT_EQ(d->multiByte, want[i].multiByte);
        EXPECT_EQ(d->nullable, 1);
        EXPECT_EQ(d->lengthKind, 1);
        EXPECT_EQ(d->ownsName, 0);
        EXPECT_STREQ(s->GetDictionaryColumn(i)->name, want[i].name);
    }
    EXPECT_EQ(s->HasOwnRcdUtc(), 0);
    EXPECT_EQ(s->GetDictionary(), dbs_dd_get("ttord001", 0));
    // The pseudo column's record: BASE, named in the database with the prefix.
    dbs_column* pseudo = s->GetDictionaryColumn(6);
    // Compared by pointer: the pseudo column has no record in this dictionary, so the schema hands
    // out the one SQLSchemaRcdUtcColumn returns.
    EXPECT_EQ(pseudo, SQLSchemaRcdUtcColumn());
    EXPECT_EQ(pseudo->flags, DBS_COL_BASE);
    EXPECT_STREQ(pseudo->db_name, "t_rcd_utc");
    EXPECT_EQ(s->GetColumnIndex("odat"), 5);
    EXPECT_EQ(s->GetColumnIndex("rcd_utc"), 6);

    set_trace_flags(1);
    trace_lines.clear();
    s->Dump();
    // Tracing goes off before the checks, because a failing ASSERT leaves the test at once and
    // would otherwise leave it on.
    set_trace_flags(0);
    ASSERT_EQ(trace_lines.size(), 9u);
    EXPECT_EQ(trace_lines[0], "Schema(");
    EXPECT_EQ(trace_lines[2], "   ColumnDescriptor(\"text\",ZSQL_STRING,length=600,depth=1)");
    EXPECT_EQ(trace_lines[3], "   ColumnDescriptor(\"descr\",ZSQL_ML_STRING,length=20,depth=3)");
    EXPECT_EQ(trace_lines[8], ")");
    s->Release();
}

TEST_F(SchemaTest, OwnRcdUtcAndCharacterLengthsOfMultibyteColumns) {
    dbs_desc.caps.yes_no[DBS_YN_BYTES_PER_CHAR] = 3;
    dbs_dd* dd = build("table ttown001 compnr 0\n" "column Refcntd long\ncolumn Refcntu long\n"
                       "column name string 30\ncolumn rcd_utc time\nindex 1 unique name\n");
    ASSERT_NE(dd, nullptr);
    dbs_column* stored = dbs_dd_find_column(dd, "name");
    // Has to be changed before the first Get, which builds the descriptors from this record and
    // caches the schema.
    stored->type = DBS_T_TSTRING;  // as a driver stores multibyte text
    SQLSchema* s = SQLSchemaCache::Get("ttown001", 0);
    // Only name and rcd_utc: the table's own rcd_utc takes the place of the pseudo column, so none
    // is added.
    ASSERT_EQ(s->GetNumCols(), 2);
    EXPECT_EQ(s->HasOwnRcdUtc(), 1);
    const ColumnDescriptor* name = s->GetColumnDescriptor(0);
    EXPECT_EQ(name->type, ZSQL_STRING);
    EXPECT_EQ(name->multiByte, 1);
    EXPECT_EQ(s->GetDictionaryColumn(0), stored);
    EXPECT_EQ(name->length, 10u);  // 30 bytes of 3 bytes each
    EXPECT_EQ(s->GetColumnDescriptor(1)->type, ZSQL_TIMESTAMP);
    EXPECT_EQ(s->GetDictionaryColumn(1), dbs_dd_get("ttown001", 0)->rcd_utc_col);
    s->Release();
}

TEST_F(SchemaTest, CacheKeysByNameAndDropsItsSchemasWithTheDictionaries) {
    ASSERT_NE(build(kOrders), nullptr);
    SQLSchema* a = SQLSchemaCache::Get("ttord001", 0);
    SQLSchema* b = SQLSchemaCache::Get("ttord001", 5);  // another company: the same schema
    EXPECT_EQ(a, b);
    EXPECT_EQ(SQLSchemaCache::Count(), 1);
    // One reference is the cache's and one belongs to each of the two Get calls, so every caller
    // has to Release what Get returned.
    EXPECT_EQ(a->References(), 3);
    a->Release();
    b->Release();
    EXPECT_EQ(a->References(), 1);  // the cache's: still alive
    SQLSchema* held = nullptr;
    // AssignRef takes a reference on the new schema and gives up the one held before, so assigning
    // nullptr below brings the count from 2 back to 1.
    SQLSchema::AssignRef(held, a);
    EXPECT_EQ(a->References(), 2);
    SQLSchema::AssignRef(held, nullptr);
    EXPECT_EQ(a->References(), 1);

    // Without a dictionary: SQLSchemaExNotExists with 513, nothing cached.
    dbs_errno = 0;
    EXPECT_THROW(SQLSchemaCache::Get("ttnon001", 0), SQLSchemaExNotExists);
    EXPECT_EQ(dbs_errno, DBS_E_NO_DD);
    EXPECT_EQ(SQLSchemaCache::Count(), 1);

    // The cache held the last reference to the schema, so a and b must not be used after this
    // call.
    dbs_dict_pool_free();  // what detach does
    EXPECT_EQ(SQLSchemaCache::Count(), 0);
    ASSERT_NE(build(kOrders), nullptr);
    SQLSchema* c = SQLSchemaCache::Get("ttord001", 0);
    // The schema was built anew and points at the new dictionary, not at the one just freed.
    EXPECT_EQ(c->GetDictionary(), dbs_dd_get("ttord001", 0));
    c->Release();
}

TEST_F(SchemaTest, LookupAlwaysLeavesACode) {
    dbs_errno = 0;
    EXPECT_EQ(LookupDictionaryTable("ttnon001", 0), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_NO_DD);
    dbs_errno = 0;
    // 65536 is 0x10000, so cutting it to 16 bits would give company 0.
    EXPECT_EQ(LookupDictionaryTable("ttord001", 65536), nullptr);  // never cut to company 0
    EXPECT_NE(dbs_errno, 0);
    ASSERT_NE(build(kOrders), nullptr);
    // Repeated now that company 0 has the table: a number cut to 0 would find it here, while the
    // call before the build would have failed either way.
    EXPECT_EQ(LookupDictionaryTable("ttord001", 65536), nullptr);
}

// What the server build does not offer, and a column the table lacks, end
// the process with their texts.
TEST_F(SchemaTest, ServerStopsWithTheirTexts) {
    ASSERT_NE(build(kOrders), nullptr);
    SQLSchema* s = SQLSchemaCache::Get("ttord001", 0);
    const struct {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[] { SQLSchemaCache::GetTextTable(); }, "SQLSchema::SQLSchema(TableName) not implemented in server code"},
        {[s] { s->GetPseudoColByName("x"); }, "SQLSchema::GetPseudoColByName (server) not implemented"},
        {[s] { s->GetPseudoCol(0); }, "SQLSchema::GetPseudoCol (server) not implemented"},
        {[s] { s->GetDDColumn("x"); }, "SQLSchema::GetDDColumn not implemented in server code"},
        {[s] { s->GetColumnIndex("Orno"); }, "Column name Orno not found"},  // exact bytes
    };
    for (const auto& c : cases) {
        // Each call ends its process with SIGABRT, so it runs in a child and the loop can go on to
        // the next case.
        zt::ChildResult r = zt::run_in_child(c.call);
        EXPECT_EQ(r.signal, SIGABRT);
        EXPECT_NE(r.err.find(std::string("Internal error:\n") + c.text + "\n"), std::string::npos) << r.err;
    }
    EXPECT_NE(zt::run_in_child(cases[0].call).err.find("sqlschemaserver"), std::string::npos);
    s->Release();
}

// Runs in a child so that the changed resource setting and the received mapping don't reach other
// tests.
TEST(SQLMapCompanyNumber, TheTablesMappingOrTheNumberItself) {
    zt::ChildResult r = zt::run_in_child([] {
        dbs_res.use_shm_info = 0;
        DBS_REQUIRE(SQLMapCompanyNumber("ttord001", 200) == 200);  // no set at all
        static dbs_msg msg;
        // The set maps 200 and 201 to 100 for tables starting with "tt", and 200 to 300 for
        // ttord001 alone. The first encoded byte is dropped before the rest goes to
        // dbs_recv_compnr.
        std::string bytes = zt::encode_compnr("S1", {{"tt", {{100, {200, 201}}}}, {"ttord001", {{300, {200}}}}})
                                .substr(1);
        al_stream* s = smemopen(bytes.data(), static_cast<int32_t>(bytes.size()), "r");
        dbs_wire_in in = {s, 0, 0, 0, 0};
        dbs_recv_compnr(&msg, &in);
        sclose(s);
        DBS_REQUIRE(dbs_errno == 0);
        DBS_REQUIRE(SQLMapCompanyNumber("ttord001", 200) == 300);  // the table's own entry
        // A table with its own entry doesn't fall back to its package's: "tt" would have turned
        // 201 into 100.
        DBS_REQUIRE(SQLMapCompanyNumber("ttord001", 201) == 201);  // not in the table's entry
        // ttcus001 has no entry of its own, so the "tt" entry applies.
        DBS_REQUIRE(SQLMapCompanyNumber("ttcus001", 201) == 100);  // the package's
        DBS_REQUIRE(SQLMapCompanyNumber("ttcus001", 7) == 7);
        DBS_REQUIRE(SQLMapCompanyNumber("tfgld001", 200) == 200);  // no mapping
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
