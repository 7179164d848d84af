// The buffered updates' per-table state, shared by the files of the module.
#pragma once

#include <cstdint>

struct RDS;
struct dbs_column;

// Kept in the session-table record's `dub` slot.
struct dbs_dub_state {
    RDS* rds;               // the DUB RDS (session memory), NULL until the first image
    char* buf;              // one DUB: head and row, sized from the RDS's row
    int32_t buf_len;
    char* image;            // the RDS's row when it is laid out otherwise than the
                            // server row (multi-language slots), else NULL
    int32_t image_len;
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
// Fetches the next DUB into the buffer, its row laid out as the server row:
// 0, 1 at the end, else an error (rds_fetch).
int dub_fetch(dbs_dub_state* state, const struct dbs_dd* dd);

// Multi-language columns in the row image: language slot i of a record of
// the column begins at the record's offset + i x (elem + 1), elem being the
// whole value; each record (a part of a split column, or the one record)
// has its own bytes there, and the status byte follows the value's last
// part (a CONT part has none behind it).
int mlf_slot(const dbs_column* record, int language);
// The status byte of language i of the column whose first (BASE) record
// is base.
int mlf_status_at(const dbs_column* base, int language);
// Any language value of a record (with the status byte behind it, where it
// has one) differs between two images, byte for byte.
bool mlf_record_differs(const dbs_column* record, const char* a, const char* b);
