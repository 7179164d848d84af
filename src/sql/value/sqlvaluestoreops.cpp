// Whole-value operations: deep copy, copy with a cast, the common type of two
// operands, comparison in three-valued logic, repeated-value equality and
// concatenation. Type pairs outside their tables are the caller's defect
// and stop the process; the predicates CanCast and CanCompare let the tree
// validation refuse such pairs before they get here.
#include <cstring>

#include "platform/lang/data_lang.h"
#include "platform/vmc/uni_bridge.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqlutil.h"
#include "sql/value/sqlvaluestore.h"
#include "sql/value/sqlvaluecheck.h"

// Copies, casts, compares and joins whole values by switching on their type tags. Copy handles the
// cheap cases inline and sends the rest to CopyValue, while CopyAndCast goes back to Copy when no
// conversion is needed. Arrays are handled by recursion over their elements, so NULL elements meet
// the same rules as single values. Compare answers in three truth values, and IsEqual builds on it
// but treats two NULLs as the same value.
#define VS_FILE "\\db\\lib\\sql\\valuestore\\sqlvaluestore"

void SQLValueStore::CopyValue(const SQLValueStore& source) {
    // On a self-copy the setters would write to the very buffer or element array they are reading
    // from.
    if (&source == this) return;
    switch (source.type) {
    case ZSQL_INTEGER: SetInteger(source.value.i); break;
    case ZSQL_DATE: SetDate(source.value.i); break;
    case ZSQL_INTERVAL_DAYS: SetIntervalDays(source.value.i); break;
    case ZSQL_REAL: SetReal(source.value.d); break;
    case ZSQL_TIMESTAMP: SetTimestamp(source.value.l); break;
    case ZSQL_INTERVAL_SECONDS: SetIntervalSeconds(source.value.l); break;
    case ZSQL_STRING: SetString(source.value.buffer.length, source.data); break;
    case ZSQL_ML_STRING: SetMLString(source.data, source.data + 6, source.value.buffer.length); break;
    case ZSQL_RAW: SetRaw(source.value.buffer.length, source.data); break;
    case ZSQL_BLOB: SetBlob(source.value.buffer.length, source.data); break;
    case ZSQL_ARRAY:
        SetArray(source.value.buffer.length);
        // Elements go through Copy, not CopyValue, because an element may be NULL although the
        // array itself never is.
        for (uint32_t i = 0; i < source.value.buffer.length; i++) Elements()[i].Copy(source.Elements()[i]);
        break;
    // An UNDEFINED store that is not flagged NULL ends here; one flagged NULL was already settled
    // in Copy.
    default: sql_internal_error(VS_FILE, __LINE__, "Unexpected type %d", source.type);
    }
}

bool SQLValueCanCast(int from, int to) {
    if (from == to) return from != ZSQL_UNDEFINED;
    return (from == ZSQL_INTEGER && to == ZSQL_REAL) || (from == ZSQL_STRING && to == ZSQL_ML_STRING);
}

void SQLValueStore::CopyAndCast(const SQLValueStore& source, int target) {
    // Arrays come first and the target applies to each element, so a NULL inside stays NULL while
    // its neighbours are cast.
    if (source.type == ZSQL_ARRAY) {
        SetArray(source.value.buffer.length);
        for (uint32_t i = 0; i < source.value.buffer.length; i++)
            Elements()[i].CopyAndCast(source.Elements()[i], target);
        return;
    }
    if (source.IsNull()) {
        // The destination keeps its former type here; it does not become the target type.
        isNull = 1;
        return;
    }
    if (source.type == target) {
        Copy(source);
        return;
    }
    if (source.type == ZSQL_INTEGER && target == ZSQL_REAL) {
        SetReal(static_cast<double>(source.value.i));
        return;
    }
    // This cast yields an ARRAY, not a single ML_STRING: with a count of 3 the text is stored
    // three times, each under the tag "und  ". A count of zero or below gives an empty array.
    if (source.type == ZSQL_STRING && target == ZSQL_ML_STRING) {
        int count = data_lang_active_count();
        if (count < 0) count = 0;
        SetArray(static_cast<uint32_t>(count));
        for (int i = 0; i < count; i++)
            Elements()[i].SetMLString("und  ", source.data, source.value.buffer.length);
        return;
    }
    // Names only for types that have one: SQLTypeName stops on the others.
    bool named = SQLValueTypeIdent(source.type) && source.type != ZSQL_UNDEFINED && source.type != ZSQL_ARRAY &&
                 SQLValueTypeIdent(target) && target != ZSQL_UNDEFINED && target != ZSQL_ARRAY;
    if (!named) sql_internal_error(VS_FILE, __LINE__, "Unexpected types %d and %d", source.type, target);
    sql_internal_error(VS_FILE, __LINE__, "SQLValueStore::CopyAndCast: Cannot cast type %s to type %s",
                       SQLTypeName(source.type), SQLTypeName(target));
}

