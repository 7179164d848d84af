// Key images of a dictionary's indexes: gather and scatter, copy, compare
// in both store modes, the set test, and the row and float comparisons of
// the row actions.
#include <cmath>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"

namespace {

// Bytes of part i of a key: an index lists every continuation record as a
// part of its own, so a record counts only itself when it is not a BASE
// record or when its continuation follows it in the list; a lone BASE
// record stands for the whole client column.
int part_size(dbs_column* const* parts, int i, int n) {
    // Relies on continuation records lying directly behind their BASE record in the column array,
    // hence the test against c + 1. With records of 10 and 6 bytes, the list {c, c+1} gives 10 and
    // then 6, while the list {c} alone gives the total size for its one part.
    const dbs_column* c = parts[i];
    if (!(c->flags & DBS_COL_BASE)) return c->size;
    if ((c->flags & DBS_COL_CONT) && i + 1 < n && parts[i + 1] == c + 1) return c->size;
    return dbs_column_total_size(c);
}

}  // namespace

// Counting stops at n or at the first null part, so an empty list gives 0. The widths are those
// dbs_key_get writes, so a buffer of this many bytes holds the packed key.
int dbs_key_length(dbs_column* const* parts, int n) {
    int len = 0;
    for (int i = 0; i < n && parts[i]; ++i) len += part_size(parts, i, n);
    return len;
}

// Packs the parts back to back, without padding, in list order. A 4-byte part at row offset 20
// followed by a 2-byte part at offset 8 fills key bytes 0-3 and 4-5, and key + 6 is returned, so a
// caller can append there.
char* dbs_key_get(char* key, const char* row, dbs_column* const* parts, int n) {
    for (int i = 0; i < n && parts[i]; ++i) {
        int len = part_size(parts, i, n);
        std::memcpy(key, row + parts[i]->offset, size_t(len));
        key += len;
    }
    return key;
}

char* dbs_index_key_get(const dbs_index* index, char* key, const char* row) {
    return dbs_key_get(key, row, index->parts, index->n_parts);
}

// Reverses dbs_key_get and needs the same part list in the same order, since the packed key
// carries no widths of its own. Row bytes outside the parts stay untouched.
void dbs_key_put(char* row, const char* key, dbs_column* const* parts, int n) {
    for (int i = 0; i < n && parts[i]; ++i) {
        int len = part_size(parts, i, n);
        std::memcpy(row + parts[i]->offset, key, size_t(len));
        key += len;
    }
}

void dbs_index_key_put(const dbs_index* index, char* row, const char* key) {
    dbs_key_put(row, key, index->parts, index->n_parts);
}

// Both sides are rows here, not packed keys, so each part keeps its column offset. The two rows
// must not overlap, because memcpy moves the parts.
void dbs_key_copy(const dbs_index* index, char* to, const char* from) {
    for (int i = 0; i < index->n_parts && index->parts[i]; ++i) {
        const dbs_column* c = index->parts[i];
        std::memcpy(to + c->offset, from + c->offset, size_t(part_size(index->parts, i, index->n_parts)));
    }
}

void dbs_column_copy(const dbs_column* column, char* to, const char* from) {
    std::memcpy(to + column->offset, from + column->offset, size_t(dbs_column_total_size(column)));
}

namespace {

// Compares instead of subtracting, because a difference of two longs can overflow. If either float
// is a NaN both tests fail and the result is 0.
template <typename T>
int order(T x, T y) { return x < y ? -1 : (x > y ? 1 : 0); }

// A text whose first byte is zero sorts before every other text, and two such texts are equal
// whatever bytes follow. This is settled before the collating functions, so it holds in both store
// modes.
int compare_text(const dbs_column* c, const char* a, const char* b, int len) {
    if (len <= 0) return 0;
    if (a[0] == 0 && b[0] == 0) return 0;
    if (a[0] == 0) return -1;
    if (b[0] == 0) return 1;
    if (VMCget_store_mode() == VMC_STORE_UTFT) return ICUStringNNCmp(0, len, len, a, b, 0);
    if (c->type == DBS_T_STRING) return mb_strncmp(len, a, b);
    return VmcNativeNCmp(a, b, len);
}

}  // namespace

