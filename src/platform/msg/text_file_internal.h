// The line reader shared by the message text files and the language file.
#pragma once

struct al_stream;

enum {
    TEXT_LINE_MAX = 254,   // characters of a line of a message text file
    NWTXT_LINE_MAX = 510,  // characters of a line of the language file
};

// What a line holds.
enum text_line_kind {
    TEXT_LINE_SKIP,      // empty or a comment
    TEXT_LINE_ENTRY,     // a key and a text
    TEXT_LINE_EOF,       // ends after the key, or the text lacks its closing quote
    TEXT_LINE_BAD_CHAR,  // the text does not begin with a double quote
};

// Splits a line in place into its key and its text between the quotes (not
// yet escape-decoded).
text_line_kind text_parse_line(char* line, char** key, char** text);

// Called with each entry's key and undecoded text; non-zero stops.
typedef int (*text_entry_fn)(const char* key, const char* raw, void* data);

// Reads every entry of s and closes it. Bad lines are logged with the line
// number and path (bad_char_format for a wrong character) and skipped.
// Answers the first non-zero answer of fn, else 0.
int text_read_entries(al_stream* s, const char* path, int max_line, const char* bad_char_format,
                      text_entry_fn fn, void* data);

// Opens a file under the installation root named by a printf format; its
// path, for messages, into path (size bytes). The stream, or NULL.
al_stream* text_open(char* path, int size, const char* format, const char* name, int letter);
