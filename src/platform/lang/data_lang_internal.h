// Inside the data languages: the process's language table.
#pragma once

#include "platform/lang/data_lang.h"

// The language table of the process (one instance).
struct data_lang_table {
    data_lang_entry* entries;  // active (base at 0), then further; global pool
    int active;                // active count with the base: 0 before loading, -1 none
    int further;               // further count: 0 before loading, -1 none
    int current;               // current index, -1 until chosen
    bool display_on;           // display codes were set
};
extern data_lang_table data_langs;

// Whether the table holds languages (not before loading, not "none").
inline bool data_langs_loaded(void) { return data_langs.active > 0; }

// Called with its message before a broken lib/data_langs stops the process
// (a harness's hook may throw to go on with the next file). Unset: none.
extern void (*data_lang_stop_hook)(const char* message);
// Forgets the table (left to its pool), as before the first read: for a harness that reads
// one file after another in a process.
void data_lang_reset(void);
