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
