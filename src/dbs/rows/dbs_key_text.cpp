// Column and key values as text for messages: format_column_value by
// storage type, format_key_values over a list of columns.
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbs/rows/dbs_rows.h"
#include "platform/data/hex.h"
#include "platform/time/greg.h"

namespace {

// Turns stored column bytes into readable text, cut to the room given and ended by a NUL.
// format_key_values strings several columns together by calling format_column_value at the end of
// what is already written. Dates and times show the raw number first, then the calendar form or
// the reason there is none.
enum { MAX_DATE = 3652059, HEX_MAX = 128 };

void date_value(char* out, int room, int32_t day) {
    int32_t y, m, d;
    int n = snprintf(out, size_t(room), "%d : ", int(day));
    // snprintf returns the length it needed, so n at or above room means the prefix was already
    // cut and out + n would lie outside the buffer.
    if (n < 0 || n >= room) return;
    if (day > MAX_DATE) snprintf(out + n, size_t(room - n), " > MAX_DATE (%d)", MAX_DATE);
    else if (day <= 0) snprintf(out + n, size_t(room - n), "< MIN_DATE (%d)", 1);
    else if (greg_day_to_date(day, &y, &m, &d) != 0) snprintf(out + n, size_t(room - n), "Conversion Error");
    else snprintf(out + n, size_t(room - n), "'%d/%d/%d'", int(d), int(m), int(y));
}

// Follows the pattern of date_value: -1 gives "-1 : < MIN_TIME (0)", and the conversion is tried
// only for values from 0 up.
void time_value(char* out, int room, int32_t t) {
    int32_t y, mo, d, h, mi, s;
    int n = snprintf(out, size_t(room), "%d : ", int(t));
    if (n < 0 || n >= room) return;
    if (t < 0) snprintf(out + n, size_t(room - n), "< MIN_TIME (%d)", 0);
    else if (greg_utc_to_date(t, &y, &mo, &d, &h, &mi, &s) != 0) snprintf(out + n, size_t(room - n), "UTC conversion Error");
    else snprintf(out + n, size_t(room - n), "[%.2d:%.2d:%.2d %d/%d/%d]", int(h), int(mi), int(s), int(d), int(mo), int(y));
}

}  // namespace

void format_column_value(char* out, int room, const dbs_column* column, const char* value) {
    if (room <= 0) return;
    // A column type without a case below leaves this empty text.
    out[0] = 0;
    switch (column->type) {
    case DBS_T_CHAR: snprintf(out, size_t(room), "%d", int(static_cast<signed char>(value[0]))); break;
    case DBS_T_SHORT: snprintf(out, size_t(room), "%d", int(dbs_row_get_short(value))); break;
    case DBS_T_LONG: snprintf(out, size_t(room), "%d", int(dbs_row_get_long(value))); break;
    case DBS_T_FLOAT: snprintf(out, size_t(room), "%f", double(dbs_row_get_float(value))); break;
    case DBS_T_DOUBLE: snprintf(out, size_t(room), "%lf", dbs_row_get_double(value)); break;
    case DBS_T_STRING:
    case DBS_T_TSTRING:
        // A stored string may fill its column without a NUL, so the length is bounded by the
        // column size.
        snprintf(out, size_t(room), "%.*s", int(strnlen(value, size_t(column->size))), value);
        break;
    case DBS_T_DATE: date_value(out, room, dbs_row_get_long(value)); break;
    case DBS_T_TIME: time_value(out, room, dbs_row_get_long(value)); break;
    case DBS_T_RAW: {
        int n = column->size < HEX_MAX ? int(column->size) : int(HEX_MAX);
        // Each byte takes two digits and the NUL one more place: with room 10, n becomes 4, giving
        // 8 digits.
        if (n * 2 + 1 > room) n = (room - 1) / 2;
        *bytes_to_hex(out, n > 0 ? n : 0, value) = 0;
        break;
    }
    default: break;
    }
}

void format_key_values(dbs_column* const* columns, int count, const dbs_dd*, const char* row, char* out, int room,
                       char separator) {
    if (room <= 0) return;
    out[0] = 0;
    int used = 0;
    // Stopping at room - 1 leaves space for a separator and the NUL, so the next column always has
    // at least one byte. With count 0 the columns pointer is not touched and the text stays empty.
    for (int i = 0; i < count && used < room - 1; ++i) {
        if (i > 0) {
            out[used++] = separator;
            out[used] = 0;
        }
        format_column_value(out + used, room - used, columns[i], row + columns[i]->offset);
        // Measured from the buffer, since the column's text may have been cut.
        used += int(strlen(out + used));
    }
}
