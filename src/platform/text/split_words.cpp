// split_words and its allocating and caller-array forms.
#include "platform/text/split_words.h"

#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"

namespace {

// The short forms pass this as both separator and trim set, so a run of blanks is skipped as a
// whole and makes no empty words.
const char blank_tab[] = " \t";

// The zero test is needed because strchr also finds a set's terminator; without it the end of the
// text would count as a member. A null set has no members.
bool in_set(const char* set, char c) { return c != 0 && set && strchr(set, c) != nullptr; }

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

// Both passes run the same scan and differ only in the writes, so the counted words match the
// stored pointers as long as sets and flags are the same. With separator "," and trim " ", the
// text "a, b ,,c" gives "a", "b", "" and "c".
void split_words(char** array, char* text, const char* separators, const char* trim,
                 int* count, int flags, int pass, int* length) {
    assert(text);
    assert(pass == SPLIT_COUNT || array);
    const bool fill = pass == SPLIT_FILL;
    int words = 0;
    size_t i = 0;
    // Whether the character before i was a separator (or i is the start);
    // kept apart from the text because the filling pass overwrites them.
    bool after_sep = true;
    for (;;) {
        // Trimming comes before the separator test, so a character in both sets is used up here
        // and makes no empty word. A character only in the trim set clears after_sep, so in "a,
        // 'b" with separator "," the quote opens nothing.
        while (in_set(trim, text[i])) {
            after_sep = in_set(separators, text[i]);
            ++i;
        }
        if (!text[i]) break;
        if (in_set(separators, text[i])) {
            // A separator where no word began: an empty word before it.
            if (!(flags & SPLIT_NO_EMPTY)) {
                if (fill) {
                    // The empty word points at its own separator, which turns into the NUL.
                    array[words] = text + i;
                    text[i] = 0;
                }
                ++words;
            }
            after_sep = true;
            ++i;
            continue;
        }
        const size_t start = i;
        size_t end = i;  // just past the last character not in the trim set
        char quote = 0;
        for (;;) {
            const char c = text[i];
            // An open quote hides separators, so a part that is not closed runs to the end of the
            // text.
            if (!c || (!quote && in_set(separators, c))) break;
            if (flags & SPLIT_QUOTES) {
                // With a blank as separator, 'a'b c' is one word: the second quote is followed by
                // b and stays ordinary, the last one meets the end and closes. Looking at text[i +
                // 1] works in the filling pass because nothing past i has been written yet.
                if (!quote && is_quote(c) && after_sep)
                    quote = c;
                else if (quote && c == quote && (!text[i + 1] || in_set(separators, text[i + 1])))
                    quote = 0;
            }
            after_sep = in_set(separators, c);
            if (!in_set(trim, c)) end = i + 1;
            ++i;
        }
        // Must be read before the NUL is stored at i, or the filling pass would take every word
        // for the last one.
        const bool at_end = !text[i];
        if (fill) {
            array[words] = text + start;
            // Cuts the trailing trim characters; the next store replaces the separator itself.
            // Both hit the same place when there was nothing to trim.
            text[end] = 0;
            text[i] = 0;
        }
        ++words;
        // Leaves i on the terminator, so i is the text length below.
        if (at_end) break;
        after_sep = true;
        ++i;
    }
    if (fill) array[words] = nullptr;
    if (count) *count = words;
    assert(!text[i]);
    if (length) *length = static_cast<int>(i);
}

char** split_words_alloc(const char* text, const char* separators, const char* trim, int flags) {
    if (!text) return nullptr;
    int words = 0, length = 0;
    // The counting pass only reads the text.
    split_words(nullptr, const_cast<char*>(text), separators, trim, &words, flags, SPLIT_COUNT,
                &length);
    // One entry more for the final NULL. With 8-byte pointers "a b" needs 3 * 8 bytes for the
    // array and 4 for the text, 28 in all.
    const size_t array_size = sizeof(char*) * (static_cast<size_t>(words) + 1);
    const size_t total = array_size + static_cast<size_t>(length) + 1;
    // The allocator takes a signed 32-bit size, so a larger total must be refused before the cast.
    if (total > 0x7FFFFFFF) return nullptr;
    char** block = static_cast<char**>(
        mal_alloc(static_cast<int32_t>(total), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!block) return nullptr;
    char* copy = reinterpret_cast<char*>(block) + array_size;
    memcpy(copy, text, static_cast<size_t>(length) + 1);
    // Sets and flags must equal those of the counting pass, which sized the array.
    split_words(block, copy, separators, trim, nullptr, flags, SPLIT_FILL, nullptr);
    return block;
}

// The type of the last argument picks the overload: true or false comes here, while an integer is
// taken as flags.
char** split_words_alloc(const char* text, const char* separators, const char* trim, bool no_empty) {
    return split_words_alloc(text, separators, trim, no_empty ? SPLIT_NO_EMPTY : 0);
}

char** split_words_alloc(const char* text) {
    return split_words_alloc(text, blank_tab, blank_tab, SPLIT_NO_EMPTY | SPLIT_QUOTES);
}

char** split_words_into(char* text, char* copy_buf, char** array, int max_words, int max_len,
                        const char* separators, const char* trim, int flags, int* count) {
    if (!text) return nullptr;
    assert(array);
    int words = 0, length = 0;
    // Counting writes nothing to the text, so a refusal below leaves the text, the array and
    // *count as they were.
    split_words(nullptr, text, separators, trim, &words, flags, SPLIT_COUNT, &length);
    // Equality fails too, because the final NULL needs an entry: three words need max_words of at
    // least 4.
    if (words >= max_words) return nullptr;
    if (copy_buf) {
        if (length >= max_len) return nullptr;
        memcpy(copy_buf, text, static_cast<size_t>(length) + 1);
        text = copy_buf;
    }
    split_words(array, text, separators, trim, nullptr, flags, SPLIT_FILL, nullptr);
    if (count) *count = words;
    return array;
}

char** split_words_into(char* text, char* copy_buf, char** array, int max_words, int max_len,
                        const char* separators, int* count) {
    return split_words_into(text, copy_buf, array, max_words, max_len, separators, blank_tab, 0,
                            count);
}

char** split_words_into(char* text, char** array, int max_words, const char* separators,
                        const char* trim, bool no_empty) {
    // The length limit of 0 is not looked at, since there is no copy buffer.
    return split_words_into(text, nullptr, array, max_words, 0, separators, trim,
                            no_empty ? SPLIT_NO_EMPTY : 0, nullptr);
}

char** split_words_into(char** array, char* text, int flags, int max_words, int* count) {
    return split_words_into(text, nullptr, array, max_words, 0, blank_tab, blank_tab, flags, count);
}

// Pointers and text share one block, so a single free releases both; block must be the array
// itself, not one of its words.
void split_words_free(char** block) {
    if (block) mal_free(block);
}
