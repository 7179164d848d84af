// The layer's keyed messages and the product's message text files.
//
// Every message of this layer has a key beginning AL_ and a built-in
// default text; the language file "lib/textinf/altext0<letter>" under the
// installation root may replace it. A message text file holds one entry per
// line: a key, white space and a text between double quotes ('#' starts a
// comment line). Inside the text \" does not end it and a multibyte
// character (0x9B and three bytes) is taken whole; the text is then
// escape-decoded.
#pragma once

// The keyed messages, in table order.
enum al_msg_id {
    AL_CANTOPEN,
    AL_UNEXEOL,
    AL_BADSETNO,
    AL_DISCARD,
    AL_IDENTICAL,
    AL_OVERLAP,
    AL_UNEXPEOF,
    AL_EMPTYSTR,
    AL_UNKENT,
    AL_RESNOTFND,
    AL_BADRESTYPE,
    AL_VRCN,
    AL_MAXVRC,
    AL_MAXRES,
    AL_MSG_COUNT
};

// One keyed message; a table ends with the entry whose key is NULL.
struct al_message_entry {
    const char* key;           // "AL_RESNOTFND"
    const char** text;         // the text in use (NULL until text_init)
    const char* default_text;  // the built-in text, before escape decoding
};

// The layer's table: AL_MSG_COUNT entries and the end entry.
extern const al_message_entry al_messages[];

// The text in use of a keyed message (text_init runs first when needed).
const char* al_msg(al_msg_id id);

// Sets every keyed message to its escape-decoded default.
void text_init(void);
// text_init, unless it ran before.
void al_text_init_once(void);
// Puts the default texts back, as before text_init (the replacements are
// left to their pool): for a harness that reads one language file after
// another in a process.
void al_text_reset(void);
// Switches to the language of a letter when it differs from the loaded one.
void al_text_language(int letter);
// Loads the replacements of the language file: AL_TEXT_LANG's first
// character replaces the letter when set. Each replaced message reads
// "[KEY] text". 0, or -1 when the file cannot be opened.
int al_nwtxt_load(int letter);

// The table entry of a key in the layer's table, or NULL.
const al_message_entry* find_message(const char* key);
// Prints each message of a table as "%-15s \"%s\"\n" (key, escaped text).
void print_messages(const al_message_entry* table);

// Called for each entry of a text file; a non-zero answer stops the reading.
typedef int (*text_file_fn)(const char* key, const char* text, void* data);
// Reads "lib/textinf/<name>0<letter>": the first non-zero answer of the
// callback, 0 when every answer was 0, -1 without callback or file.
int read_text_file(text_file_fn callback, void* data, const char* name, int letter);
// Prints "Contents of textfile <name>0<letter>" and each entry of the file
// on the output stream; read_text_file's answer.
int print_text_file(const char* name, int letter);
