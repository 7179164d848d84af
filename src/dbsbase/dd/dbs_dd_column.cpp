// Sizes and types of a column record, the two client-type mappings, and the
// lookups of columns, combined columns and indexes of a dictionary.
#include <cstring>

#include "dbsbase/dd/dbs_dd_column.h"
#include "platform/sysinfo/sysinfo.h"

// Works out the size, type and element count of a column and looks up columns, combined columns
// and indexes in a dictionary. The size functions step from record to record while the current one
// carries CONT, so they need a pointer to the first record of a chain whose records lie next to
// each other. The three value getters all take their answer from dbs_column_type_info.
int dbs_column_size(const dbs_column* c) {
    if (c->flags & DBS_COL_COMPR) return c->elem;
    int size = c->size;
    if (c->flags & DBS_COL_ARRAY) {
        // Only the parts of element 1 count: parts of 200 and 100 bytes followed by a record of
        // element 2 give 300.
        for (const dbs_column* p = c; (p->flags & DBS_COL_CONT) && p[1].elem == 1; ++p) size += p[1].size;
        return size;
    }
    for (const dbs_column* p = c; p->flags & DBS_COL_CONT; ++p) size += p[1].size;
    return size;
}

int dbs_column_total_size(const dbs_column* c) {
    int size = dbs_column_size(c);
    return (c->flags & DBS_COL_ARRAY) ? size * c->dept : size;
}

int dbs_column_element(const dbs_column* c, int i, int* offset, int* size) {
    // Elements count from 1 and the offset starts at the first element: with 4-byte elements, i =
    // 3 gives 8. On -1 both outputs stay untouched.
    if (i < 1 || i > c->dept) return -1;
    int s = dbs_column_size(c);
    *offset = (i - 1) * s;
    *size = s;
    return 0;
}

void dbs_column_type_info(int* type, const dbs_column* c, int* size, int* elements) {
    if (c->flags & DBS_COL_COMPR) {
        *type = c->el_type;
        *size = c->elem;
    } else {
        *type = c->type;
        *size = c->size;
        if (c->flags & DBS_COL_SPLIT)
            for (const dbs_column* p = c; p->flags & DBS_COL_CONT; ++p) *size += p[1].size;
    }
    *elements = (c->flags & (DBS_COL_ARRAY | DBS_COL_COMPR)) ? c->dept : 1;
}

int dbs_column_value_type(const dbs_column* c) {
    int t, s, e;
    dbs_column_type_info(&t, c, &s, &e);
    return t;
}
int dbs_column_value_size(const dbs_column* c) {
    int t, s, e;
    dbs_column_type_info(&t, c, &s, &e);
    return s;
}
int dbs_column_elements(const dbs_column* c) {
    int t, s, e;
    dbs_column_type_info(&t, c, &s, &e);
    return e;
}

int dbs_storage_type(int client_type) {
    switch (client_type) {
    case 1: case 11: case 16: return DBS_T_CHAR;
    case 2: return DBS_T_SHORT;
    case 3: case 9: case 10: case 12: return DBS_T_LONG;
    case 4: return DBS_T_FLOAT;
    case 5: return DBS_T_DOUBLE;
    case 6: return DBS_T_STRING;
    case 7: return DBS_T_DATE;
    case 8: return DBS_T_TIME;
    case 14: case 17: return DBS_T_TSTRING;
    case 18: return DBS_T_BLOB;
    default: return DBS_T_RAW;
    }
}

int dbs_client_type(int client_type) {
    static int keep = -1;  // the development tools keep client types: determined once
    if (keep < 0) keep = DT_has_7_6() ? 1 : 0;
    if (keep) return client_type;
    // Type 16 shares CHAR storage with 1 and 11 but is returned unchanged here.
    if (client_type == 11) return 1;
    if (client_type == 9 || client_type == 10 || client_type == 12) return 3;
    return client_type;
}

dbs_column* dbs_dd_find_column(const dbs_dd* dd, const char* name) {
    int lo = 0, hi = dd->n_base_columns - 1;
    const auto* n = reinterpret_cast<const unsigned char*>(name);
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        dbs_column* c = dd->sorted_columns[mid];
        const auto* m = reinterpret_cast<const unsigned char*>(c->name);
        // Bytes compare as unsigned, so sorted_columns must be in that order or the search can
        // miss names with bytes above 127.
        int r = int(n[0]) - int(m[0]);
        // The test on n[0] keeps two empty names from being compared beyond their terminators.
        if (r == 0 && n[0]) r = strcmp(name + 1, c->name + 1);
        if (r == 0) return c;
        if (r < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

dbs_combined_column* dbs_dd_find_combined(const dbs_dd* dd, const char* name) {
    for (int i = 0; i < dd->n_combined; ++i)
        if (strcmp(dd->combined[i].name, name) == 0) return &dd->combined[i];
    return nullptr;
}

dbs_index* dbs_dd_find_index(const dbs_dd* dd, int idx_no) {
    // The stored number is one byte, so an idx_no outside 0 to 255 finds nothing.
    for (int i = 0; i < dd->n_indexes; ++i)
        if (dd->indexes[i].idx_no == idx_no) return &dd->indexes[i];
    return nullptr;
}
