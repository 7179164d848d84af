// The dictionary dump of the driver log (DICT).
#include <unistd.h>

#include <string>

#include "dbsbase/dd/dbs_dd_column.h"
#include "dbsbase/log/dbs_log.h"

namespace {

// Writes one table dictionary to the driver log as a single block: heading, counts, column table,
// combined columns and indexes. The public dump checks the DICT category, enters a write unit and
// calls the column helper between the summary and the lists. The helper prints through
// dbs_log_printf, so it relies on its caller's unit to keep the lines together. It only reads the
// dictionary, whose arrays must hold as many entries as their counts say.
void columns(const dbs_dd* dd) {
    bool mlf = dd->n_mlf_columns > 0;
    dbs_log_printf("\nn    Address  Column    Type Size Offset Dept Elem Diga ");
    if (mlf) dbs_log_printf("mlf_trin mlf_shadow ");
    dbs_log_printf("DbSz DbTp DbName         Flags");
    // The rule must grow with the optional heading: 59 + 42 = 101 dashes, or 121 with the 20
    // characters of the two mlf titles.
    dbs_log_printf("\n%s", std::string(59 + (mlf ? 20 : 0) + 42, '-').c_str());
    static const struct {
        uint16_t bit;
        const char* word;
    } words[] = {
        {DBS_COL_ARRAY, " ARRAY"}, {DBS_COL_CONT, " CONT"}, {DBS_COL_SPLIT, " SPLIT"}, {DBS_COL_AUDIT, " AUDIT"},
        {DBS_COL_COMPR, " COMPR"}, {DBS_COL_KEY, " KEY"},   {DBS_COL_MLF, " MLF"},     {DBS_COL_TRIN, " TRIN"},
        {DBS_COL_BIN, " BIN"},     {DBS_COL_CDF, " CDF"},
    };
    // The type goes out in octal but db_type in decimal, so a type of 12 reads as 14 in the Type
    // column.
    for (int i = 0; i < dd->n_columns; ++i) {
        const dbs_column& c = dd->columns[i];
        dbs_log_printf("\n%-4d %p %-9s %4o %4d %6d %4d %4d %4d", i + 1, static_cast<const void*>(&c), c.name,
                       c.type, c.size, c.offset, c.dept, c.elem, c.diga);
        if (mlf)
            dbs_log_printf(" %p   %p", static_cast<const void*>(c.mlf_trin), static_cast<const void*>(c.mlf_shadow));
        dbs_log_printf(" %4d %4d %-14s", c.db_size, c.db_type, c.db_name ? c.db_name : "");
        // BASE is padded with blanks when absent so that the words after it start in the same
        // place; those follow in table order and are not padded.
        dbs_log_printf("%s", (c.flags & DBS_COL_BASE) ? " BASE" : "     ");
        for (const auto& w : words)
            if (c.flags & w.bit) dbs_log_printf("%s", w.word);
    }
}

}  // namespace

void dbs_log_dd(const dbs_dd* dd, const char* label) {
    // Leaving before the unit is entered keeps the enter and leave calls paired.
    if (!dbs_log_on(DBS_LOG_DICT) || !dd) return;
    // Every print below enters a nested unit of its own; without this outer one the lock would be
    // dropped between lines.
    dbs_log_lock(2);
    dbs_log_printf("\n<%d> ----- Dictionary for %s %s compnr %03d -----\n", static_cast<int>(getpid()),
                   label ? label : "", dd->tname, dd->compnr);
    if (dd->phys_name) dbs_log_printf("\nPhysical table name : '%s'", dd->phys_name);
    dbs_log_printf("\nNumber of total columns : %d", dd->n_total_columns);
    dbs_log_printf("\nNumber of real columns : %d", dd->n_columns);
    dbs_log_printf("\nNumber of base columns : %d", dd->n_base_columns);
    dbs_log_printf("\nNumber of combined columns : %d", dd->n_combined);
    dbs_log_printf("\nNumber of multilanguage columns : %d", dd->n_mlf_columns);
    dbs_log_printf("\nNumber of column relations : %d", dd->n_relations);
    dbs_log_printf("\nNumber of column conversions : %d", dd->n_conversions);
    dbs_log_printf("\nNumber of indexes : %d", dd->n_indexes);
    if (dd->idxopt) dbs_log_printf("\nTable idxopt: 0%o ", static_cast<unsigned>(dd->idxopt));
    dbs_log_printf("\nTable row_len: %d", dd->row_len);
    // Shown only when the two lengths differ, so a missing line means they are equal.
    if (dd->row_len_server != dd->row_len) dbs_log_printf("\nTable row_len_server: %d", dd->row_len_server);
    columns(dd);
    dbs_log_printf("\n\nCombined columns: ");
    dbs_log_printf("\nName     Parts");
    for (int i = 0; i < dd->n_combined; ++i) {
        const dbs_combined_column& cc = dd->combined[i];
        dbs_log_printf("\n%-8s ", cc.name);
        for (int p = 0; p < cc.n_parts; ++p) dbs_log_printf("%-8s ", cc.parts[p]->name);
    }
    dbs_log_printf("\n\nIndexes: ");
    dbs_log_printf("\nI   Dupl Opt Status Parts");
    for (int i = 0; i < dd->n_indexes; ++i) {
        const dbs_index& x = dd->indexes[i];
        dbs_log_printf("\n%-3d %4d %3o %6d ", x.idx_no, x.dupl, static_cast<unsigned>(x.opt), x.status);
        for (int p = 0; p < x.n_parts; ++p) dbs_log_printf("%-8s ", x.parts[p]->name);
        // The name is printed only when status bit 4 is set and a name exists.
        if ((x.status & 4) && x.custdef_name) dbs_log_printf("custdef_name: %s", x.custdef_name);
    }
    dbs_log_printf("\n\t%s\n", std::string(32, '-').c_str());
    dbs_log_lock(0);
}
