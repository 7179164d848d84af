// The command line of the compress service: option letters after '-' and
// file names, into option flags, action bits and a null-ended file list.
#include <cassert>
#include <cstdlib>

#include "platform/compress/compress.h"
#include "platform/text/snprintf.h"

// Walks the words once, setting option bits in a local copy, and stores *flags only at the end,
// with the width clamped. Action bits are only added to *actions, so the caller must clear it
// first. Letters apply in order: in "-Dq" the q takes away the verbose bit that D set but leaves
// debug. A version or help letter or an error ends the whole walk, so later names are not
// collected, yet the list is still ended and the flags are still stored.
int parse_compress_arguments(int argc, char** argv, char** files, int32_t* flags, int32_t* actions,
                             char* message) {
    assert(argv && files && flags && actions && message);
    int32_t f = COMPRESS_BLOCK | (int32_t)COMPRESS_MAX_BITS;
    int32_t max_bits = COMPRESS_MAX_BITS;
    int result = 0;
    int nfiles = 0;
    message[0] = 0;
    bool stop = false;
    for (int a = 1; a < argc && !stop; ++a) {
        char* arg = argv[a];
        if (arg[0] != '-') {
            files[nfiles++] = arg;
            continue;
        }
        for (char* p = arg + 1; *p && !stop; ++p) {
            switch (*p) {
            case 'C': f &= ~COMPRESS_BLOCK; break;
            case 'D': f |= COMPRESS_DEBUG | COMPRESS_VERBOSE; break;
            case 'F':
            case 'f': f |= COMPRESS_FORCE; break;
            case 'V':
            case 'v': *actions |= COMPRESS_ACT_VERSION; stop = true; break;
            case 'h': *actions |= COMPRESS_ACT_HELP; stop = true; break;
            case 'c': f |= COMPRESS_STDOUT; break;
            case 'd': *actions |= COMPRESS_ACT_DECOMPRESS; break;
            case 'n': f |= COMPRESS_NO_HEADER; break;
            case 'q': f &= ~COMPRESS_VERBOSE; break;
            case 'u': f |= COMPRESS_VERBOSE; break;
            case 'b': {
                // Taking the next word moves a on, so that "-b 12" does not also list 12 as a
                // file.
                const char* value = p[1] ? p + 1 : (a + 1 < argc ? argv[++a] : nullptr);
                if (!value) {
                    al_snprintf(message, COMPRESS_MESSAGE_SIZE, "Missing maxbits\n");
                    result = 1;
                    stop = true;
                    break;
                }
                max_bits = atoi(value);
                // The value is the rest of this word or the whole next one.
                while (p[1]) ++p;
                break;
            }
            default:
                al_snprintf(message, COMPRESS_MESSAGE_SIZE, "Unknown flag: '%c'; ", *p);
                result = 1;
                stop = true;
                break;
            }
        }
    }
    files[nfiles] = nullptr;
    // atoi gives 0 for text that is no number, so "-bx" ends up as 9 bits; "-b20" becomes 16.
    if (max_bits < COMPRESS_MIN_BITS) max_bits = COMPRESS_MIN_BITS;
    if (max_bits > COMPRESS_MAX_BITS) max_bits = COMPRESS_MAX_BITS;
    *flags = (f & ~COMPRESS_BITS_MASK) | max_bits;
    return result;
}