int SQLValueStore::CommonType(int a, int b) {
    if (a == b) return a;
    // REAL can stand for both because a double holds every 32-bit integer exactly.
    if ((a == ZSQL_INTEGER && b == ZSQL_REAL) || (a == ZSQL_REAL && b == ZSQL_INTEGER)) return ZSQL_REAL;
    sql_internal_error(VS_FILE, __LINE__, "Unexpected types %d and %d", a, b);
}

bool SQLValueCanCompare(int a, int b) {
    // Types are single bits, so INTEGER (1) and REAL (4) in either order give 5. Any other mixed
    // pair becomes 0, which the switch refuses along with ML_STRING.
    int t = a == b ? a : ((a | b) == (ZSQL_INTEGER | ZSQL_REAL) ? ZSQL_REAL : 0);
    switch (t) {
    case ZSQL_INTEGER: case ZSQL_DATE: case ZSQL_INTERVAL_DAYS: case ZSQL_REAL: case ZSQL_TIMESTAMP:
    case ZSQL_INTERVAL_SECONDS: case ZSQL_STRING: case ZSQL_RAW: case ZSQL_BLOB: case ZSQL_ARRAY:
        return true;
    default: return false;
    }
}

namespace {

template <typename T>
int ThreeWay(T a, T b) {
    return a < b ? -1 : (a == b ? 0 : 1);
}

// Bytes compare unsigned and without padding, so a value that is a prefix of the other sorts
// first: 01 is less than 01 00. The memcmp is skipped when either side is empty.
int BytesCompare(const SQLValueStore& a, const SQLValueStore& b) {
    uint32_t m = a.GetLength(), n = b.GetLength();
    uint32_t common = m < n ? m : n;
    int r = common ? memcmp(a.GetBytes(), b.GetBytes(), common) : 0;
    if (r != 0) return r < 0 ? -1 : 1;
    return ThreeWay(m, n);
}

}  // namespace

