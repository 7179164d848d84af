// The trace forms of a value and of a type, written to the SQL logger.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/time/greg.h"
#include "sql/common/sqllogger.h"
#include "sql/common/sqlutil.h"
#include "sql/value/sqlvaluestore.h"
#include "sql/value/sqltimefields.h"

namespace {

// "????/??/?? ??:??:??", escaped so that no trigraph is read.
const char UNKNOWN_TIME[] = "\?\?\?\?/\?\?/\?\? \?\?:\?\?:\?\?";

// Bytes with each unprintable one as \xHH.
String Escaped(const char* bytes, uint32_t n) {
    String out(static_cast<int32_t>(n));
    char piece[5];
    for (uint32_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (isprint(c)) {
            piece[0] = static_cast<char>(c);
            piece[1] = '\0';
        } else {
            snprintf(piece, sizeof piece, "\\x%02X", c);
        }
        out += String(piece);
    }
    return out;
}

// "%04d/%02d/%02d" of a day number, or "Invalid" outside the calendar.
String DateText(int64_t day) {
    int32_t y, m, d;
    if (day < 1 || day > 3652059 || greg_day_to_date(static_cast<int32_t>(day), &y, &m, &d) != 0)
        return String("Invalid");
    char text[16];
    snprintf(text, sizeof text, "%04d/%02d/%02d", y, m, d);
    return String(text);
}

// The UTC date and time of seconds since 1970 (a count past 2038 prints its
// own date, not a wrapped one).
String TimeText(int64_t seconds) {
    SQLTimeFields f;
    if (!SQLTimestampToFields(seconds, &f)) return String(UNKNOWN_TIME);
    char text[24];
    snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
    return String(text);
}

}  // namespace

void SQLValueStore::Print() const {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    if (IsNull()) {
        log << String("NULL");
        return;
    }
    switch (type) {
    case ZSQL_UNDEFINED: log << String("<Undefined>"); break;
    case ZSQL_INTEGER: log << String("Int:") << value.i; break;
    case ZSQL_REAL: log << String("Real:") << value.d; break;
    case ZSQL_STRING:
        log << String("Str(") << static_cast<int>(value.buffer.length) << String("):'")
            << Escaped(data, value.buffer.length) << String("'");
        break;
    case ZSQL_DATE: log << String("Date:") << value.i << String("<") << DateText(value.i) << String(">"); break;
    case ZSQL_TIMESTAMP:
        log << String("Time:") << static_cast<long long>(value.l) << String("<") << TimeText(value.l)
            << String(">");
        break;
    case ZSQL_INTERVAL_DAYS: log << String("IntDays:") << value.i; break;
    case ZSQL_INTERVAL_SECONDS: log << String("IntSecs:") << static_cast<long long>(value.l); break;
    case ZSQL_ARRAY:
        log << String("Arr:[");
        for (uint32_t i = 0; i < value.buffer.length; i++) {
            if (i > 0) log << String(",");
            log << static_cast<int>(i) << String(":");
            Elements()[i].Print();
        }
        log << String("]");
        break;
    case ZSQL_RAW: log << String("Raw:") << String(BytesToHexText(data, static_cast<int32_t>(value.buffer.length))); break;
    case ZSQL_ML_STRING: {
        char language[6];
        memcpy(language, data, 5);
        language[5] = '\0';
        log << String("MLStr(") << static_cast<int>(value.buffer.length) << String("):[") << String(language)
            << String("]'") << String(data + 6) << String("'");
        break;
    }
    case ZSQL_BLOB: log << String("Blob:") << Escaped(data, value.buffer.length); break;
    default: log << String("?:???"); break;
    }
}

SQLLogger& SQLValueStore::TypeName(SQLLogger& logger, int type) {
    const char* ident = SQLValueTypeIdent(type);
    if (ident) logger << String(ident);
    else logger << String("Unknown type ") << type;
    return logger;
}
