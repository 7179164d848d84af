// The built-in storage table and the storage-parameter file inf_storage_param
// made from it: every index in the dbspace qiv_idx, every table in qiv_dbs
// with the extents of its row (or 32 and 128 KB for the tables the table
// does not name).
#include <cassert>
#include <cstdint>
#include <cstdio>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_driver_files_int.h"

namespace {

// One row of the storage table.
struct storage_row {
    const char* table;    // "tt", a three-letter module, a three-digit number
    const char* company;  // always "000"
    int32_t initial_kb;   // initial extent
    int32_t next_kb;      // next extent: the initial one halved, at least 128
};

// Each row must keep next_kb at half of initial_kb, but not below 128. For 3024 the half is 1512
// and is used; for 224 it is 112, so 128 is written; for 288 it is 144 and is used. Whoever
// changes an initial extent must change the next one with it, or the assert in extent_clause fails
// where asserts are compiled in.
const storage_row storage_table[] = {
    {"ttqdv060", "000", 96, 128},
    {"ttqdv111", "000", 96, 128},
    {"ttqdv115", "000", 96, 128},
    {"ttqdv130", "000", 3024, 1512},
    {"ttqdv140", "000", 38832, 19416},
    {"ttqdv150", "000", 608, 304},
    {"ttqdv160", "000", 58320, 29160},
    {"ttqdv163", "000", 23760, 11880},
    {"ttqdv200", "000", 2928, 1464},
    {"ttqdv211", "000", 720, 360},
    {"ttqdv212", "000", 352, 176},
    {"ttqdv213", "000", 224, 128},
    {"ttqdv230", "000", 11280, 5640},
    {"ttqdv231", "000", 224, 128},
    {"ttqdv232", "000", 5824, 2912},
    {"ttqdv233", "000", 8256, 4128},
    {"ttqdv234", "000", 4800, 2400},
    {"ttqdv235", "000", 416, 208},
    {"ttqdv237", "000", 704, 352},
    {"ttqdv239", "000", 1344, 672},
    {"ttqdv240", "000", 2368, 1184},
    {"ttqdv243", "000", 3648, 1824},
    {"ttqdv244", "000", 4800, 2400},
    {"ttqdv260", "000", 432, 216},
    {"ttqdv300", "000", 14640, 7320},
    {"ttqdv301", "000", 45456, 22728},
    {"ttqdv302", "000", 21696, 10848},
    {"ttqdv303", "000", 13888, 6944},
    {"ttqdv304", "000", 1104, 552},
    {"ttqdv306", "000", 13008, 6504},
    {"ttqdv308", "000", 2640, 1320},
    {"ttqdv312", "000", 1200, 600},
    {"ttqdv315", "000", 720, 360},
    {"ttqdv316", "000", 3392, 1696},
    {"ttqdv330", "000", 2160, 1080},
    {"ttqdv331", "000", 6848, 3424},
    {"ttqdv332", "000", 12736, 6368},
    {"ttqdv333", "000", 21440, 10720},
    {"ttqdv334", "000", 82880, 41440},
    {"ttqdv335", "000", 17344, 8672},
    {"ttqdv336", "000", 736, 368},
    {"ttqdv343", "000", 352, 176},
    {"ttqdv360", "000", 912, 456},
    {"ttqdv361", "000", 1776, 888},
    {"ttqdv365", "000", 96, 128},
    {"ttqdv400", "000", 2928, 1464},
    {"ttqdv401", "000", 720, 360},
    {"ttqdv402", "000", 1296, 648},
    {"ttqdv420", "000", 624, 312},
    {"ttqdv421", "000", 2064, 1032},
    {"ttqdv422", "000", 14928, 7464},
    {"ttqdv423", "000", 624, 312},
    {"ttqdv450", "000", 10512, 5256},
    {"ttqdv460", "000", 288, 144},
    {"ttqdv461", "000", 432, 216},
    {"ttqdv470", "000", 96, 128},
    {"ttqdv700", "000", 160, 128},
    {"ttqdv701", "000", 96, 128},
    {"ttqdv705", "000", 224, 128},
    {"ttqdv706", "000", 352, 176},
    {"ttqdv710", "000", 416, 208},
    {"ttqdv720", "000", 96, 128},
    {"ttqdv749", "000", 96, 128},
    {"ttqdv995", "000", 16544, 8272},
    {"ttqdv996", "000", 18464, 9232},
    {"ttqdv999", "000", 1680, 840},
    {"ttqch240", "000", 96, 128},
    {"ttqsk355", "000", 96, 128},
    {"ttqsk903", "000", 224, 128},
    {"ttqfd010", "000", 96, 128},
    {"ttqfd020", "000", 224, 128},
    {"ttqfd021", "000", 96, 128},
    {"ttqfd030", "000", 432, 216},
    {"ttqex185", "000", 544, 272},
    {"ttqex186", "000", 6176, 3088},
    {"ttqex330", "000", 288, 144},
    {"ttqpm100", "000", 2016, 1008},
    {"ttqpm120", "000", 8416, 4208},
    {"ttqpm140", "000", 3488, 1744},
    {"ttqpm201", "000", 1248, 624},
    {"ttvmc001", "000", 160, 128},
    {"ttqtx001", "000", 16944, 8472},
    {"ttqtx002", "000", 26064, 13032},
    {"ttqtx010", "000", 82992, 41496},
};

// Adding or removing a row stops the build until this count is changed too, which catches a row
// lost or doubled by accident.
static_assert(sizeof storage_table / sizeof storage_table[0] == 84);

// The line text after "table:company:".
std::string extent_clause(const storage_row& row) {
    // Checks the row's two figures against each other. The first row has 96, whose half 48 is not
    // above 128, so 128 is expected.
    assert(row.next_kb == (row.initial_kb / 2 > 128 ? row.initial_kb / 2 : 128));
    // The fixed text takes 32 characters and two 32-bit numbers at most 11 each, so 54 characters
    // and the terminator fit well within 96.
    char clause[96];
    snprintf(clause, sizeof clause, "T:INITIAL %d NEXT %d DBSPACE qiv_dbs", row.initial_kb, row.next_kb);
    // The return converts the local array to a std::string, so the caller gets its own copy and no
    // pointer into this frame.
    return clause;
}

}  // namespace

