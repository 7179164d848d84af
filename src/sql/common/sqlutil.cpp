// Texts of the layer's enumerations and cast targets, number and byte texts,
// and readers of the driver's stored numbers.
#include "sql/common/sqlutil.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbsbase/res/dbs_resources.h"
#include "platform/data/floatrep.h"
#include "platform/data/hex.h"
#include "platform/text/rounding.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/value/sqlvaluetype.h"

// Turns type codes, numbers and bytes into text for messages, traces and SQL, and reads numbers
// back from their stored byte form. Several functions return a static buffer of their own, so a
// result holds only until the next call of that function and must be copied to be kept. Codes
// outside the known range either stop the process through sql_internal_error or give "<?>",
// depending on the function.
#define SQLUTIL_FILE "\\db\\lib\\sql\\common\\sqlutil"

const char* SQLTypeName(int type) {
    switch (type) {
    case ZSQL_INTEGER: return "INTEGER";
    case ZSQL_STRING: return "STRING";
    case ZSQL_REAL: return "REAL";
    case ZSQL_DATE: return "DATE";
    case ZSQL_TIMESTAMP: return "TIMESTAMP";
    case ZSQL_INTERVAL_DAYS: return "INTERVAL DAYS";
    case ZSQL_INTERVAL_SECONDS: return "INTERVAL SECONDS";
    case ZSQL_RAW: return "RAW";
    case ZSQL_ML_STRING: return "ML STRING";
    case ZSQL_BLOB: return "BLOB";
    // sql_internal_error does not return, so no return statement has to follow the switch.
    default: sql_internal_error(SQLUTIL_FILE, __LINE__, "Unexpected type %d", type);
    }
}

const char* SQLJoinTypeName(int joinType) {
    static const char* const names[] = {"INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN", "FULL OUTER JOIN"};
    if (joinType < 0 || joinType > 3) sql_internal_error(SQLUTIL_FILE, __LINE__, "Unexpected JoinType %d", joinType);
    return names[joinType];
}

const char* SQLTrimSpecName(int spec) {
    static const char* const names[] = {"LEADING", "TRAILING", "BOTH"};
    if (spec < 0 || spec > 2) sql_internal_error(SQLUTIL_FILE, __LINE__, "Unknown trim spec %d", spec);
    return names[spec];
}

const char* SQLExtractFieldName(int field) {
    static const char* const names[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
    // An unknown field gives a placeholder here, while the join and trim names above stop the
    // process.
    return field >= 0 && field <= 5 ? names[field] : "<?>";
}

const char* TruthValueName(int value) {
    switch (value) {
    case TV_FALSE: return "FALSE";
    case TV_TRUE: return "TRUE";
    case TV_UNKNOWN: return "UNKNOWN";
    default: return "<?>";
    }
}

namespace {

const char* CastText(const SQLCastTarget& target, bool native) {
    // Shared by the plain and the native text: a second STRING target overwrites the first one's
    // result. Other types return constant strings.
    static char buffer[40];
    if (target.type == ZSQL_STRING) {
        snprintf(buffer, sizeof buffer, target.fixed ? "CHAR(%d)" : "VARCHAR(%d)", target.length);
        return buffer;
    }
    if (native && target.type == ZSQL_RAW) return "BIT VARYING(1024)";
    return SQLTypeName(target.type);
}

}  // namespace

const char* SQLCastTargetText(const SQLCastTarget& target) { return CastText(target, false); }
const char* SQLCastTargetNativeText(const SQLCastTarget& target) { return CastText(target, true); }

void SQLCastTargetPrint(const SQLCastTarget& target) {
    SQLLogger* logger = SQLLogger::Instance();
    if (logger->flags != 0) *logger << String(SQLCastTargetText(target));
}

const char* Int64ToText(int64_t value) {
    // The longest result, the smallest int64_t, needs 19 digits, a sign and the NUL: 21 bytes.
    static char buffer[24];
    char* p = buffer + sizeof buffer - 1;
    *p = '\0';
    // Negated as unsigned, because the smallest int64_t has no positive counterpart and negating
    // it as signed would overflow.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits are written from the right, and the loop runs at least once so that 0 gives "0". For
    // -45 it stores '5', then '4', then the sign goes in front.
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return p;
}

const char* IntToHexText(uint32_t value) {
    static char buffer[9];
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 4; i++) {
        // The lowest byte comes first, with its high digit leading: 0x12345678 becomes "78563412".
        unsigned byte = (value >> (8 * i)) & 0xFF;
        buffer[2 * i] = digits[byte >> 4];
        buffer[2 * i + 1] = digits[byte & 0xF];
    }
    buffer[8] = '\0';
    return buffer;
}

const char* BytesToHexText(const void* bytes, int32_t n) {
    static char buffer[10001];
    // 5000 bytes make 10000 digits, which with the NUL fill the buffer exactly. Longer input is
    // cut without notice, and a negative n gives an empty text.
    if (n > 5000) n = 5000;
    if (n < 0) n = 0;
    *bytes_to_hex(buffer, n, bytes) = '\0';
    return buffer;
}

int HexTextToBytes(const char* text, int32_t n, unsigned char* out) {
    // n counts characters. All are checked before the conversion, so a bad digit returns 0 with
    // out untouched. The cast is needed because isxdigit is undefined for negative char values.
    for (int32_t i = 0; i < n; i++)
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return 0;
    return hex_to_bytes(text, out, n);
}

int32_t ReadNetInt(int sizeCode, const void* bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    switch (sizeCode) {
    // The highest byte comes first. Codes are not byte counts: code 3 reads four bytes. Code 1 is
    // unsigned, 0 to 255, while code 2 is signed, so FF FE gives -2.
    case 1: return b[0];
    case 2: return static_cast<int16_t>(b[0] << 8 | b[1]);
    // The top byte is widened to unsigned first, since shifting 0x80 or more by 24 as an int would
    // overflow.
    case 3: return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    default: sql_internal_error(SQLUTIL_FILE, __LINE__, "Unexpected size code %d", sizeCode);
    }
}

double ReadNetReal(const void* bytes, int typeCode) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    if (typeCode == 4) {
        // Here the lowest byte comes first, the reverse of ReadNetInt: 00 00 80 3F gives
        // 0x3F800000, which is 1.0.
        uint32_t bits = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        float f;
        memcpy(&f, &bits, sizeof f);
        double d = f;
        // Widening keeps the float's binary error, so 0.1 arrives as about 0.100000001490116; the
        // digits are rounded only when the resource asks for it.
        return dbs_res.round_floats_if_cast_to_double != 0 ? round_float_digits(d) : d;
    }
    if (typeCode == 5) return load_double_le(bytes);
    sql_internal_error(SQLUTIL_FILE, __LINE__, "Unexpected type code %d", typeCode);
}
