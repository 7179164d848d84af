// The value types of the SQL layer (one bit each, so sets of types can be
// or-ed), the three-valued truth values with their AND, OR and NOT over
// single values and over sets, and the comparison operator codes.
#pragma once

#include <cstdint>

enum : int {
    ZSQL_UNDEFINED = 0,
    ZSQL_INTEGER = 1,
    ZSQL_STRING = 2,
    ZSQL_REAL = 4,
    ZSQL_DATE = 8,
    ZSQL_TIMESTAMP = 16,
    ZSQL_INTERVAL_DAYS = 32,
    ZSQL_INTERVAL_SECONDS = 64,
    ZSQL_ARRAY = 128,
    ZSQL_RAW = 256,
    ZSQL_ML_STRING = 512,
    ZSQL_BLOB = 1024,
};
// The two buffer families: a change of type inside one keeps the buffer.
enum : int { ZSQL_STRING_FAMILY = 0x202, ZSQL_BYTES_FAMILY = 0x500 };

// A truth value, or a set of them (the or of its members; 0 is empty).
typedef int TruthValue;
enum : int { TV_FALSE = 1, TV_TRUE = 2, TV_UNKNOWN = 4, TV_ALL = 7 };

TruthValue TruthAnd(TruthValue a, TruthValue b);
TruthValue TruthOr(TruthValue a, TruthValue b);
TruthValue TruthNot(TruthValue a);
TruthValue TruthSetAnd(TruthValue a, TruthValue b);
TruthValue TruthSetOr(TruthValue a, TruthValue b);
TruthValue TruthSetNot(TruthValue a);
inline bool TruthSetIsEmpty(TruthValue set) { return set == 0; }

// Comparison operators.
enum CompOper : int {
    EQUAL = 0,
    NOT_EQUAL = 1,
    LESS_THAN = 2,
    GREATER_THAN = 3,
    LESS_THAN_OR_EQUAL = 4,
    GREATER_THAN_OR_EQUAL = 5,
};
// "EQUAL" ...; NULL for a code outside the table.
const char* CompOperName(int op);
// True when the three-way result r satisfies op (0..5).
bool CompOperHolds(int op, int r);

// The identifier of a type as traces show it ("ZSQL_STRING"); NULL for a
// value that is no type.
const char* SQLValueTypeIdent(int type);
