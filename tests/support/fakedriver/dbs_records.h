// A small world of driver records for tests: one session with one table
// (optionally with a multi-language shadow table) and a cursor on it.
#pragma once

#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/session/dbs_session.h"

namespace zt {

struct DbsWorld {
    dbs_session session = {};
    dbs_dd dd = {};
    dbs_dd shadow_dd = {};
    dbs_index shadow_indexes[2] = {};
    dbs_session_table table = {};
    dbs_session_table shadow = {};
    dbs_cursor cursor = {};
    char row[16] = {};

    explicit DbsWorld(bool with_shadow = false) {
        session.session_id = 1;
        session.flags = DBS_SES_OPEN | DBS_SES_LOGGED_ON;
        memcpy(session.name, "tester", 7);
        memcpy(dd.tname, "artikel", 8);
        memcpy(dd.dd_key, "artikel000", 11);
        table.owner = {DBS_OWNER_TABLE, nullptr, &table};
        table.session = &session;
        table.dd = &dd;
        session.tables = &table;
        cursor.table = &table;
        cursor.cursor_id = 2;
        cursor.row = row;
        if (!with_shadow) return;
        memcpy(shadow_dd.tname, "artikel_", 9);
        memcpy(shadow_dd.dd_key, "artikel_000", 12);
        shadow_indexes[0].idx_no = 1;
        shadow_indexes[1].idx_no = 2;
        shadow_indexes[1].status = 4;  // added by the server: not repeated
        shadow_dd.indexes = shadow_indexes;
        shadow_dd.n_indexes = 2;
        dd.shadow = &shadow_dd;
        shadow_dd.shadow = &dd;
        shadow.owner = {DBS_OWNER_TABLE, nullptr, &shadow};
        shadow.session = &session;
        shadow.dd = &shadow_dd;
        table.shadow = &shadow;
    }
};

}  // namespace zt
