// The buffered updates' per-table state, shared by the files of the module.
#pragma once

#include <cstdint>

struct RDS;

// Kept in the session-table record's `dub` slot.
struct dbs_dub_state {
    RDS* rds;               // the DUB RDS (session memory), NULL until the first image
    char* buf;              // one DUB: head and row, sized from the RDS's row
    int32_t buf_len;
    int32_t seq;            // next sequence number: 0 not fetched, -1 none left
    int32_t held_inserts;   // the insert statement holds rows not yet sent
};

// A waiting-list entry of a session: a table whose dictionary was missing.
struct dbs_dub_waiting {
    dbs_dub_waiting* next;
    char table[9];
    int16_t compnr;
    char* image;            // packed DUB image (session memory), or NULL when empty
};

// Empties the DUB RDS of a table record (its pages given back).
void dub_empty(dbs_dub_state* state);
// Sizes the DUB buffer from the RDS's row (and the server row): 0 or -1 (501).
int dub_buffer_ready(dbs_dub_state* state, const struct dbs_dd* dd);
