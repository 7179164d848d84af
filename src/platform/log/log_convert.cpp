// Internal (multibyte) text to the form written to the log and the streams:
// ConvertVmcLogString over the conversion library, with a piece-by-piece
// fall-back that shows the characters the converter cannot represent.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/log/log_deps.h"
#include "platform/log/log_internal.h"

namespace {

enum {
    MB_LEAD = 0x9B,     // lead byte of a multibyte character
    MB_BYTES = 4,       // the lead byte and three more
    MB_SHOWN = 12,      // "[0x" + 8 hex digits + "]"
    BYTE_SHOWN = 4,     // "[%02x]"
    ERROR_MARGIN = 80,  // room the error line needs besides the input
};

int store_mode = 0;  // the process's store mode, taken once from the multibyte layer

typedef int (*vmc_converter)(const char* source, char* destination, int32_t* record);

int run(vmc_converter fn, const char* in, int in_count, char* out, int out_room, int limit, int32_t* rec) {
    rec[VMC_REC_SOURCE_LENGTH] = in_count;
    rec[VMC_REC_CHAR_LIMIT] = limit;
    rec[VMC_REC_DEST_CAPACITY] = out_room;
    rec[VMC_REC_OPTIONS] = 0;
    rec[VMC_REC_CONSUMED] = rec[VMC_REC_UNREAD] = rec[VMC_REC_PRODUCED] = 0;
    return fn(in, out, rec);
}

int clamp(int value, int high) { return value < 0 ? 0 : value > high ? high : value; }

// Shows the bytes of a character the converter refused at in[0]; the
// output bytes written, 0 when the room is missing. *used gets the input
// bytes shown, *last whether the text ended inside the character.
int show_unconvertible(const char* in, int in_left, char* out, int out_room, int* used, bool* last) {
    static const char hex[] = "0123456789abcdef";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    *last = false;
    if (p[0] != MB_LEAD) {
        if (out_room < BYTE_SHOWN) return 0;
        snprintf(out, BYTE_SHOWN + 1, "[%02x]", p[0]);
        *used = 1;
        return BYTE_SHOWN;
    }
    if (out_room < MB_SHOWN) return 0;
    int have = in_left < MB_BYTES ? in_left : MB_BYTES;
    int n = 0;
    out[n++] = '[', out[n++] = '0', out[n++] = 'x';
    for (int k = 0; k < have; ++k) out[n++] = hex[p[k] >> 4], out[n++] = hex[p[k] & 0xF];
    if (have < MB_BYTES) {
        out[n++] = '0', out[n++] = '0';
        *last = true;
    }
    out[n++] = ']';
    assert(n <= MB_SHOWN);
    *used = have;
    return n;
}

// The conversion one character a call, after the converter refused a
// character of the whole text. The output length.
int convert_pieces(vmc_converter fn, char* out, int room, const char* in, int in_len) {
    int32_t rec[VMC_REC_SIZE];
    int i = 0, o = 0;
    while (i < in_len && o < room) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out[o++] = static_cast<char>(c);
            ++i;
            continue;
        }
        int r = run(fn, in + i, in_len - i, out + o, room - o, 1, rec);
        if (r >= 0 && rec[VMC_REC_CONSUMED] > 0) {
            i += clamp(rec[VMC_REC_CONSUMED], in_len - i);
            o += clamp(rec[VMC_REC_PRODUCED], room - o);
            continue;
        }
        if (r < 0 && r != VMC_CONV_UNCONVERTIBLE) {
            char line[ERROR_MARGIN];
            int n = snprintf(line, sizeof line, "Error in ConvertVmcLogString; return value was %d\n", r);
            if (n > 0 && n <= room - o) {
                memcpy(out + o, line, static_cast<size_t>(n));
                o += n;
            } else {
                fputs("Error in ConvertVmcLogString during writing to logfile\n", stderr);
            }
            break;
        }
        int used = 0;
        bool last = false;
        int n = show_unconvertible(in + i, in_len - i, out + o, room - o, &used, &last);
        if (n == 0) break;
        o += n;
        i += used;
        if (last) break;
    }
    out[o] = 0;
    return o;
}

}  // namespace

int ConvertVmcLogString(int out_size, char* out, const char* in, int in_size) {
    assert(out && in && out_size > 0 && in_size >= 0);
    if (store_mode == 0) store_mode = VMCread_mbstore();
    vmc_converter fn = store_mode == 1 ? VmcConvertVmcToNative : VmcConvertVmcToUtf8;
    int in_len = static_cast<int>(strnlen(in, static_cast<size_t>(in_size)));
    int room = out_size - 1;
    int32_t rec[VMC_REC_SIZE];
    int r = run(fn, in, in_len, out, room, -1, rec);
    if (r >= 0) {
        out[clamp(rec[VMC_REC_PRODUCED], room)] = 0;
        return r;
    }
    if (r != VMC_CONV_UNCONVERTIBLE) {
        if (in_len < out_size - ERROR_MARGIN)
            snprintf(out, static_cast<size_t>(out_size),
                     "Error in ConvertVmcLogString; return value was %d; input string was %.*s\n", r, in_len, in);
        else
            snprintf(out, static_cast<size_t>(out_size), "Error in ConvertVmcLogString; return value was %d\n", r);
        return r;
    }
    return convert_pieces(fn, out, room, in, in_len);
}

void log_convert_text(char* out, const char* in) {
    if (VmcConvertState() == 2) {
        ConvertVmcLogString(LOG_TEXT_SIZE, out, in, LOG_TEXT_SIZE);
        return;
    }
    size_t n = strnlen(in, LOG_TEXT_SIZE - 1);
    memcpy(out, in, n);
    out[n] = 0;
}