// The arguments are packed keys as dbs_key_get builds them, not rows. The first part that differs
// decides, and both pointers advance by the same part width, so the list must be the one the keys
// were packed with.
int _compare_cols(const char* a, const char* b, dbs_column* const* parts, int n) {
    for (int i = 0; i < n && parts[i]; ++i) {
        const dbs_column* c = parts[i];
        int len = part_size(parts, i, n);
        int r = 0;
        switch (c->type) {
        // The cast makes the order unsigned: 0x80 sorts after 0x7f even where plain char is
        // signed.
        case DBS_T_CHAR: r = order(uint8_t(*a), uint8_t(*b)); break;
        case DBS_T_SHORT: r = order(dbs_row_get_short(a), dbs_row_get_short(b)); break;
        case DBS_T_LONG:
        case DBS_T_DATE:
        case DBS_T_TIME: r = order(dbs_row_get_long(a), dbs_row_get_long(b)); break;
        case DBS_T_FLOAT: r = order(dbs_row_get_float(a), dbs_row_get_float(b)); break;
        case DBS_T_DOUBLE: r = order(dbs_row_get_double(a), dbs_row_get_double(b)); break;
        case DBS_T_STRING:
        case DBS_T_TSTRING: r = compare_text(c, a, b, len); break;
        case DBS_T_RAW: r = std::memcmp(a, b, size_t(len)); break;
        default:
            // A key part of a type without an order: the rest of the key
            // cannot be placed, so the comparison stops here.
            dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL | DBS_FLUSH_NOW, 2, DBS_ARG_TEXT, "_compare_cols",
                               DBS_ARG_OCT, int(c->type));
            return 0;
        }
        // Only the sign carries meaning, as memcmp may return values other than -1 and 1.
        if (r) return r;
        a += len;
        b += len;
    }
    return 0;
}

int dbs_index_key_compare(const dbs_index* index, const char* a, const char* b) {
    return _compare_cols(a, b, index->parts, index->n_parts);
}

// Returns 1 only if no part is empty: a short 12 followed by a string of blanks gives 0. An empty
// part list gives 1, and a type without a case below never counts as empty.
int dbs_row_key_is_set(const char* key, dbs_column* const* parts, int n) {
    for (int i = 0; i < n && parts[i]; ++i) {
        const dbs_column* c = parts[i];
        int len = part_size(parts, i, n);
        bool empty = false;
        switch (c->type) {
        case DBS_T_CHAR: empty = key[0] == 0; break;
        case DBS_T_SHORT:
        case DBS_T_LONG:
        case DBS_T_DATE:
        case DBS_T_TIME:
        case DBS_T_RAW: {
            empty = true;
            // RAW has no fixed width, so its whole part length is tested. Looking at single bytes
            // works for either byte order and needs no aligned read.
            int width = c->type == DBS_T_SHORT ? 2 : (c->type == DBS_T_RAW ? len : 4);
            for (int k = 0; k < width; ++k) empty = empty && key[k] == 0;
            break;
        }
        // Tests the value and not the bytes, so a negative zero is empty too.
        case DBS_T_FLOAT: empty = dbs_row_get_float(key) == 0.0f; break;
        case DBS_T_DOUBLE: empty = dbs_row_get_double(key) == 0.0; break;
        case DBS_T_STRING:
        case DBS_T_TSTRING: {
            empty = true;
            for (int k = 0; k < len; ++k) empty = empty && key[k] == ' ';
            break;
        }
        default: break;
        }
        if (empty) return 0;
        key += len;
    }
    return 1;
}

// The size is stored before the first comparison, so the caller gets it even when the function
// returns early. For a compressed column, width and type come from the element fields, not from
// the column itself.
int dbs_float_values_differ(const dbs_column* c, const char* a, const char* b, int* size) {
    int elements = (c->flags & DBS_COL_ARRAY) ? c->dept : 1;
    bool compressed = c->flags & DBS_COL_COMPR;
    int esize = compressed ? c->elem : c->size;
    int type = compressed ? c->el_type : c->type;
    *size = elements * esize;
    for (int e = 0; e < elements; ++e, a += esize, b += esize) {
        // Identical bytes are equal without any arithmetic, which also covers two NaNs with the
        // same bits.
        if (std::memcmp(a, b, size_t(esize)) == 0) continue;
        double x, y, limit;
        if (type == DBS_T_DOUBLE) x = dbs_row_get_double(a), y = dbs_row_get_double(b), limit = 4e15;
        else x = dbs_row_get_float(a), y = dbs_row_get_float(b), limit = 4e7;
        // The quotient grows as the values come closer, so differences at the edge of the
        // precision are ignored. For doubles, 1.0 and its next neighbour give about 9e15, above
        // 4e15, and count as equal; 100 and 101 give 201 and differ. Testing x != y first keeps
        // 0.0 against -0.0, whose bytes differ, from dividing by zero.
        if (x != y && std::fabs((x + y) / (x - y)) < limit) return 1;
    }
    return 0;
}

