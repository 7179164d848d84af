// The build of a dictionary: column mapping (compression, splits, arrays,
// database names, binary columns), hidden columns and the shadow table,
// indexes the server adds, the build's refusals and the DICT dump.
#include <cstring>
#include <fstream>
#include <sstream>

#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dd_fixture.h"
#include "platform/env/env.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

using zt::DdTest;

// Puts the Refcntd and Refcntu columns in front of the test's own, because a table without them is
// refused (see ttbad008). They count as two columns and as 8 bytes of the row in the sums below.
std::string table(const std::string& name, const std::string& rest) {
    return "table " + name + "\n" + zt::counters() + rest;
}

// A declared column can become several records, one per array element or split part, all under the
// same name. They come back in dictionary order as pointers into dd->columns, so they are good for
// as long as dd is.
std::vector<const dbs_column*> records(const dbs_dd* dd, const char* name) {
    std::vector<const dbs_column*> out;
    for (int i = 0; i < dd->n_columns; ++i)
        if (strcmp(dd->columns[i].name, name) == 0) out.push_back(&dd->columns[i]);
    return out;
}

TEST_F(DdTest, CompressionTakesTheLargestEffectFirst) {
    std::ostringstream t;
    for (int i = 0; i < 228; ++i) t << "column c" << i << " long\n";
    t << "column big long array 60\ncolumn small long array 10\nindex 1 unique c0\n";
    dbs_dd* dd = build(table("ttarr001", t.str()));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    // Uncompressed there are 2 counters, 228 longs, 60 elements and 10 elements, together 300.
    // Folding big into one record saves 59 and leaves 241, which is enough, so small, which would
    // save 9, stays expanded.
    EXPECT_EQ(dd->n_columns, 300 - 59);
    auto big = records(dd, "big");
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0]->flags & (DBS_COL_ARRAY | DBS_COL_COMPR), DBS_COL_ARRAY | DBS_COL_COMPR);
    EXPECT_EQ(big[0]->type, DBS_T_RAW);
    // The folded array is raw data of 60 elements of 4 bytes.
    EXPECT_EQ(big[0]->size, 240);
    auto small = records(dd, "small");
    ASSERT_EQ(small.size(), 10u);
    // Element names are numbered from 1, so the record at index 9 is small_10, and elem holds the
    // same number.
    EXPECT_STREQ(small[9]->db_name, "small_10");
    EXPECT_EQ(small[9]->elem, 10);
    // CONT marks a record that is followed by another of the same column, so the last one lacks
    // it; BASE marks the first.
    EXPECT_FALSE(small[9]->flags & DBS_COL_CONT);
    EXPECT_TRUE(small[0]->flags & DBS_COL_BASE);
    EXPECT_FALSE(small[1]->flags & DBS_COL_BASE);
    // Asked on the first record, the total covers all ten elements of 4 bytes.
    EXPECT_EQ(dbs_column_total_size(small[0]), 40);
}

