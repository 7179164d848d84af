// Data languages: the languages in which an installation keeps data, read
// from lib/data_langs under the installation root ("code:status" lines).
// One table per process, installed once: the active languages (the base
// language always at index 0), then the further languages. Index 63 stands
// for the undefined language "und  ".
#pragma once

// One data language, 13 bytes in this order.
struct data_lang_entry {
    char display[6];  // display code: up to 5 characters and NUL, empty until set
    char code[6];     // language code: 5 characters padded with blanks, NUL
    char status;      // 'b' base, 'a' active, '+' or '-' further
};
static_assert(sizeof(data_lang_entry) == 13, "a data language takes 13 bytes");

enum {
    DATA_LANG_CODE_LEN = 5,    // characters of a language code
    DATA_LANG_CODE_SIZE = 6,   // bytes of a code buffer, NUL included
    DATA_LANG_UNDEFINED = 63,  // index of the undefined language
    DATA_LANG_KIND_MAX = 64,   // languages of each kind (active, further) that are read
};

// Installs the table from a text in the lib/data_langs format; NULL or empty
// text means no data languages. Nothing happens when a table is installed
// already. A bad file is a configuration error: it is logged and the process
// stops (abort).
void set_data_langs(const char* text);
// Installs lib/data_langs (a missing file means none) unless a table is
// installed, and makes index 0 current.
void read_data_langs(void);

// Enumerates every language, active then further: 1 with the entry at *index
// (code into a DATA_LANG_CODE_SIZE buffer, status letter; either may be NULL)
// and *index advanced; 0 at the end or for a negative index; -1 when no data
// languages are loaded.
int data_lang_next(char* code, int* index, char* status);

// Counts: active (base included) and all languages; 0 before loading, -1
// when there are no data languages.
int data_lang_active_count(void);
int data_lang_total_count(void);
// The current index: -1 when no data languages are loaded or none is chosen.
int data_lang_current(void);
const char* data_lang_current_code(void);
const char* data_lang_base_code(void);
// Makes an active language current: 0, or -1 for an index outside them.
int data_lang_set_current(int index);

// The code of an index: "und  " for 63, "<erroneous language index>" for an
// index outside the table.
const char* data_lang_name(int index);
// The display code once display codes were set and the entry has one, else
// data_lang_name.
const char* data_lang_display_name(int index);
// Stores up to 5 characters of text, padded with blanks, as the entry's
// display code and switches display codes on: 0, or -1 for a bad index.
int data_lang_set_display(int index, const char* text);

// 63 for "und" (ignoring case), else the index of the active language with
// that code (ignoring case; a shorter code counts as padded with blanks),
// else -1.
int data_lang_index(const char* code);
// Makes the active language with that code current: 0, or 1 when none has it.
int data_lang_select(const char* code);

// The code in table form: letters before '_' lower case, after it upper
// case, padded with blanks to 5 characters, into out (DATA_LANG_CODE_SIZE
// bytes). false for a code longer than 5 characters (out then empty).
bool data_lang_normalise(const char* code, char* out);
