// Values in the driver log: row-image values by storage type, values in host
// form, one column record, and a whole client column.
#include <cstdint>
#include <cstring>

#include "dbsbase/dd/dbs_dd_column.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/data/floatrep.h"
#include "platform/data/hex.h"
#include "platform/lang/data_lang.h"
#include "platform/time/greg.h"

namespace {

// Formats column values as text for the driver log. Two entry points switch on the storage type:
// one decodes row-image bytes, the other reads native host variables, and both share the helpers
// for text, dates, times and raw data. The column functions sit on top: they find each value in a
// row from its offset, handle arrays, split and multilanguage columns, and pass the bytes to
// dbs_log_value. They hold a write unit so that a column's pieces stay together. The limits here
// bound the stack buffers as well as the output.
enum { TEXT_MAX = 1024, RAW_MAX = 512, RAW_TEXT_MAX = 1023 };

// The cast to int16_t restores the sign: bytes FF FE make 0xFFFE, which is returned as -2.
int32_t be16(const char* v) {
    const auto* b = reinterpret_cast<const unsigned char*>(v);
    return static_cast<int16_t>((b[0] << 8) | b[1]);
}
// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted by
// 24 would overflow a signed int.
int32_t be32(const char* v) {
    const auto* b = reinterpret_cast<const unsigned char*>(v);
    return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

// A text in single quotes: NUL as "\0", at most 1024 characters; type 9 keeps
// multibyte characters whole and shows an incomplete one in hexadecimal.
void quoted(const char* v, int size, bool multibyte) {
    const auto* b = reinterpret_cast<const unsigned char*>(v);
    int n = size < TEXT_MAX ? size : TEXT_MAX;
    // A byte takes at most two places, as NUL does, so 1024 bytes and two quotes need 2050 of the
    // 2112 available.
    char out[TEXT_MAX * 2 + 64];
    int o = 0;
    out[o++] = '\'';
    for (int i = 0; i < n; ++i) {
        if (multibyte && b[i] == 0x9B) {
            // Completeness is judged against the full size, not the 1024 limit, so a complete
            // character that the limit cuts is not reported as a broken one.
            bool whole = i + 3 < size && b[i + 1] && b[i + 2] && b[i + 3];
            if (whole && i + 3 < n) {
                memcpy(out + o, v + i, 4);
                o += 4;
                i += 3;
                continue;
            }
            if (!whole) {
                // Bytes beyond the end stay zero: a value ending in 9B 41 shows [0x9b410000].
                unsigned char c[4] = {b[i], 0, 0, 0};
                for (int k = 1; k < 4 && i + k < size; ++k) c[k] = b[i + k];
                // The text gathered so far must go out first, or the hexadecimal form would appear
                // ahead of it.
                dbs_log_printf("%.*s", o, out);
                o = 0;
                dbs_log_printf("[0x%.2x%.2x%.2x%.2x]", c[0], c[1], c[2], c[3]);
                // The loop's own increment adds the last step. With size 6 and the lead byte at 4,
                // i moves to 5 and the loop then ends at 6.
                i += i + 3 < size ? 3 : size - 1 - i;  // the bytes shown are not shown again
                continue;
            }
        }
        if (b[i] == 0) {
            out[o++] = '\\';
            out[o++] = '0';
        } else {
            out[o++] = static_cast<char>(b[i]);
        }
    }
    out[o++] = '\'';
    dbs_log_printf("%.*s", o, out);
    // Printed after the closing quote, this tells a shortened value from one that really ends
    // there.
    if (size > TEXT_MAX) dbs_log_printf(" > %d", TEXT_MAX);
}

void date_text(int32_t day) {
    int32_t y, m, d;
    // The range tests precede the conversion so that the log tells a day that is too high or too
    // low from one that merely fails to convert.
    if (day >= 3652060)
        dbs_log_printf("> MAX_DATE (%d)", 3652059);
    else if (day <= 0)
        dbs_log_printf("< MIN_DATE (%d)", 1);
    else if (greg_day_to_date(day, &y, &m, &d) != 0)
        dbs_log_printf("Conversion Error");
    else
        dbs_log_printf("%d/%d/%d", d, m, y);
}

void time_text(int32_t t) {
    int32_t y, mo, d, h, mi, s;
    // The value is signed, so a stored time of 0x80000000 or more arrives negative and is reported
    // as below the minimum.
    if (t < 0)
        dbs_log_printf("< MIN_TIME (%d)", 0);
    else if (greg_utc_to_date(t, &y, &mo, &d, &h, &mi, &s) != 0)
        dbs_log_printf("UTC conversion Error");
    else
        dbs_log_printf("[%.2d:%.2d:%.2d %d/%d/%d]", h, mi, s, d, mo, y);
}

void raw(const char* v, int size) {
    // In this mode the bytes are taken as text that ends at the first NUL or at size, cut to 1023
    // characters; otherwise they are shown in hexadecimal.
    if (dbs_desc.caps.raw_hex == 2) {
        int n = static_cast<int>(strnlen(v, static_cast<size_t>(size)));
        dbs_log_printf("%.*s", n < RAW_TEXT_MAX ? n : RAW_TEXT_MAX, v);
        return;
    }
    int n = size < RAW_MAX ? size : RAW_MAX;
    // Two digits for each of 512 bytes and the terminator make 1025. Longer values are cut with no
    // mark in the output.
    char hex[RAW_MAX * 2 + 1];
    *bytes_to_hex(hex, n, v) = 0;
    dbs_log_printf("0x%s", hex);
}

// Unlike raw, this ignores the raw_hex setting and adds no "0x"; a negative size counts as empty.
void hex_bytes(const char* v, int size) {
    int n = size < RAW_MAX ? size : RAW_MAX;
    char hex[RAW_MAX * 2 + 1];
    *bytes_to_hex(hex, n > 0 ? n : 0, v) = 0;
    dbs_log_printf("%s", hex);
}

}  // namespace

// In a row image the integers, dates and times are big-endian but float and double are
// little-endian. Size matters only to the text and raw types; the others read their fixed width,
// so v must hold that many bytes. Types not listed print nothing.
void dbs_log_value(int type, const char* v, int size) {
    switch (type) {
        case DBS_T_CHAR: dbs_log_printf("<%d>", static_cast<unsigned char>(v[0])); break;
        case DBS_T_SHORT: dbs_log_printf("<%d>", be16(v)); break;
        case DBS_T_LONG: dbs_log_printf("<%d>", be32(v)); break;
        case DBS_T_FLOAT: dbs_log_printf("<%.8g>", load_float_le(v)); break;
        // Seventeen significant digits are enough to recover the exact double from the log.
        case DBS_T_DOUBLE: dbs_log_printf("<%.17g>", load_double_le(v)); break;
        case DBS_T_STRING:
        case DBS_T_BLOB: quoted(v, size, false); break;
        case DBS_T_TSTRING: quoted(v, size, true); break;
        case DBS_T_DATE:
            dbs_log_printf("<%d> : ", be32(v));
            date_text(be32(v));
            break;
        case DBS_T_RAW: raw(v, size); break;
        case DBS_T_TIME:
            dbs_log_printf("<%d> : ", be32(v));
            time_text(be32(v));
            break;
        default: break;
    }
}

// Values are read in native byte order through typed pointers, so value must be non-null and
// aligned for its type. Length is used only by the text and raw types.
void dbs_log_host_value(int type, const void* value, int length) {
    const char* v = static_cast<const char*>(value);
    switch (type) {
        case DBS_T_CHAR: dbs_log_printf("<%d>", *reinterpret_cast<const unsigned char*>(v)); break;
        case DBS_T_SHORT: dbs_log_printf("<%d>", *static_cast<const int16_t*>(value)); break;
        case DBS_T_LONG: dbs_log_printf("<%d>", *static_cast<const int32_t*>(value)); break;
        case DBS_T_FLOAT: dbs_log_printf("<%8.6f>", static_cast<double>(*static_cast<const float*>(value))); break;
        case DBS_T_DOUBLE: dbs_log_printf("<%17.8f>", *static_cast<const double*>(value)); break;
        case DBS_T_STRING:
        case DBS_T_BLOB: quoted(v, length, false); break;
        case DBS_T_TSTRING: quoted(v, length, true); break;
        case DBS_T_DATE: {
            int32_t y, m, d;
            // A valid date appears in quotes without its day number; one that fails goes to
            // date_text, which chooses the range or conversion message.
            if (greg_day_to_date(*static_cast<const int32_t*>(value), &y, &m, &d) == 0)
                dbs_log_printf("'%d/%d/%d'", d, m, y);
            else
                date_text(*static_cast<const int32_t*>(value));
            break;
        }
        case DBS_T_RAW: raw(v, length); break;
        case DBS_T_TIME: {
            int32_t t = *static_cast<const int32_t*>(value);
            dbs_log_printf("<%d> : ", t);
            time_text(t);
            break;
        }
        default: break;
    }
}

void dbs_log_column_record(const dbs_column* c, const char* value) {
    dbs_log_lock(2);
    // Only one type name fits in each print call, because dbs_type_name reuses its buffer.
    dbs_log_printf("\nCol  %-10s : %-7s : ", c->db_name ? c->db_name : c->name, dbs_type_name(c->type));
    bool non_base_split = (c->flags & DBS_COL_SPLIT) && !(c->flags & DBS_COL_BASE);
    if (c->flags & DBS_COL_COMPR) {
        dbs_log_printf("compressed array column [no %d type %s size %d]:", c->dept, dbs_type_name(c->el_type),
                       c->elem);
        if (non_base_split) {
            // Such a column is handled as a single element at value, so the loop over dept must
            // not run for it.
            dbs_log_printf("(Split: non-base) ");
            dbs_log_value(c->el_type, value, c->elem);
        } else {
            // Elements lie side by side: with dept 3 and elem 4 they are read at offsets 0, 4 and
            // 8. An elem of zero or less prints no elements.
            for (int i = 0; i < c->dept && c->elem > 0; ++i) {
                dbs_log_printf("\n   [%d] : ", i);
                dbs_log_value(c->el_type, value + i * c->elem, c->elem);
            }
        }
    } else if (non_base_split) {
        dbs_log_printf("(Split: non-base) ");
        hex_bytes(value, c->size);
    } else {
        dbs_log_value(c->type, value, c->size);
    }
    if (c->flags & DBS_COL_MLF) dbs_log_printf("(MLF) ");
    dbs_log_lock(0);
}

void dbs_log_column(const dbs_column* c, const char* row) {
    dbs_log_lock(2);
    if (!(c->flags & DBS_COL_MLF)) {
        // Continuation columns follow their head in the dictionary's array, so c must point into
        // that array and the last of the run must lack the CONT flag.
        for (const dbs_column* p = c;; ++p) {
            dbs_log_column_record(p, row + p->offset);
            if (!(p->flags & DBS_COL_CONT)) break;
        }
        dbs_log_lock(0);
        return;
    }
    for (int slot = 0; slot < c->dept; ++slot) {
        const dbs_column* last = c;
        while (last->flags & DBS_COL_CONT) ++last;
        // Each slot takes elem + 1 bytes, and the extra byte in the last column of the run is the
        // status for all of it. With offset 100, elem 30 and slot 2 it lies at 100 + 62 + 30 =
        // 192.
        const char* status_at = row + last->offset + slot * (last->elem + 1) + last->elem;
        unsigned char status = static_cast<unsigned char>(*status_at);
        const char* at = row + c->offset + slot * (c->elem + 1);
        dbs_log_printf("\nMLF Col  %10s : %-7s : ", c->db_name ? c->db_name : c->name, dbs_type_name(c->type));
        dbs_log_printf("%s :", data_lang_name(slot));
        // The low six bits choose the language name and the top bit prints as 1 or 0: status 0x82
        // gives the name for 2, then 1.
        dbs_log_printf("[%s][%d] %p ", data_lang_name(status & 0x3f), (status & 0x80) ? 1 : 0,
                       static_cast<const void*>(at));
        dbs_log_value(c->type, at, c->elem);
        // The flag is tested before the step, so the column after the last CONT one is still
        // printed.
        for (const dbs_column* p = c; p->flags & DBS_COL_CONT;) {
            ++p;
            const char* pat = row + p->offset + slot * (p->elem + 1);
            dbs_log_printf("\n         %10s           : ", p->db_name ? p->db_name : p->name);
            dbs_log_printf("%s           %p ", data_lang_name(slot), static_cast<const void*>(pat));
            dbs_log_value(p->type, pat, p->elem);
        }
        // The whole byte is repeated because bit 0x40 is not shown by the fields above.
        dbs_log_printf("[%#x]", status);
    }
    dbs_log_lock(0);
}
