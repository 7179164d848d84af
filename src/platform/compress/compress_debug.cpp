// Debug output of the compress service on the error stream: the codes of a
// compressed input, the string table a compression built, saving ratios.
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/compress/compress_internal.h"

namespace {

// Writes readable views of compression data to stderr. compress_printcodes walks a stream with the
// expander's reader state but keeps no strings, only the count of entries that decides the code
// width. compress_dump_tab turns the hash table left in the current work area into a code-to-slot
// index and rebuilds each string from its prefixes, with put_escaped making the bytes printable.
// compress_prratio stands alone. put_escaped needs c from 0 to 255, a range isprint accepts.
void put_escaped(std::string& s, int c) {
    char b[8];
    switch (c) {
    case '\b': s += "\\b"; return;
    case '\t': s += "\\t"; return;
    case '\n': s += "\\n"; return;
    case '\f': s += "\\f"; return;
    case '\r': s += "\\r"; return;
    case '\\': s += "\\\\"; return;
    default: break;
    }
    if (isprint(c)) {
        s += (char)c;
        return;
    }
    snprintf(b, sizeof b, "\\%03o", c & 0xff);
    s += b;
}

}  // namespace

void compress_prratio(int64_t input_bytes, int64_t output_bytes) {
    // Hundredths of a percent: 1000 bytes in and 333 out give 6670, printed as 66.70%. The sign is
    // printed apart because -50 / 100 is 0 and would lose it.
    int64_t q = input_bytes > 0 ? (input_bytes - output_bytes) * 10000 / input_bytes : 0;
    if (q < 0) {
        fputc('-', stderr);
        q = -q;
    }
    fprintf(stderr, "%d.%02d%%", (int)(q / 100), (int)(q % 100));
}

int compress_printcodes(int32_t flags, al_stream* input) {
    bool owned = false;
    compress_work* work = compress_work_begin(flags, &owned);
    if (!work) return COMPRESS_E_OUTPUT;
    const int32_t max_bits = compress_flag_bits(flags);
    const bool block = flags & COMPRESS_BLOCK;
    compress_code_reader r;
    compress_reader_init(&r, input, work->in_buf, max_bits, true);
    int32_t free_ent = block ? COMPRESS_FIRST : 256;
    int32_t column = 0;
    int result = COMPRESS_OK;
    bool first = true;
    for (int32_t code; (code = compress_read_code(&r, free_ent)) >= 0;) {
        if (++column == 13) column = 0;
        fprintf(stderr, "%5d%c", code, column == 0 ? '\n' : ' ');
        // A code equal to free_ent is allowed: it is the entry the expander is just defining. The
        // first code has no string before it, so it must be a byte.
        if (first ? code >= 256 : code > free_ent && !(code == COMPRESS_CLEAR && block)) {
            result = COMPRESS_E_CODE;
            break;
        }
        if (code == COMPRESS_CLEAR && block && !first) {
            free_ent = COMPRESS_FIRST - 1;  // the code after a clear adds the first entry
            r.clear = true;
        } else if (!first && free_ent < (1 << max_bits)) {
            // free_ent must grow exactly as in decompress_stream and stop when the table is full,
            // or the reader would change width at the wrong code.
            ++free_ent;
        }
        first = false;
    }
    fputc('\n', stderr);
    compress_work_end(work, owned);
    return result;
}

void compress_dump_tab(void) {
    compress_work* w = compress_work_current();
    if (!w || !w->debug_tab) return;
    const int32_t mask = (1 << w->max_bits) - 1;
    int32_t* slot_of = w->debug_tab;  // code -> hash slot, -1 for codes not stored
    for (int32_t c = 0; c < 65536; ++c) slot_of[c] = -1;
    for (int32_t i = 0; i < w->hash_size; ++i)
        if (w->htab[i] >= 0) slot_of[w->codetab[i]] = i;
    const int32_t first = w->block ? COMPRESS_FIRST : 256;
    for (int32_t code = first; code < w->free_ent; ++code) {
        if (slot_of[code] < 0) continue;
        // A key holds the last byte above max_bits bits of prefix: with 16 bits, prefix 97 and
        // byte 98 give 98 * 65536 + 97 = 6422625, the string "ab".
        int32_t key = w->htab[slot_of[code]];
        int32_t prefix = key & mask;
        int32_t last = (key >> w->max_bits) & 0xff;
        // The entry's string, built backwards along the prefixes.
        std::string rev(1, (char)last);
        int32_t p = prefix;
        for (; p >= 256 && slot_of[p] >= 0; p = w->htab[slot_of[p]] & mask)
            rev += (char)((w->htab[slot_of[p]] >> w->max_bits) & 0xff);
        if (p < 256) rev += (char)p;
        std::string text, ch;
        for (auto it = rev.rbegin(); it != rev.rend(); ++it) put_escaped(text, (unsigned char)*it);
        if (isprint(last)) ch = std::string("'") + (char)last + "'";
        else {
            char b[8];
            snprintf(b, sizeof b, "\\%03o", last);
            ch = b;
        }
        fprintf(stderr, "%5d: %5d %s \"%s\"\n", code, prefix, ch.c_str(), text.c_str());
    }
}
