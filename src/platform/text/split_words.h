// Word splitting with separator, trim and quote rules.
//
// A character of the separator set (or the end of the text) ends a word and
// its place receives the NUL. Trim characters are skipped before a word and
// cut from its end; inside a word they are kept. A separator where no word
// began makes an empty word, unless SPLIT_NO_EMPTY is set or the character
// is also a trim character; a separator at the end makes no word after it.
// With SPLIT_QUOTES a ' or " at the text start or right after a separator
// opens a quoted part (while no part of the other kind is open), and the
// same quote followed by a separator or the end closes it; separators
// inside are ordinary characters and the quotes stay in the word.
#pragma once

// Flags of the split functions.
enum {
    SPLIT_NO_EMPTY = 0x1,  // make no empty words
    SPLIT_QUOTES = 0x2,    // honour single and double quotes
};

// Passes of split_words.
enum {
    SPLIT_COUNT = 0,  // count the words and measure the text; nothing written
    SPLIT_FILL = 1,   // store the word pointers and the NULs
};

// One pass over text. SPLIT_COUNT stores the number of words in *count and
// the text length in *length (either may be NULL) and leaves the text alone;
// array may be NULL. SPLIT_FILL also stores the word pointers and a final
// NULL into array (room for the counted words plus one) and ends every word
// with a NUL in text.
void split_words(char** array, char* text, const char* separators, const char* trim,
                 int* count, int flags, int pass, int* length);

// A new block (default pool, tracked, zero-filled) holding the NULL-ended
// array of word pointers followed by a copy of the text; NULL for a NULL
// text or when memory runs out. Free it with split_words_free.
char** split_words_alloc(const char* text, const char* separators, const char* trim, int flags);
// The same with flags SPLIT_NO_EMPTY when no_empty is true, else 0.
char** split_words_alloc(const char* text, const char* separators, const char* trim, bool no_empty);
// The same with blank and tab as separators and trim set, flags 3.
char** split_words_alloc(const char* text);

// Splits into the caller's array of max_words entries: into a copy in
// copy_buf (max_len bytes) when it is not NULL, else the text itself.
// Returns array, filled and NULL-ended, and the number of words in *count
// (may be NULL). Returns NULL for a NULL text, when the words and the final
// NULL do not fit in max_words, or when a copy of the text and its NUL does
// not fit in max_len bytes.
char** split_words_into(char* text, char* copy_buf, char** array, int max_words, int max_len,
                        const char* separators, const char* trim, int flags, int* count);
// The same with blank and tab as trim set and flags 0.
char** split_words_into(char* text, char* copy_buf, char** array, int max_words, int max_len,
                        const char* separators, int* count);
// Splits the text itself; flags SPLIT_NO_EMPTY when no_empty is true.
char** split_words_into(char* text, char** array, int max_words, const char* separators,
                        const char* trim, bool no_empty);
// Splits the text itself with blank and tab as separators and trim set.
char** split_words_into(char** array, char* text, int flags, int max_words, int* count);

// Frees a block made by split_words_alloc; NULL does nothing.
void split_words_free(char** block);