TEST_F(DdTest, ArrayModes) {
    // In mode 1 the array is kept as one record from the start, whatever the number of columns.
    dbs_desc.caps.array_mode = 1;
    dbs_dd* dd = build(table("ttarr002", "column v short array 5\ncolumn k long\nindex 1 unique k\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    const dbs_column* v = dbs_dd_find_column(dd, "v");
    EXPECT_EQ(v->flags & (DBS_COL_ARRAY | DBS_COL_COMPR | DBS_COL_BASE), DBS_COL_ARRAY | DBS_COL_COMPR | DBS_COL_BASE);
    // Five shorts of 2 bytes. In such a record dept is the number of elements and elem the size of
    // one, whereas in an expanded array elem is the element's number.
    EXPECT_EQ(v->size, 10);
    EXPECT_EQ(v->dept, 5);
    EXPECT_EQ(v->el_type, DBS_T_SHORT);
    EXPECT_EQ(v->elem, 2);
    int type, size, n, off, esize;
    dbs_column_type_info(&type, v, &size, &n);
    EXPECT_EQ(type, DBS_T_SHORT);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(n, 5);
    // Elements count from 1: the third starts at (3 - 1) * 2 = 4, and 6 lies beyond the five
    // elements and is refused.
    EXPECT_EQ(dbs_column_element(v, 3, &off, &esize), 0);
    EXPECT_EQ(off, 4);
    EXPECT_EQ(dbs_column_element(v, 6, &off, &esize), -1);
    // Too many columns: no compression in mode 1, nor without arrays, nor when all are compressed.
    zt::LogCapture log;
    // The two counters, v and k make 4 columns, one over this limit. Mode 1 already holds v in one
    // record, so nothing is left to fold.
    dbs_desc.caps.max_columns = 3;
    EXPECT_EQ(build(table("ttarr003", "column v short array 5\ncolumn k long\n")), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
    EXPECT_TRUE(log.has("Too many columns (4) and no array compression possible.")) << log.all();
    dbs_desc.caps.array_mode = 2;
    // Mode 2 could compress, but this table has four plain columns and no array.
    EXPECT_EQ(build(table("ttarr004", "column a long\ncolumn k long\n")), nullptr);
    EXPECT_TRUE(log.has("Too many columns (4) and no array compression possible.")) << log.all();
    // Here v is folded from 5 records to one, which still leaves 4 columns, so the message is the
    // one given after compressing.
    EXPECT_EQ(build(table("ttarr005", "column v short array 5\ncolumn k long\n")), nullptr);
    EXPECT_TRUE(log.has("Too many columns (4 > 3) after compressing table 'ttarr005'")) << log.all();
}

TEST_F(DdTest, LongValuesAreSplit) {
    dbs_dd* dd = build(table("ttspl001", "column k long\ncolumn text string 600\nindex 1 unique k\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    auto parts = records(dd, "text");
    ASSERT_EQ(parts.size(), 3u);
    // 600 bytes are cut into two full parts of 255 and the remaining 90.
    const int sizes[] = {255, 255, 90};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[size_t(i)]->size, sizes[i]);
        EXPECT_EQ(std::string(parts[size_t(i)]->db_name), "text_" + std::to_string(i + 1));
        EXPECT_TRUE(parts[size_t(i)]->flags & DBS_COL_SPLIT);
        // The flags follow the position: the first part is BASE, and the first two are CONT
        // because another part comes after them.
        EXPECT_EQ(bool(parts[size_t(i)]->flags & DBS_COL_BASE), i == 0);
        EXPECT_EQ(bool(parts[size_t(i)]->flags & DBS_COL_CONT), i < 2);
    }
    EXPECT_EQ(parts[1]->offset, parts[0]->offset + 255);
    // Both size functions, given the first part, answer for the whole column and not for the
    // part's 255 bytes.
    EXPECT_EQ(dbs_column_size(parts[0]), 600);
    EXPECT_EQ(dbs_column_value_size(parts[0]), 600);
}

int map_calls = 0;
// A database that stores Tstrings in half and strings in twice their bytes.
int utf_map(dbs_column*, dbs_column* r) {
    ++map_calls;
    r->db_type = r->type;
    // The size in the database decides where a value is split. Strings that double fit 127 bytes
    // into 254, so 600 becomes four parts of 127 and one of 92; a Tstring part of 504 is stored in
    // 252.
    r->db_size = r->type == DBS_T_TSTRING ? r->size / 2 : r->type == DBS_T_STRING ? r->size * 2 : r->size;
    return 0;
}
// A database whose mapping keeps the sizes as they are.
int plain_map(dbs_column*, dbs_column* r) {
    r->db_type = r->type;
    r->db_size = r->size;
    return 0;
}

TEST_F(DdTest, SplitSizesInClassicAndUtfTMode) {
    struct Case {
        int store_mode;
        const char* type;
        std::vector<int> sizes;
    } cases[] = {
        {VMC_STORE_CLASSIC, "mbstring", {255, 255, 90}},  // a string without lib/vmc_mbstore
        {VMC_STORE_UTFT, "mbstring", {504, 96}},           // factor 2 from the driver's probe
        {VMC_STORE_UTFT, "string", {127, 127, 127, 127, 92}},
        {VMC_STORE_CLASSIC, "string", {255, 255, 90}},
    };
    for (const Case& k : cases) {
        // Every case starts from the fixture's initial state, since the same table name is built
        // four times. The mapping slot and the store mode are then set before build, which does
        // the splitting.
        SetUp();
        dbs_desc.slots.db_map_column = k.store_mode == VMC_STORE_UTFT ? utf_map : plain_map;
        VMCset_store_mode(k.store_mode);
        dbs_dd* dd = build(table("ttspl002", std::string("column k long\ncolumn t ") + k.type + " 600\nindex 1 unique k\n"));
        ASSERT_NE(dd, nullptr) << dbs_errno << " " << k.type;
        std::vector<int> got;
        for (const dbs_column* c : records(dd, "t")) got.push_back(c->size);
        EXPECT_EQ(got, k.sizes) << k.type << " mode " << k.store_mode;
    }
    // Puts the classic mode back, so that the last mode used here does not decide how later tests
    // split their strings.
    VMCset_store_mode(VMC_STORE_CLASSIC);
}

// Kept outside the test because the mapping function gets nothing but the two columns and has no
// other way to hand its record back.
std::vector<int> tstring_maps;
// Records the sizes the Tstring parts are mapped with.
int tstring_map(dbs_column*, dbs_column* r) {
    // The function is called for other columns too, so the type and the name select the parts of
    // t.
    if (r->type == DBS_T_TSTRING && strcmp(r->name, "t") == 0) tstring_maps.push_back(r->size);
    r->db_type = r->type;
    r->db_size = r->size;
    return 0;
}

// Outside UTF-T every part of a Tstring, the last one too, is mapped with
// the room MAXLEN has beyond MAXLEN9 and keeps its own length.
TEST_F(DdTest, TstringPartsAreMappedWithTheRoomBeyondMaxlen9) {
    // The parts are cut at 250, and 5 bytes of room remain up to 255. Each part is mapped with
    // those 5 added, the last one as 100 + 5 = 105.
    dbs_desc.caps.max_length9 = 250;
    dbs_desc.slots.db_map_column = tstring_map;
    // The vector is global, so sizes from an earlier build must be removed before this one.
    tstring_maps.clear();
    dbs_dd* dd = build(table("ttspl003", "column k long\ncolumn t tstring 600\nindex 1 unique k\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    std::vector<int> kept, offsets;
    // Offsets are taken relative to the first part, which leaves the columns in front of t out of
    // the comparison.
    for (const dbs_column* c : records(dd, "t")) kept.push_back(c->size), offsets.push_back(c->offset - records(dd, "t")[0]->offset);
    EXPECT_EQ(kept, (std::vector<int>{250, 250, 100}));
    EXPECT_EQ(offsets, (std::vector<int>{0, 250, 500}));
    EXPECT_EQ(tstring_maps, (std::vector<int>{255, 255, 105}));
}

TEST_F(DdTest, ShadowLayoutOfMultiLanguageColumns) {
    dbs_dd* dd = build(table("ttmlf002", "column code string 8\ncolumn a string 10 mlf 3\ncolumn b string 300 mlf 2\n"
                                         "index 1 unique code\nindex 2 dupl a\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    EXPECT_EQ(dd->n_mlf_columns, 2);
    // The 8 bytes of the counters, 8 for code, then one string with its terminator per language:
    // three of 11 for a and two of 301 for b.
    EXPECT_EQ(dd->row_len, 8 + 8 + 3 * 11 + 2 * 301);
    // The server's row goes on behind the client's with 22 bytes for _uuid and a translation
    // indicator of 5 bytes for each of the two multi-language columns.
    EXPECT_EQ(dd->row_len_server, dd->row_len + 22 + 2 * 5);
    ASSERT_NE(dd->uuid_col, nullptr);
    EXPECT_STREQ(dd->uuid_col->name, "_uuid");
    EXPECT_EQ(dd->uuid_col->offset, dd->row_len);
    const dbs_column* a = dbs_dd_find_column(dd, "a");
    // For a multi-language column elem is the length in one language and dept the number of
    // languages.
    EXPECT_EQ(a->elem, 10);
    EXPECT_EQ(a->dept, 3);
    EXPECT_EQ(a->c_type, 17);
    ASSERT_NE(a->mlf_trin, nullptr);
    EXPECT_STREQ(a->mlf_trin->name, "_a");
    EXPECT_TRUE(a->mlf_trin->flags & DBS_COL_TRIN);
    // The link runs both ways: the column points to its indicator and the indicator back to the
    // column.
    EXPECT_EQ(a->mlf_trin->mlf_trin, a);
    dbs_dd* sh = dd->shadow;
    ASSERT_NE(sh, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < sh->n_columns; ++i) names.push_back(sh->columns[i].name);
    // Column b appears twice because its 300 bytes are split at 255, and each indicator follows
    // the last part of its column.
    EXPECT_EQ(names, (std::vector<std::string>{"_uuid", "_lang", "a", "_a", "b", "b", "_b"}));
    // One shadow row holds one language, so a and b count once each, as 10 and 300 bytes without a
    // terminator, next to _uuid (22), _lang (5) and the two indicators.
    EXPECT_EQ(sh->row_len, 22 + 5 + 10 + 5 + 300 + 5);
    // Main and shadow column point at each other. The shadow copy is an ordinary column: its dept
    // is 0 and the multi-language flag is gone.
    EXPECT_EQ(a->mlf_shadow, &sh->columns[2]);
    EXPECT_EQ(sh->columns[2].mlf_shadow, a);
    EXPECT_EQ(sh->columns[2].dept, 0);
    EXPECT_FALSE(sh->columns[2].flags & DBS_COL_MLF);
    // Column b takes records 4 and 5, so its indicator is record 6, and that record is linked to
    // the main table's indicator for b.
    EXPECT_EQ(sh->columns[4].mlf_trin, &sh->columns[6]);
    EXPECT_EQ(sh->columns[6].mlf_shadow, dbs_dd_find_column(dd, "b")->mlf_trin);
    EXPECT_EQ(sh->lang_col, &sh->columns[1]);
    // Shadow indexes: the uuid,lang index 1 and the multi-language index 2.
    ASSERT_EQ(sh->n_indexes, 2);
    // The index on a keeps its number 2 and comes first. Number 1 is the shadow's own index on
    // _uuid and _lang, not the main table's index on code, which has no multi-language part.
    EXPECT_EQ(sh->indexes[0].idx_no, 2);
    EXPECT_EQ(sh->indexes[0].parts[0], &sh->columns[2]);
    EXPECT_EQ(sh->indexes[1].idx_no, 1);
    EXPECT_EQ(sh->indexes[1].n_parts, 2);
    EXPECT_EQ(sh->indexes[1].parts[1], sh->lang_col);
}

TEST_F(DdTest, RedundantShadowIndexesAreDropped) {
    dbs_dd* dd = build(table("ttmlf003", "column code string 8\ncolumn a string 10 mlf 2\ncolumn b string 10 mlf 2\n"
                                         "index 1 unique code\nindex 2 dupl a\nindex 3 dupl a b\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    std::vector<int> kept;
    for (int i = 0; i < dd->shadow->n_indexes; ++i) kept.push_back(dd->shadow->indexes[i].idx_no);
    // Index 2 on a is dropped because index 3 starts with the same column; index 1, the shadow's
    // own, comes last.
    EXPECT_EQ(kept, (std::vector<int>{3, 1}));
}

TEST_F(DdTest, UniquenessMustNotDependOnMultiLanguageColumns) {
    zt::LogCapture log;
    const std::string cols = "column code string 8\ncolumn no long\ncolumn descr string 10 mlf 2\nindex 1 unique no\n";
    // Without descr the index has only code left, and nothing declares code unique, so uniqueness
    // would hang on the multi-language column.
    EXPECT_EQ(build(table("ttmlf004", cols + "index 2 unique code descr\n")), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
    EXPECT_TRUE(log.has("the uniqueness of records in index 2 of table ttmlf004 depends on MLF(s), which is not allowed"))
        << log.all();
    // The same index is accepted once index 3 makes code unique by itself, as descr no longer
    // matters for uniqueness.
    EXPECT_NE(build(table("ttmlf004", cols + "index 2 unique code descr\nindex 3 unique code\n")), nullptr) << dbs_errno;
    // In the primary index a multi-language part is refused outright, with its own message.
    EXPECT_EQ(build(table("ttmlf005", "column descr string 10 mlf 2\nindex 1 unique descr\n")), nullptr);
    EXPECT_TRUE(log.has("an MLF (ttmlf005.descr) is keypart of the primary index, which is not allowed")) << log.all();
}

TEST_F(DdTest, ServerIndexesForRcdUtcAndUuid) {
    dbs_desc.slots.db_dd_prepare = [](dbs_session*, void*, int32_t* work) {
        // The value the driver leaves in work[1] must come back as opt of the uuid index; both
        // places write it in octal.
        work[1] = 0123;
        return 0;
    };
    dbs_dd* dd = build(table("ttblb001", "column k long\ncolumn rcd_utc time\ncolumn pic blob 16\ncolumn x long\n"
                                         "index 1 unique k\nindex 2 dupl x\nindex 3 dupl k x\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    // The blob brings in _uuid, but without a multi-language column there is no shadow table and
    // no indicator, so the server's row is longer by exactly 22 bytes.
    EXPECT_EQ(dd->shadow, nullptr);
    ASSERT_NE(dd->uuid_col, nullptr);
    EXPECT_EQ(dd->row_len_server, dd->row_len + 22);
    // Three declared indexes plus two added by the server, numbered on from the highest: 4 allows
    // duplicates and is named rcd_utc, 5 is unique and is named uuid.
    ASSERT_EQ(dd->n_indexes, 5);
    EXPECT_EQ(dd->indexes[3].idx_no, 4);
    EXPECT_EQ(dd->indexes[3].dupl, 1);
    EXPECT_STREQ(dd->indexes[3].custdef_name, "rcd_utc");
    EXPECT_EQ(dd->indexes[4].idx_no, 5);
    EXPECT_EQ(dd->indexes[4].dupl, 0);
    EXPECT_EQ(dd->indexes[4].opt, 0123);
    EXPECT_EQ(dd->indexes[4].status, 5);
    EXPECT_STREQ(dd->indexes[4].custdef_name, "uuid");
}

TEST_F(DdTest, NoReferencesMode) {
    // Set before the build, which then leaves out the index on the multi-language column, _uuid,
    // the shadow table, relations and references.
    dbs_server_flags |= DBS_NO_REFERENCES;
    dbs_dd* dd = build(table("ttnor001", "column k long\ncolumn d string 10 mlf 2\ncolumn pic blob 8\n"
                                         "index 1 unique k\nindex 2 dupl d\nrelation k d\nref_out k ttoth001.k 4\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    EXPECT_EQ(dd->n_indexes, 1);
    EXPECT_EQ(dd->uuid_col, nullptr);
    EXPECT_EQ(dd->shadow, nullptr);
    EXPECT_EQ(dd->n_mlf_columns, 0);
    EXPECT_EQ(dd->n_relations, 0);
    EXPECT_EQ(dd->n_refs_out, 0);
    // The columns themselves remain: two counters, k, d and pic.
    EXPECT_EQ(dd->n_columns, 5);
}

TEST_F(DdTest, DatabaseNamesWithThePrefix) {
    // The prefix counts up to its underscore, so "t_x" puts "t_" in front of a name. A dot in the
    // name becomes an underscore.
    dbs_desc.caps.column_prefix = "t_x";
    dbs_dd* dd = build(table("ttnam001", "column code long\ncolumn a.b long\nindex 1 unique code\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    EXPECT_STREQ(dbs_dd_find_column(dd, "code")->db_name, "t_code");
    EXPECT_STREQ(dbs_dd_find_column(dd, "a.b")->db_name, "t_a_b");
    char out[32];
    // Without a prefix the name is just converted, which turns a.b into a_b.
    dbs_desc.caps.column_prefix = nullptr;
    dbs_db_column_name(out, "a.b");
    EXPECT_STREQ(out, "a_b");
}

TEST_F(DdTest, BinaryColumns) {
    zt::TempDir root;
    ASSERT_EQ(mkdir((root.path() + "/lib").c_str(), 0700), 0);
    // lib/binarycolumns is looked up under this root, so the directory has to be in place before
    // the first case asks for it.
    set_qhv_dir(root.path().c_str());
    struct Case {
        int resource;
        const char* file;  // NULL: no lib/binarycolumns
        const char* table;
        const char* column;
        int binary;
    } cases[] = {
        {1, nullptr, "ttqdv304", "layo", 1},
        {1, nullptr, "ttqdv304", "lay", 0},
        {0, nullptr, "ttqdv304", "layo", 0},
        {1, "ttcus001.photo\n", "ttcus001", "photo", 1},
        {1, "ttcus001.photo\n", "ttcus001", "phot", 0},
        {1, "ttcus001.photo", "ttcus001", "photo", 1},  // at the end of the file
        {1, "ttcus001.photo\n", "ttqtx010", "text", 1},
    };
    for (const Case& k : cases) {
        // Reset for each case, so that nothing remembered from the case before can decide the
        // answer.
        dbs_dd_mapping_reset();
        dbs_res.use_binary_columns = k.resource;
        std::string path = root.path() + "/lib/binarycolumns";
        // Removes the file of the case before; the cases with a null file need it to be absent.
        unlink(path.c_str());
        if (k.file) std::ofstream(path) << k.file;
        // Names must match in full, so phot does not match photo. ttqdv304.layo and ttqtx010.text
        // are binary without being listed, but with the resource at 0 the answer is no.
        EXPECT_EQ(dbs_is_binary_column(k.column, k.table), k.binary) << k.table << "." << k.column;
    }
    // The last case left both a file and a remembered state behind; both go before the build,
    // which then relies on the built-in names alone.
    dbs_dd_mapping_reset();
    dbs_res.use_binary_columns = 1;
    unlink((root.path() + "/lib/binarycolumns").c_str());
    dbs_dd* dd = build("table ttqdv304\n" + std::string(zt::counters()) + "column layo string 20\ncolumn k long\n");
    ASSERT_NE(dd, nullptr) << dbs_errno;
    EXPECT_TRUE(dbs_dd_find_column(dd, "layo")->flags & DBS_COL_BIN);
    EXPECT_FALSE(dbs_dd_find_column(dd, "k")->flags & DBS_COL_BIN);
    // The resource is global and the root directory is about to be removed, so the setting and the
    // mapping are put back first.
    dbs_res.use_binary_columns = 0;
    dbs_dd_mapping_reset();
}

TEST_F(DdTest, ReferencesToATwoPartPrimaryKey) {
    const std::string cols = "column a long\ncolumn b long\nindex 1 unique a b\nref_in ttord001.cust 0x24\n";
    // An incoming reference to a primary key of two parts is tied to the combined column _index1
    // that covers them, which gives it degree 2.
    dbs_dd* dd = build(table("ttref001", cols + "combined _index1 a b\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    ASSERT_EQ(dd->n_refs_in, 1);
    EXPECT_EQ(dd->refs_in[0].ref_to, dbs_dd_find_combined(dd, "_index1"));
    EXPECT_EQ(dd->refs_in[0].ref_degree, 2);
    // The referring side remains a table.column text, since that table belongs to another
    // dictionary.
    EXPECT_STREQ(static_cast<const char*>(dd->refs_in[0].ref_from), "ttord001.cust");
    // Without the combined column there is nothing the reference could point to, and the
    // dictionary is refused.
    EXPECT_EQ(build(table("ttref002", cols)), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
    // The same holds when the table has no primary index at all.
    EXPECT_EQ(build(table("ttref003", "column a long\nref_in ttord001.cust 0x24\n")), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
}

TEST_F(DdTest, OutgoingReferencesResolveTheirOwnSide) {
    dbs_dd* dd = build(table("ttord001", "column no long\ncolumn cust long\nindex 1 unique no\n"
                                         "ref_out cust ttcus001.custno 0x04\n"));
    ASSERT_NE(dd, nullptr) << dbs_errno;
    const dbs_reference& r = dd->refs_out[0];
    // Building turns the table's own side of the reference into a column pointer, while ref_dd is
    // still null because nothing has tied the reference to the other table's dictionary.
    EXPECT_EQ(r.ref_from, dbs_dd_find_column(dd, "cust"));
    EXPECT_EQ(r.ref_degree, 1);
    EXPECT_EQ(r.ref_dd, nullptr);
    EXPECT_EQ(report_corrupt_reference(&r, "ttcus001", "ttord001"), 0);
    zt::LogCapture log;
    // The own side must exist when the dictionary is built; an unknown column name refuses the
    // whole table.
    EXPECT_EQ(build(table("ttord002", "column no long\nindex 1 unique no\nref_out nope ttcus001.custno 4\n")), nullptr);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
    EXPECT_TRUE(log.has("Column nope not found for dd ttord002")) << log.all();
}

TEST_F(DdTest, BuildRefusalsWith512) {
    zt::LogCapture log;
    struct Case {
        std::string text;
        const char* message;  // a part of the logged text, or NULL
    } cases[] = {
        {"table ttbad001 compnr 1000\n" + std::string(zt::counters()), "company number 1000"},
        {"table ttbad001 compnr -1\n" + std::string(zt::counters()), "company number"},
        {"table tt'bad01\n" + std::string(zt::counters()), "not a valid SQL name"},
        {table("ttbad002", "column x\"y long\n"), "has no valid name"},
        {table("ttbad003", "column v long array 0\n"), "has no elements"},
        {table("ttbad004", "index 1 unique 7\n"), "key part names column 7"},
        {table("ttbad005", "combined cc 9\n"), "combined column part names column 9"},
        {table("ttbad006", "relation 0 12\n"), "relation part names column 12"},
        {table("ttbad007", "ref_in short.x 4\n"), "is not table.column"},
        {"table ttbad008\ncolumn Refcntd long\n", nullptr},  // no Refcntu
    };
    for (const Case& k : cases) {
        // Cleared for each case, because a 512 left by the case before would let the check pass by
        // itself.
        dbs_errno = 0;
        EXPECT_EQ(send(k.text), -1) << k.text;
        EXPECT_EQ(dbs_errno, DBS_E_BAD_DD) << k.text;
        // ttbad008 has no message here because its text is looked for in the log, after the loop.
        if (k.message) {
            EXPECT_NE(std::string(detail_error.buffer).find(k.message), std::string::npos)
                << k.message << "\n" << detail_error.buffer;
        }
    }
    EXPECT_TRUE(log.has("Reference column Refcntu not found table 'ttbad008', mode 0.")) << log.all();
    std::ostringstream many;
    // One index more than the 64 allowed, all on a column that exists, so that the number alone is
    // the reason for the refusal.
    for (int i = 0; i < 65; ++i) many << "index " << i + 1 << " dupl Refcntd\n";
    EXPECT_EQ(send(table("ttbad009", many.str())), -1);
    EXPECT_NE(std::string(detail_error.buffer).find("65 indexes, at most 64"), std::string::npos);
    // A driver without a usable maximum refuses every dictionary.
    dbs_desc.caps.max_column_length = 0;
    EXPECT_EQ(send(table("ttbad010", "")), -1);
    EXPECT_EQ(dbs_errno, DBS_E_BAD_DD);
    // After all the refusals no dictionary may remain registered; the table of dictionaries may
    // not even exist, hence the null check.
    EXPECT_EQ(dbs_desc.dictionaries ? hash_count(dbs_desc.dictionaries) : 0, 0);
}

TEST_F(DdTest, DictionaryDumpsInTheDriverLog) {
    zt::TempDir dir;
    std::string path = dir.path() + "/drv.log";
    dbs_res.dbslog = DBS_LOG_DICT;
    // The resource points into path, so path must stay unchanged until the pointer is taken back
    // below.
    dbs_res.dbslog_name = path.data();
    ASSERT_EQ(dbs_log_start(), 0);
    dbs_dd* dd = build(table("ttlog001", "column code string 8\ncolumn d string 10 mlf 2\nindex 1 unique code\n"));
    // Closed before the file is read, and the settings are put back before the first ASSERT that
    // could leave the test.
    dbs_log_close();
    dbs_res.dbslog_name = nullptr;
    dbs_res.dbslog = 0;
    ASSERT_NE(dd, nullptr) << dbs_errno;
    std::string text = zt::TempDir::read(path);
    EXPECT_NE(text.find("Dictionary for table ttlog001 compnr 000"), std::string::npos) << text;
    EXPECT_NE(text.find("Dictionary for shadow table ttlog001 compnr 000"), std::string::npos) << text;
    // Column names are right-aligned to 10 characters, which explains the runs of spaces in the
    // expected texts.
    EXPECT_NE(text.find("Add  column      _lang to shadow table [ttlog001]"), std::string::npos) << text;
    EXPECT_NE(text.find("Copy column          d to shadow table [ttlog001]"), std::string::npos) << text;
}

}  // namespace
