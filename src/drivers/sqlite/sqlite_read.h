// A value of SQLite's current row into its place in a row image: numbers
// in the image's byte order, a text blank-padded to its width, other bytes
// (and a NULL text) padded with zeros. The kind is chosen once per column.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "dbs/dd/dbs_row.h"
#include "platform/mem/mem_bytes.h"

struct dbs_column;

enum sq_read_kind : uint8_t { SQ_READ_SHORT, SQ_READ_LONG, SQ_READ_FLOAT, SQ_READ_DOUBLE, SQ_READ_TEXT, SQ_READ_BYTES };

// The kind of a dictionary column's value, or of a driver type code of
// size bytes (a computed value).
sq_read_kind sq_column_read_kind(const dbs_column* column);
sq_read_kind sq_type_read_kind(int type);

// size bytes at p from v, whose SQLite type is value_type.
inline void sq_read_as(sq_read_kind kind, int size, sqlite3_value* v, int value_type, char* p) {
    switch (kind) {
        case SQ_READ_SHORT: return dbs_row_put_short(p, static_cast<int16_t>(sqlite3_value_int(v)));
        case SQ_READ_LONG: return dbs_row_put_long(p, sqlite3_value_int(v));
        case SQ_READ_FLOAT: return dbs_row_put_float(p, static_cast<float>(sqlite3_value_double(v)));
        case SQ_READ_DOUBLE: return dbs_row_put_double(p, sqlite3_value_double(v));
        default: break;
    }
    const void* b = sqlite3_value_blob(v);
    int n = b ? sqlite3_value_bytes(v) : 0;
    if (n > size) n = size;
    const bool blanks = kind == SQ_READ_TEXT && value_type != SQLITE_NULL;
    if (n > 0) al_move_bytes(p, b, static_cast<size_t>(n));
    al_fill_bytes(p + n, blanks ? ' ' : 0, static_cast<size_t>(size - n));
}
