// A table leaf for the tree reader's tests and fuzz harness: an in-memory
// row source in place of the QDB fetch. Programs list this file among their
// own sources, so its definition of the reader's leaf factory is the one
// linked. The table name tells the columns, one letter each: 's' a string
// column, the capitals of the other types (R real, D date, T timestamp,
// V interval of days, E interval of seconds, W raw, B blob, M
// multi-language text, A a text in two data languages, N an integer that
// is NULL in every other row), any other letter an integer column; the
// rows are 1 + the company number (their numbers, and texts "t" and "tt" in
// turn).
#include <cstring>

#include "sql/common/sqlexception.h"
#include "sqlnet/sqlcreatepending.h"
#include "support/memrowsource/memrowsource.h"

// When set and it answers 1 for a name, the leaf's schema is missing
// (native code 513), as a fetch without its dictionary.
int (*test_leaf_missing)(const char* name) = nullptr;
int32_t test_leaf_hint_parts = -1;  // the key parts of the last leaf's hint, -1 none
int32_t test_leaf_max_rows = -1;    // when not negative, a leaf has at most these rows
int32_t test_leaf_hint_direction = -1;

namespace {

int ColumnType(char letter) {
    switch (letter) {
    case 's': return ZSQL_STRING;
    case 'R': return ZSQL_REAL;
    case 'D': return ZSQL_DATE;
    case 'T': return ZSQL_TIMESTAMP;
    case 'V': return ZSQL_INTERVAL_DAYS;
    case 'E': return ZSQL_INTERVAL_SECONDS;
    case 'W': return ZSQL_RAW;
    case 'B': return ZSQL_BLOB;
    case 'M': return ZSQL_ML_STRING;
    case 'A': return ZSQL_ARRAY;
    default: return ZSQL_INTEGER;
    }
}

bool Text(int type) {
    return type == ZSQL_STRING || type == ZSQL_RAW || type == ZSQL_BLOB || type == ZSQL_ML_STRING || type == ZSQL_ARRAY;
}

}  // namespace

SQLRowSourcePtr SQLNetCreateTableLeaf(const char name[9], int32_t compnr, const IndexHint* hint) {
    if (test_leaf_missing && test_leaf_missing(name))
        throw SQLException("QP513", 513, String("Table ") + String(name) + String(" has no schema"));
    std::vector<int> types;
    for (const char* c = name; *c; c++) types.push_back(ColumnType(*c));
    MemRowSource* leaf = new MemRowSource(types);
    const int32_t last = test_leaf_max_rows >= 0 && compnr >= test_leaf_max_rows ? test_leaf_max_rows - 1 : compnr;
    for (int32_t r = 0; r <= last; r++) {
        std::vector<MemCell> row;
        for (size_t i = 0; i < types.size(); i++) {
            if (name[i] == 'N' && r % 2) row.push_back(MemCell::Null());
            else if (Text(types[i])) row.push_back(MemCell(name[i] == 's' || r % 2 == 0 ? "t" : "tt"));
            else row.push_back(MemCell(r));
        }
        leaf->AddRow(row);
    }
    test_leaf_hint_parts = hint ? hint->keyPartCount : -1;
    test_leaf_hint_direction = hint ? hint->direction : -1;
    return SQLRowSourcePtr(leaf);
}
