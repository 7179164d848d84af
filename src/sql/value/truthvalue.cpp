// Three-valued logic over single truth values and over sets of them, the
// comparison operators' names and tests, and the type identifiers.
#include "sql/value/sqlvaluetype.h"

// Evaluates three-valued logic at two levels: on single truth values, and on sets of them held as
// bit masks, where the set functions apply the single-value ones to the members. The rest maps
// operator and type codes to names and turns a comparison result into a yes or no.
TruthValue TruthAnd(TruthValue a, TruthValue b) {
    if (a == TV_FALSE || b == TV_FALSE) return TV_FALSE;
    if (a == TV_TRUE && b == TV_TRUE) return TV_TRUE;
    return TV_UNKNOWN;
}

TruthValue TruthOr(TruthValue a, TruthValue b) {
    if (a == TV_TRUE || b == TV_TRUE) return TV_TRUE;
    if (a == TV_FALSE && b == TV_FALSE) return TV_FALSE;
    return TV_UNKNOWN;
}

TruthValue TruthNot(TruthValue a) {
    if (a == TV_FALSE) return TV_TRUE;
    if (a == TV_TRUE) return TV_FALSE;
    return TV_UNKNOWN;
}

namespace {

const TruthValue members[] = {TV_FALSE, TV_TRUE, TV_UNKNOWN};

// Collects op's result for every pair of members. {TRUE, UNKNOWN} and {FALSE, TRUE} under TruthAnd
// give FALSE, TRUE and UNKNOWN, so all three bits are set. An empty set on either side yields 0.
template <typename Op>
TruthValue Combine(TruthValue a, TruthValue b, Op op) {
    TruthValue result = 0;
    for (TruthValue x : members)
        if (a & x)
            for (TruthValue y : members)
                if (b & y) result |= op(x, y);
    return result;
}

}  // namespace

TruthValue TruthSetAnd(TruthValue a, TruthValue b) { return Combine(a, b, TruthAnd); }
TruthValue TruthSetOr(TruthValue a, TruthValue b) { return Combine(a, b, TruthOr); }

TruthValue TruthSetNot(TruthValue a) {
    TruthValue result = 0;
    for (TruthValue x : members)
        if (a & x) result |= TruthNot(x);
    return result;
}

const char* CompOperName(int op) {
    // Indexed by operator code, so the order here must follow the codes 0 to 5.
    static const char* const names[] = {"EQUAL",        "NOT_EQUAL",          "LESS_THAN",
                                        "GREATER_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN_OR_EQUAL"};
    return op >= 0 && op <= 5 ? names[op] : nullptr;
}

// Only the sign of r counts: -7 satisfies LESS_THAN just as -1 does.
bool CompOperHolds(int op, int r) {
    switch (op) {
    case EQUAL: return r == 0;
    case NOT_EQUAL: return r != 0;
    case LESS_THAN: return r < 0;
    case GREATER_THAN: return r > 0;
    case LESS_THAN_OR_EQUAL: return r <= 0;
    // Takes GREATER_THAN_OR_EQUAL and also any code not listed above.
    default: return r >= 0;
    }
}

// An unlisted type gives a null pointer, so check the result before using it as a string.
const char* SQLValueTypeIdent(int type) {
    switch (type) {
    case ZSQL_UNDEFINED: return "ZSQL_UNDEFINED";
    case ZSQL_INTEGER: return "ZSQL_INTEGER";
    case ZSQL_STRING: return "ZSQL_STRING";
    case ZSQL_REAL: return "ZSQL_REAL";
    case ZSQL_DATE: return "ZSQL_DATE";
    case ZSQL_TIMESTAMP: return "ZSQL_TIMESTAMP";
    case ZSQL_INTERVAL_DAYS: return "ZSQL_INTERVAL_DAYS";
    case ZSQL_INTERVAL_SECONDS: return "ZSQL_INTERVAL_SECONDS";
    case ZSQL_ARRAY: return "ZSQL_ARRAY";
    case ZSQL_RAW: return "ZSQL_RAW";
    case ZSQL_ML_STRING: return "ZSQL_ML_STRING";
    case ZSQL_BLOB: return "ZSQL_BLOB";
    default: return nullptr;
    }
}
