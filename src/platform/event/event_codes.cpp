// Texts of event codes and levels: the 7-character id, the three letters of
// a category number, the four digits and the level word.
#include <cstdio>
#include <cstring>

#include "platform/event/event_internal.h"

namespace {

// Turns codes, category numbers and levels into short texts, written into buffers the caller
// supplies. Ids and categories share one mapping from five bits to a letter, while
// event_level_text takes its word from ev_level_word and formats it through the checked
// ev_buf_value.
const char* const level_words[] = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};

char letter(uint32_t n) { return static_cast<char>((n & 0x1F) | 0x40); }

}  // namespace

char* event_id_text(int32_t code, char* out) {
    uint32_t c = static_cast<uint32_t>(code);
    // Code 10910042 gives "ABC0042": the quotients are 1, 34 and 1091, whose low five bits are 1,
    // 2 and 3, and the remainder is 42.
    snprintf(out, EV_ID_SIZE, "%c%c%c%04u", letter(c / 10240000), letter(c / 320000), letter(c / 10000),
             c % 10000);
    return out;
}

char* event_category_text(int32_t number, char* out) {
    uint32_t n = static_cast<uint32_t>(number);
    out[0] = letter(n >> 10);
    out[1] = letter(n >> 5);
    out[2] = letter(n);
    out[3] = 0;
    return out;
}

char* event_number_text(int32_t number, char* out) {
    snprintf(out, EV_NUMBER_SIZE, "%04d", number);
    return out;
}

const char* ev_level_word(int level) {
    return level >= EV_LEVEL_DEBUG && level <= EV_LEVEL_FATAL ? level_words[level] : "UNKNOWN";
}

char* event_level_text(const char* format, char* out, int level) {
    const char* word = ev_level_word(level);
    size_t n = format ? strlen(format) : 0;
    // A NULL or empty format leaves 0 here and so ends in the word branch.
    char last = n ? format[n - 1] : 0;
    ev_text_buf b = {out, 0, EV_LEVEL_TEXT_SIZE};
    out[0] = 0;
    if (last == 'c')
        ev_buf_value(&b, format, EV_FMT_INT, "%c", static_cast<int>(word[0]));
    else if (last == 'd')
        ev_buf_value(&b, format, EV_FMT_INT, "%d", level);
    else
        ev_buf_value(&b, format && ev_format_fits(format, EV_FMT_STRING) ? format : nullptr, EV_FMT_STRING, "%s",
                     word);
    return out;
}