// Compares two full rows column by column and returns 1 at the first difference. Blob locators,
// translation indicators and the hidden uuid are passed over, so rows that differ only there count
// as the same.
int dbs_rows_differ(int n, const char* a, const char* b, dbs_column* const* columns) {
    // The prefix character is known only at run time, so the name is put together here; it equals
    // what hidden_name makes of "uuid".
    char uuid[6] = {dbs_desc.caps.hidden_prefix, 'u', 'u', 'i', 'd', 0};
    for (int i = 0; i < n; ++i) {
        const dbs_column* c = columns[i];
        if (c->type == DBS_T_BLOB) {
            dbs_log_debug("\nSKIP comparing blob locator column [%s]", c->name);
            continue;
        }
        if ((c->flags & DBS_COL_TRIN) || strcmp(c->name, uuid) == 0) {
            dbs_log_debug("\nSKIP comparing column [%s]", c->name);
            continue;
        }
        int type = (c->flags & DBS_COL_COMPR) ? c->el_type : c->type;
        if (type == DBS_T_FLOAT || type == DBS_T_DOUBLE) {
            int size;
            if (dbs_float_values_differ(c, a + c->offset, b + c->offset, &size)) return 1;
            continue;
        }
        int len = c->size;
        for (const dbs_column* p = c; p->flags & DBS_COL_CONT; ++p) len += p[1].size;
        // Adds the remaining language blocks, each elem + 1 bytes long, and the end byte of the
        // first. With record sizes adding up to elem 30 and a dept of 3, this is 30 + 31 * 2 + 1 =
        // 93, the same 3 * 31 that dbs_column_end counts.
        if (c->flags & DBS_COL_MLF) len += (c->elem + 1) * (c->dept - 1) + 1;
        if (std::memcmp(a + c->offset, b + c->offset, size_t(len)) != 0) return 1;
    }
    return 0;
}

namespace {

// Drops continuation records, so the result has one entry per client column and can be held
// against a caller's column list. The output needs room for n_parts entries.
int base_parts(const dbs_index* x, dbs_column** out) {
    int n = 0;
    for (int i = 0; i < x->n_parts; ++i)
        if (x->parts[i]->flags & DBS_COL_BASE) out[n++] = x->parts[i];
    return n;
}

}  // namespace

// Results: 1 and 2 mean all index columns lead the list, for an index without and with duplicates;
// 3 means the whole list is a leading part of the index; 4 means only the start of the list
// matches; 5 means nothing does. For an index on (a,b,c), {a,b} gives 3 and {a,x} gives 4. The
// list needs a closing null unless it is at least as long as the index.
int dbs_index_match(const dbs_index* index, dbs_column* const* columns, int count) {
    dbs_column* parts[DBS_DD_MAX_KEYPARTS];
    int nb = base_parts(index, parts);
    if (nb == 0) return 5;
    int m = 0;
    while (m < nb && columns[m] && columns[m] == parts[m]) ++m;
    if (m == 0) return 5;
    if (m == nb) return index->dupl ? 2 : 1;
    return m == count ? 3 : 4;
}

// Uses the result codes of dbs_index_match and keeps the lowest one found over the dictionary's
// indexes. The length is the full list length for codes 1 and 2, and the number of matched leading
// columns for 3 and 4.
void dbs_dd_match_index(const dbs_dd* dd, dbs_column* const* columns, int* kind, int* length, dbs_index** index) {
    *kind = 5;
    *length = 0;
    *index = nullptr;
    int n = 0;
    while (columns[n]) ++n;
    for (int i = 0; i < dd->n_indexes; ++i) {
        dbs_index* x = &dd->indexes[i];
        // Index number 1 is the fallback: it is handed out with kind 5 when no index matches, and
        // any real match replaces it.
        if (x->idx_no == 1 && *kind == 5) *index = x;
        dbs_column* parts[DBS_DD_MAX_KEYPARTS];
        int nb = base_parts(x, parts);
        if (nb == 0) continue;
        // Columns match by address or by name, so a list taken from another dictionary's records
        // can match as well.
        int m = 0;
        while (m < nb && m < n && (columns[m] == parts[m] || strcmp(columns[m]->name, parts[m]->name) == 0)) ++m;
        if (m == 0) continue;
        int ck, cl;
        if (m == nb) {
            if (!x->dupl) {
                *kind = 1, *length = n, *index = x;
                continue;
            }
            ck = 2, cl = n;
        } else {
            ck = m == n ? 3 : 4, cl = m;
        }
        // Among partial matches of one kind the longer wins. For columns a,b,c, an index on
        // (a,b,x) gives kind 4 with length 2 and beats one on (a,y) with length 1.
        if (ck < *kind || (ck == *kind && (ck == 3 || ck == 4) && cl > *length)) *kind = ck, *length = cl, *index = x;
    }
}
