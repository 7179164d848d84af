// Float conversions of a row: the key and the non-key float and double
// columns of a dictionary's float lists, element by element, in place.
#include "dbs/dd/dbs_dd.h"
#include "dbs/rows/dbs_rows.h"
#include "platform/data/floatrep.h"

namespace {

void convert_list(int from, int to, const dbs_dd* dd, const int16_t* list, char* row) {
    if (!list || from == to || from < 1 || from > 4 || to < 1 || to > 4) return;
    for (; *list >= 0; ++list) {
        const dbs_column* c = dd->sorted_columns[*list];
        int type = 0, size = 0, elements = 0;
        dbs_column_type_info(&type, c, &size, &elements);
        float_converter f = type == DBS_T_DOUBLE ? double_format_table[to - 1][from - 1]
                                                  : float_format_table[to - 1][from - 1];
        int step = type == DBS_T_DOUBLE ? 8 : 4;
        int n = elements > 0 ? elements : 1;
        for (int i = 0; i < n; ++i) f(row + c->offset + i * step, from, to);
    }
}

}  // namespace

void dbs_convert_float_keys(int from, int to, const dbs_dd* dd, char* row) {
    convert_list(from, to, dd, dd->float_key_list, row);
}

void dbs_convert_float_nonkeys(int from, int to, const dbs_dd* dd, char* row) {
    convert_list(from, to, dd, dd->float_nonkey_list, row);
}
