// The row buffer: rows that fit the cache stay in memory; a cache of 2
// spills to the temporary file and pages rows back; fixed rows with blank
// padding; variable rows with forwarding records; arrays with NULL; an
// over-long string refused; and a random model check against a vector,
// small and past the file's block cache.
#include "sql/value/sqlvsbuffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbsbase/res/dbs_resources.h"
#include "sql/common/sqlexception.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// In a child with the temporary directory set and the cache size given; the
// body reports failures by printing them.
void InChild(int cacheRows, const std::function<void()>& body) {
    // The directory object lives in the parent, so it outlasts the child that puts its temporary
    // file there.
    zt::TempDir dir;
    zt::ChildResult r = zt::run_in_child(
        [&] {
            // The cache size is set before the body creates a buffer, and the change ends with the
            // child.
            dbs_res.zelk_sql_cacherows = cacheRows;
            body();
            // Flushed by hand, so the printed failures are not lost if the child ends without the
            // usual cleanup. The parent takes any output as a failure.
            fflush(stdout);
        },
        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

// A failed check prints and goes on, so one run shows all the failures of a body.
#define CHECK(cond)                                              \
    do {                                                         \
        if (!(cond)) printf("line %d: %s\n", __LINE__, #cond);   \
    } while (0)

ColumnDescriptor** Columns(std::initializer_list<ColumnDescriptor> list) {
    // The array and each descriptor are allocated here and passed straight to a buffer; the tests
    // themselves free nothing.
    ColumnDescriptor** cols = new ColumnDescriptor*[list.size()];
    size_t i = 0;
    for (const ColumnDescriptor& d : list) cols[i++] = new ColumnDescriptor(d);
    return cols;
}

// The defaults give a single value in a fixed row. In these tests a string of kind 3 makes the row
// variable, and a depth above 1 makes the column an array of that many elements.
ColumnDescriptor Col(int type, uint32_t length = 0, int kind = 1, int depth = 1) {
    ColumnDescriptor d;
    d.Init("c", type, length, 0, kind, 2, depth);
    return d;
}

bool FileExists(const char* name) {
    struct stat st;
    return name && stat(name, &st) == 0;
}

std::string Str(const SQLValueStore& v) { return std::string(v.GetString(), v.GetLength()); }

}  // namespace

TEST(SQLVSBuffer, RowsThatFitStayInMemory) {
    InChild(-1, [] {
        SQLVSBuffer b(1, Columns({Col(ZSQL_INTEGER)}));
        // The loop below appends exactly this many rows, filling the last free slot without
        // writing any row to the file.
        CHECK(b.CacheSize() == 71);
        SQLValueStore v;
        SQLValueStore* row[] = {&v};
        for (int i = 0; i < 71; i++) {
            v.SetInteger(i);
            b.Append(row);
        }
        CHECK(!b.Spilled());
        b.Clear();
        CHECK(!b.Spilled());
        CHECK(b.EndOffset() == 0);
    });
}

TEST(SQLVSBuffer, CacheOfTwoSpillsAndPagesBack) {
    InChild(2, [] {
        SQLVSBuffer b(2, Columns({Col(ZSQL_INTEGER), Col(ZSQL_STRING, 10)}));
        CHECK(b.IsFixed());
        CHECK(b.FixedRowLength() == 4 + 10 + 1);
        SQLValueStore i, s;
        SQLValueStore* row[] = {&i, &s};
        SQLVSPosition p[3];
        for (int k = 0; k < 3; k++) {
            i.SetInteger(k * 10);
            // The same two stores serve all three rows, so Append must take its own copy of the
            // values.
            s.SetString(2, k == 0 ? "ab" : k == 1 ? "cd" : "ef");
            p[k] = b.Append(row);
        }
        CHECK(b.Spilled());  // the first row left the cache
        // The name is copied into a string because it is still needed after Clear, when the buffer
        // may no longer hold it.
        std::string name = b.FileName();
        CHECK(FileExists(name.c_str()));
        SQLValueStore* r0 = b.Get(p[0]);
        CHECK(r0[0].GetInteger() == 0);
        CHECK(Str(r0[1]) == "ab        ");  // blank padded to the declared length
        SQLValueStore* r1 = b.Get(p[1]);  // was evicted (and written) by the Get above
        CHECK(r1[0].GetInteger() == 10);
        CHECK(Str(r1[1]) == "cd        ");
        b.Clear();
        // Clear removes the file as well as the rows, and the buffer counts as not spilled again.
        CHECK(!FileExists(name.c_str()));
        CHECK(!b.Spilled());
    });
}

TEST(SQLVSBuffer, FixedRowLayout) {
    InChild(2, [] {
        SQLVSBuffer b(3, Columns({Col(ZSQL_INTEGER), Col(ZSQL_STRING, 10), Col(ZSQL_REAL)}));
        // 4 for the integer, 10 for the string, 8 for the real and 1 more for the row.
        CHECK(b.FixedRowLength() == 23);
        SQLVSBuffer all(6, Columns({Col(ZSQL_DATE), Col(ZSQL_TIMESTAMP), Col(ZSQL_INTERVAL_DAYS),
                                    Col(ZSQL_ML_STRING, 4), Col(ZSQL_RAW, 3), Col(ZSQL_BLOB)}));
        // The extra byte comes once per row, not per column. A multi-language string takes 5 bytes
        // on top of its declared 4, and a blob takes 49 although no length is declared.
        CHECK(all.FixedRowLength() == 4 + 8 + 4 + 9 + 3 + 49 + 1);
        SQLVSBuffer arr(1, Columns({Col(ZSQL_INTEGER, 0, 1, 3)}));
        // Three integers of 4 bytes and the byte for the row.
        CHECK(arr.FixedRowLength() == 13);
        SQLVSBuffer var(1, Columns({Col(ZSQL_STRING, 10, 3)}));
        CHECK(!var.IsFixed());
        SQLVSBuffer rawAny(1, Columns({Col(ZSQL_RAW, 0xFFFFFFFFu)}));
        CHECK(!rawAny.IsFixed());
        // declared wider than a request can carry: variable, whatever the sum
        SQLVSBuffer wide(3, Columns({Col(ZSQL_STRING, 0x40000004u), Col(ZSQL_STRING, 0x40000004u), Col(ZSQL_INTEGER)}));
        // The two strings alone come to 2147483656 bytes, more than a signed 32-bit length can
        // hold.
        CHECK(!wide.IsFixed());
        SQLValueStore a, none, n;
        SQLValueStore* row[] = {&a, &none, &n};
        a.SetString(2, "ab");
        // This store has no type, only the NULL flag. Append accepts it and the column reads back
        // as NULL.
        none.SetNull();
        n.SetInteger(7);
        SQLValueStore* back = wide.Get(wide.Append(row));
        CHECK(Str(back[0]) == "ab" && back[1].IsNull() && back[2].GetInteger() == 7);
        // That many integers of 4 bytes need 8589934588 bytes; cut to 32 bits the product would be
        // -4.
        SQLVSBuffer deep(1, Columns({Col(ZSQL_INTEGER, 0, 1, 0x7FFFFFFF)}));
        CHECK(!deep.IsFixed());
        ColumnDescriptor mb = Col(ZSQL_STRING, 10);
        // The same column without this flag gives a fixed row. With it the row becomes variable.
        mb.multiByte = 1;
        SQLVSBuffer mbs(1, Columns({mb}));
        CHECK(!mbs.IsFixed());
    });
}

TEST(SQLVSBuffer, OverlongValueInAFixedRowIsRefused) {
    InChild(2, [] {
        SQLVSBuffer b(1, Columns({Col(ZSQL_STRING, 3)}));
        SQLValueStore s;
        SQLValueStore* row[] = {&s};
        s.SetString(4, "abcd");
        try {
            b.Append(row);
            // The literal is never null, so its negation is false and the line prints whenever
            // Append returns without throwing.
            CHECK(!"refused");
        } catch (const SQLExDEStringDataRightTruncation& e) {
            CHECK(strcmp(e.sqlstate, "22001") == 0);
        }
        // A refused row takes no space in the file.
        CHECK(b.EndOffset() == 0);
    });
}

TEST(SQLVSBuffer, VariableRowsForwardAndReadOnce) {
    InChild(2, [] {
        SQLVSBuffer b(1, Columns({Col(ZSQL_STRING, 100, 3)}));
        SQLValueStore s;
        SQLValueStore* row[] = {&s};
        s.SetString(3, "abc");
        SQLVSPosition first = b.Append(row);
        // The end offset already grows at Append, while the row is still in the cache. The body is
        // 1 byte for the row, 4 for the length and 3 for the text.
        CHECK(b.EndOffset() == 8 + SQLVSBuffer::HEADER);  // body 1 + 4 + 3
        s.SetString(1, "x");
        b.Append(row);
        b.Append(row);  // the first row goes to the file, at its own size
        // The row is changed in place through the returned cells, and asking for it this way is
        // what gets the change written when the row leaves the cache.
        SQLValueStore* r = b.GetForUpdate(first);
        CHECK(Str(r[0]) == "abc");
        r[0].SetString(20, "twenty-bytes-of-text");
        int64_t before = b.EndOffset();
        s.SetString(1, "y");
        b.Append(row);
        b.Append(row);  // forces the updated row out: a forwarding record
        // Each "y" row has a body of 1 + 4 + 1 = 6. The updated row needs 1 + 4 + 20 = 25, too
        // much for its old place of 8, so it goes to the end with a header of its own.
        CHECK(b.EndOffset() == before + 2 * (6 + SQLVSBuffer::HEADER) + 25 + SQLVSBuffer::HEADER);
        r = b.Get(first);
        CHECK(Str(r[0]) == "twenty-bytes-of-text");
        r[0].SetString(2, "ok");  // shorter again, through the forward
        // At 1 + 4 + 30 = 35 bytes the row outgrows its second place too. The position from the
        // first Append must still find it.
        b.GetForUpdate(first)[0].SetString(30, "thirty-bytes-of-text-in-a-row!");
        b.Append(row);
        b.Append(row);
        CHECK(Str(b.Get(first)[0]) == "thirty-bytes-of-text-in-a-row!");
        std::vector<std::string> seen;
        b.Rewind();
        while (SQLValueStore* n = b.NextRow()) seen.push_back(Str(n[0]));
        // One row and three pairs were appended. A row that moved is returned once, in its
        // original place in the order, and its moved body does not appear as a row of its own.
        CHECK(seen.size() == 7u);
        // Keeps the checks below from reading past the end of a short list.
        if (seen.size() == 7u) {
            CHECK(seen[0] == "thirty-bytes-of-text-in-a-row!");
            CHECK(seen[1] == "x" && seen[3] == "y" && seen[6] == "y");
        }
    });
}

TEST(SQLVSBuffer, ArrayColumnWithAFirstNullReadsBackNull) {
    InChild(2, [] {
        SQLVSBuffer b(2, Columns({Col(ZSQL_INTEGER, 0, 1, 2), Col(ZSQL_ML_STRING, 10, 3, 2)}));
        SQLValueStore a, m;
        SQLValueStore* row[] = {&a, &m};
        a.SetArray(2);
        a.GetElement(0).SetInteger(1);
        a.GetElement(0).SetNull();
        a.GetElement(1).SetInteger(2);
        m.SetArray(2);
        m.GetElement(0).SetMLString("en   ", "hi", 2);
        m.GetElement(1).SetMLString("de   ", "hallo", 5);
        SQLVSPosition p = b.Append(row);
        // Changed after Append to show that the stored row keeps its own values. The two further
        // rows push the first one out of the cache of 2, so Get has to read it from the file.
        a.GetElement(0).SetInteger(5);
        b.Append(row);
        b.Append(row);
        SQLValueStore* r = b.Get(p);
        CHECK(r[0].GetType() == ZSQL_ARRAY && r[0].GetLength() == 2);
        // A NULL in the first element stands for the whole array in the file: the second element
        // held 2 and comes back NULL as well.
        CHECK(r[0].GetElement(0).IsNull() && r[0].GetElement(1).IsNull());
        CHECK(strcmp(r[1].GetElement(1).GetMLLanguage(), "de   ") == 0);
        CHECK(strcmp(r[1].GetElement(1).GetMLText(), "hallo") == 0);
    });
}

TEST(SQLVSBuffer, RandomWorkAgainstAModel) {
    // 150000 steps write past the blocks the file cache holds, so written
    // blocks leave it and are read back.
    for (int steps : {600, 150000})
    for (int fixedRows = 0; fixedRows < 2; fixedRows++)
        InChild(2, [fixedRows, steps] {
            SQLVSBuffer b(4, Columns({Col(ZSQL_INTEGER), Col(ZSQL_STRING, 12, fixedRows ? 1 : 3), Col(ZSQL_REAL),
                                      Col(ZSQL_TIMESTAMP)}));
            CHECK(b.IsFixed() == (fixedRows == 1));
            // A fixed seed repeats the same steps on each run.
            std::mt19937 rng(7);
            struct Row {
                int32_t i;
                std::string s;
                bool sNull;
                int64_t t;
                SQLVSPosition pos;
            };
            std::vector<Row> model;
            SQLValueStore vi, vs, vr, vt;
            SQLValueStore* row[] = {&vi, &vs, &vr, &vt};
            // At most 12 characters, the declared width, so no value is refused in the fixed
            // layout.
            auto text = [&] { return std::string(rng() % 13, static_cast<char>('a' + rng() % 26)); };
            for (int step = 0; step < steps; step++) {
                int what = static_cast<int>(rng() % 3);
                if (what == 0 || model.empty()) {
                    // The shift moves the 32 random bits up by 20, so the timestamps need more
                    // than 32 bits.
                    Row m{static_cast<int32_t>(rng()), text(), rng() % 5 == 0, static_cast<int64_t>(rng()) << 20, 0};
                    vi.SetInteger(m.i);
                    vs.SetString(static_cast<uint32_t>(m.s.size()), m.s.data());
                    if (m.sNull) vs.SetNull();
                    // Dividing by 4 is exact in a double, which allows the comparison with ==
                    // later.
                    vr.SetReal(m.i / 4.0);
                    vt.SetTimestamp(m.t);
                    m.pos = b.Append(row);
                    model.push_back(m);
                } else {
                    Row& m = model[rng() % model.size()];
                    // The returned cells are used before the next call on the buffer, which with a
                    // cache of 2 may reuse their slot.
                    SQLValueStore* r = what == 1 ? b.Get(m.pos) : b.GetForUpdate(m.pos);
                    CHECK(r[0].GetInteger() == m.i);
                    CHECK(r[1].IsNull() == m.sNull);
                    if (!m.sNull) {
                        std::string got = Str(r[1]);
                        // Fixed rows come back padded to 12 characters, so trailing blanks are cut
                        // before comparing. For an all-blank value npos + 1 is 0 and the whole
                        // string is erased.
                        if (fixedRows) got.erase(got.find_last_not_of(' ') + 1);
                        std::string want = m.s;
                        if (fixedRows) want.erase(want.find_last_not_of(' ') + 1);
                        CHECK(got == want);
                    }
                    CHECK(r[2].GetReal() == m.i / 4.0);
                    CHECK(r[3].GetTimestamp() == m.t);
                    if (what == 2) {
                        m.i++;
                        m.s = text();
                        // SetString below clears the NULL flag of the cell, so the model has to
                        // drop it too. The timestamp is left alone and must survive the update.
                        m.sNull = false;
                        r[0].SetInteger(m.i);
                        r[1].SetString(static_cast<uint32_t>(m.s.size()), m.s.data());
                        r[2].SetReal(m.i / 4.0);
                    }
                }
            }
            size_t count = 0;
            b.Rewind();
            while (SQLValueStore* r = b.NextRow()) {
                // The count is tested first, so one row too many is reported without reading past
                // the model. Rows must come in the order they were appended, including those that
                // moved when they grew.
                CHECK(count < model.size() && r[0].GetInteger() == model[count].i);
                count++;
            }
            // Catches a scan that ends too early, which the loop alone would not notice.
            CHECK(count == model.size());
        });
}