TruthValue SQLValueStore::Compare(const SQLValueStore& other, int op) const {
    if (IsNull() || other.IsNull()) return TV_UNKNOWN;
    if (type == ZSQL_ARRAY) {
        // Only a shorter other array is refused; its elements beyond this array's length are not
        // looked at.
        if (other.type != ZSQL_ARRAY || other.value.buffer.length < value.buffer.length)
            sql_internal_error(VS_FILE, __LINE__, "Unexpected type %d", other.type);
        // Starting from TRUE makes an empty array equal. UNKNOWN does not end the loop, since a
        // later FALSE still decides: (NULL, 1) against (5, 2) goes UNKNOWN, then FALSE, and
        // NOT_EQUAL turns that into TRUE.
        TruthValue result = TV_TRUE;
        for (uint32_t i = 0; i < value.buffer.length && result != TV_FALSE; i++)
            result = TruthAnd(result, Elements()[i].Compare(other.Elements()[i], EQUAL));
        return op == NOT_EQUAL ? TruthNot(result) : result;
    }
    int common = CommonType(type, other.type);
    int r;
    switch (common) {
    case ZSQL_INTEGER:
    case ZSQL_DATE:
    case ZSQL_INTERVAL_DAYS: r = ThreeWay(value.i, other.value.i); break;
    case ZSQL_REAL: {
        double a = GetReal(), b = other.GetReal();
        // A NaN on either side fails both tests and leaves r at 1.
        r = a < b ? -1 : (a == b ? 0 : 1);
        break;
    }
    case ZSQL_TIMESTAMP:
    case ZSQL_INTERVAL_SECONDS: r = ThreeWay(value.l, other.value.l); break;
    case ZSQL_STRING:
        // Equality needs no order, so r is just 0 or 1 here; the other operators, NOT_EQUAL
        // included, take the signed result of the padded comparison.
        if (op == EQUAL)
            r = mem_eq_blankpad(data, static_cast<int>(value.buffer.length), other.data,
                                static_cast<int>(other.value.buffer.length)) ? 0 : 1;
        else
            r = VmcMbsPadCmp(data, static_cast<int>(value.buffer.length), other.data,
                             static_cast<int>(other.value.buffer.length));
        break;
    case ZSQL_RAW:
    case ZSQL_BLOB: r = BytesCompare(*this, other); break;
    default: sql_internal_error(VS_FILE, __LINE__, "Unexpected type %d", common);
    }
    if (op < 0 || op > 5) sql_internal_error(VS_FILE, __LINE__, "Unexpected compOper %d", op);
    return CompOperHolds(op, r) ? TV_TRUE : TV_FALSE;
}

bool SQLValueStore::IsEqual(const SQLValueStore& other) const {
    bool a = IsNull(), b = other.IsNull();
    // Two NULLs are equal here and a NULL never equals a value, where Compare would answer
    // UNKNOWN.
    if (a || b) return a && b;
    if (type == ZSQL_ARRAY) {
        if (other.type != ZSQL_ARRAY || other.value.buffer.length < value.buffer.length) return false;
        for (uint32_t i = 0; i < value.buffer.length; i++)
            if (!Elements()[i].IsEqual(other.Elements()[i])) return false;
        return true;
    }
    // Compare stops on ML_STRING, so it is settled here: five language bytes must match exactly,
    // then the texts are compared with blank padding.
    if (type == ZSQL_ML_STRING) {
        if (other.type != ZSQL_ML_STRING) return false;
        return memcmp(data, other.data, 5) == 0 &&
               mem_eq_blankpad(data + 6, static_cast<int>(value.buffer.length), other.data + 6,
                               static_cast<int>(other.value.buffer.length));
    }
    return Compare(other, EQUAL) == TV_TRUE;
}

void SQLValueStore::Concatenate(const SQLValueStore& left, const SQLValueStore& right, SQLValueStore& result) {
    if (left.IsNull() || right.IsNull()) {
        result.isNull = 1;
        return;
    }
    // Both lengths are taken before the result is touched, because writing its length would change
    // an operand that is the same store.
    uint32_t m = left.value.buffer.length, n = right.value.buffer.length;
    // The operands may be the result itself: build in a fresh buffer when
    // either shares it.
    bool shared = &left == &result || &right == &result;
    bool isString = left.type == ZSQL_STRING;
    uint32_t total = m + n;
    uint32_t size = isString ? total + 1 : total;
    // The left operand alone picks the type, and a BLOB on the left gives RAW. That change stays
    // inside one buffer family, so a result that is also the left operand keeps its bytes for the
    // copy below.
    result.SetType(isString ? ZSQL_STRING : ZSQL_RAW);
    result.isNull = 0;
    // For "ab" and "cd" the total is 4: a STRING needs capacity 5 for the NUL, while RAW fits in
    // 4.
    bool reuse = !shared && (isString ? total < result.value.buffer.capacity : total <= result.value.buffer.capacity);
    char* target = reuse ? result.data : new char[size ? size : 1];
    if (m) memcpy(target, left.data, m);
    if (n) memcpy(target + m, right.data, n);
    if (isString) target[total] = '\0';
    if (!reuse) {
        // The old buffer is freed only after both copies, since an operand may still have been
        // reading from it.
        delete[] result.data;
        result.data = target;
        result.value.buffer.capacity = size ? size : 1;
    }
    result.value.buffer.length = total;
}