// Builds the whole text in memory and stores it with a single call at the end. The order is the
// index line, one line per table row, then the line for the remaining tables. The first row
// contributes the fields "ttqdv060", "000" and "T:INITIAL 96 NEXT 128 DBSPACE qiv_dbs".
int dbadmStorageParamFileWrite(void) {
    printf(">>dbadmStorageParamFileWrite\n");
    std::string text;
    dbadmDriverLineAdd(&text, {"*", "*", "I:DBSPACE qiv_idx"}, DBADM_REST_LAST);
    // The string from extent_clause is a temporary that lives until the end of the call statement,
    // so the c_str() pointer is valid during dbadmDriverLineAdd but not after it.
    for (const storage_row& row : storage_table)
        dbadmDriverLineAdd(&text, {row.table, row.company, extent_clause(row).c_str()}, DBADM_REST_LAST);
    dbadmDriverLineAdd(&text, {"*", "*", "T:INITIAL 32 NEXT 128 DBSPACE qiv_dbs"}, DBADM_REST_LAST);
    char path[DBADM_PATH_SIZE];
    // If the path cannot be made, nothing is stored and the result is -1; otherwise the result is
    // whatever the store returns.
    int result = dbadmDriverFilePath("informix", "inf_storage_param", path) == 0
                     ? dbadmDriverFileStore(path, text, 0)
                     : -1;
    printf("<<dbadmStorageParamFileWrite\n");
    return result;
}
