// SQLRSBlock: rows that a row source fetched at once and hands out in place
// (FetchBlock): integer columns without NULLs, read where the source keeps
// them. Load puts one of the rows into the source's value stores, where its
// parent reads the current row as after a Fetch.
//
// A caller that sets typed before FetchBlock reads columns of more kinds
// (SQLRSBlockColumn: integers, reals, texts, still without NULLs) straight
// from the source's buffers with Integer, Real and Text; the source's
// stores are then left as they were.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/mem/mem_bytes.h"
#include "sql/value/sqlvaluestore.h"

// How a typed block's column lies in the source's buffers: row j's value at
// base + j * step.
struct SQLRSBlockColumn {
    enum Kind : uint8_t {
        INTEGER,          // 4 bytes, high byte first
        INTEGER_AS_REAL,  // the same, read as a real
        REAL,             // an IEEE double, low byte first
        TEXT              // up to size bytes, ended early by a NUL
    };
    const char* base = nullptr;
    int64_t step = 0;
    int32_t size = 0;
    Kind kind = INTEGER;
};

struct SQLRSBlock {
    bool typed = false;  // set by the caller: typed columns wanted
    const SQLRSBlockColumn* typedColumns = nullptr;  // of a typed block, per column
    int32_t rows = 0;                       // rows in the block
    int32_t columns = 0;                    // the source's columns
    const int32_t* const* values = nullptr;  // per column: the rows' integers, row 0 first
    int64_t first = 0;                      // row 0 of the block is values[c][first]
    SQLValueStore* stores = nullptr;        // the source's stores, one per column
    size_t storeStep = sizeof(SQLValueStore);  // bytes from one column's store to the next
    bool bigEndian = false;                 // the integers' bytes are most significant first
    // With no rows handed out: the source may hand out blocks again after
    // its next row, which Fetch reads (a row that is not in place yet).
    bool later = false;

    // Gives every store the integer type and clears its NULL flag (once per
    // block: nothing else writes the source's stores between its rows).
    void Type() const {
        for (int32_t c = 0; c < columns; c++) Store(stores, storeStep, c).SetInteger(0);
    }
    // Row j (0 to rows - 1) into the source's stores, typed by Type: the
    // integers alone.
    void Load(int32_t j) const {
        // in locals: the stores' words may alias the block's fields
        SQLValueStore* st = stores;
        const size_t step = storeStep;
        const int32_t* const* v = values;
        const int64_t r = first + j;
        const int32_t n = columns;
        if (bigEndian)
            for (int32_t c = 0; c < n; c++) Store(st, step, c).value.i = FromBigEndian(v[c] + r);
        else
            for (int32_t c = 0; c < n; c++) Store(st, step, c).value.i = v[c][r];
    }

    // Row j's integer of column c, as Load puts it into the store.
    int32_t Value(int32_t c, int32_t j) const {
        const int32_t* p = values[c] + first + j;
        return bigEndian ? FromBigEndian(p) : *p;
    }

    // The source's store of column c.
    SQLValueStore& Store(int32_t c) const { return Store(stores, storeStep, c); }
    // The column whose store s is, or -1.
    int32_t ColumnOf(const SQLValueStore* s) const {
        const uintptr_t offset = reinterpret_cast<uintptr_t>(s) - reinterpret_cast<uintptr_t>(stores);
        if (offset < static_cast<uintptr_t>(columns) * storeStep && offset % storeStep == 0)
            return static_cast<int32_t>(offset / storeStep);
        return -1;
    }

    // Row j's value of typed column c by its kind.
    int32_t Integer(int32_t c, int32_t j) const { return IntegerAt(At(c, j)); }
    double Real(int32_t c, int32_t j) const { return RealAt(typedColumns[c].kind, At(c, j)); }
    const char* Text(int32_t c, int32_t j, uint32_t& length) const {
        const char* p = At(c, j);
        length = static_cast<uint32_t>(al_strnlen(p, static_cast<size_t>(typedColumns[c].size)));
        return p;
    }
    // A typed column's value at p: an INTEGER, or a REAL or INTEGER_AS_REAL.
    static int32_t IntegerAt(const char* p) {
        uint32_t v;
        memcpy(&v, p, sizeof v);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
        return static_cast<int32_t>(v);
    }
    static double RealAt(SQLRSBlockColumn::Kind kind, const char* p) {
        if (kind == SQLRSBlockColumn::INTEGER_AS_REAL) return IntegerAt(p);
        uint64_t u;
        memcpy(&u, p, sizeof u);
        if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap64(u);
        double d;
        memcpy(&d, &u, sizeof d);
        return d;
    }

private:
    const char* At(int32_t c, int32_t j) const {
        const SQLRSBlockColumn& k = typedColumns[c];
        return k.base + (first + j) * k.step;
    }
    static SQLValueStore& Store(SQLValueStore* stores, size_t step, int32_t c) {
        return *reinterpret_cast<SQLValueStore*>(reinterpret_cast<char*>(stores) + static_cast<size_t>(c) * step);
    }
    // the bytes copied: a driver writes them one by one
    static int32_t FromBigEndian(const int32_t* p) { return IntegerAt(reinterpret_cast<const char*>(p)); }
};

// Integer lanes that rows are put from into value stores: Put(j) gives each
// store row j of its lane (the stores typed once before, as Type does), the
// lanes' bytes most significant first when swapped. Stores and lanes stay
// as added until Clear.
class SQLRSLanes {
public:
    void Clear() {
        lanes.clear();
        swapped = false;
        shape = 0;
    }
    void Add(SQLValueStore* store, const int32_t* values) {
        lanes.push_back({store, values});
        Shape();
    }
    // A block's columns from its row 0 on, into the source's stores.
    void AddColumns(const SQLRSBlock& block) {
        for (int32_t c = 0; c < block.columns; c++) lanes.push_back({&block.Store(c), block.values[c] + block.first});
        swapped = block.bigEndian;
        Shape();
    }
    void Put(int32_t j) const {
        const Lane* l = lanes.data();
        // the usual few lanes in line
        switch (static_cast<uint32_t>(shape)) {
        case 4: l[3].store->value.i = l[3].values[j]; [[fallthrough]];
        case 3: l[2].store->value.i = l[2].values[j]; [[fallthrough]];
        case 2: l[1].store->value.i = l[1].values[j]; [[fallthrough]];
        case 1: l[0].store->value.i = l[0].values[j]; [[fallthrough]];
        case 0: break;
        default: PutAll(j);
        }
    }

private:
    struct Lane {
        SQLValueStore* store;
        const int32_t* values;
    };
    void Shape() { shape = swapped || lanes.size() > 4 ? -1 : static_cast<int32_t>(lanes.size()); }
    void PutAll(int32_t j) const {
        for (const Lane& l : lanes)
            l.store->value.i = swapped ? SQLRSBlock::IntegerAt(reinterpret_cast<const char*>(l.values + j)) : l.values[j];
    }
    std::vector<Lane> lanes;
    bool swapped = false;
    int32_t shape = 0;  // the lanes, when at most four and not swapped; else -1
};
