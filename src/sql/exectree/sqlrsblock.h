// SQLRSBlock: rows that a row source fetched at once and hands out in place
// (FetchBlock): integer columns without NULLs, read where the source keeps
// them. Load puts one of the rows into the source's value stores, where its
// parent reads the current row as after a Fetch.
#pragma once

#include <cstdint>

#include "sql/value/sqlvaluestore.h"

struct SQLRSBlock {
    int32_t rows = 0;                       // rows in the block
    int32_t columns = 0;                    // the source's columns
    const int32_t* const* values = nullptr;  // per column: the rows' integers, row 0 first
    int64_t first = 0;                      // row 0 of the block is values[c][first]
    SQLValueStore* stores = nullptr;        // the source's stores, one per column

    // Gives every store the integer type (once per block: nothing else
    // writes the source's stores between its rows).
    void Type() const {
        for (int32_t c = 0; c < columns; c++)
            if (stores[c].type != ZSQL_INTEGER) stores[c].SetInteger(0);
    }
    // Row j (0 to rows - 1) into the source's stores, typed by Type.
    void Load(int32_t j) const {
        // in locals: the stores' words may alias the block's fields
        SQLValueStore* st = stores;
        const int32_t* const* v = values;
        const int64_t r = first + j;
        for (int32_t c = 0, n = columns; c < n; c++) st[c].SetIntegerInPlace(v[c][r]);
    }
};
