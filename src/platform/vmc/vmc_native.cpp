// Characters and strings to and from the current converter's native code
// page through the conversion library: single characters, whole strings
// with the meta-maximum, and blanking what the code page cannot show.
#include <cassert>
#include <climits>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_init.h"
#include "platform/vmc/vmc_record.h"

namespace {

// Converts between Vmc text and native bytes with whichever converter is current, so the same
// input can give different results after a converter change. Each conversion fills a record with
// its limits and options, calls the library and, where needed, reads the counts back from that
// record. The single-character functions pack a native code into an integer, high byte first, and
// the string functions walk the text one character at a time.
inline unsigned ub(const char* p) { return static_cast<unsigned char>(*p); }

}  // namespace

int VMCwc_to_native(VmcChar c) {
    char src[5] = {};
    char out[8] = {};
    VMCwctomb(c, src);
    int32_t rec[VMC_REC_SIZE];
    vmc::set_record(rec, -1, 1, -1, VMC_OPT_QUIET);
    VmcConvertVmcToNative(src, out, rec);
    // Two bytes are joined high byte first: 0x81 and 0x40 give 0x8140. Otherwise the first byte is
    // the result, which is 0 when nothing was written.
    if (rec[VMC_REC_PRODUCED] == 2) return static_cast<int>(ub(out) << 8 | ub(out + 1));
    return static_cast<int>(ub(out));
}

VmcChar VMCnative_to_wc(unsigned int code) {
    char src[3] = {};
    if (code < 256) {
        src[0] = static_cast<char>(code);
    } else {
        // The reverse of the packing in VMCwc_to_native: 0x8140 becomes the bytes 0x81 and 0x40.
        src[0] = static_cast<char>(code >> 8);
        src[1] = static_cast<char>(code);
    }
    char out[16] = {};
    int32_t rec[VMC_REC_SIZE];
    vmc::set_record(rec, -1, 1, -1, VMC_OPT_QUIET);
    VmcConvertNativeToVmc(src, out, rec);
    return VMCmbs2wc(out);
}

// Writes one byte for each character and a final NUL, and returns the count without the NUL, or
// -1. The caller must provide that much room, as no size is passed.
int VMCmbs_to_native(char* out, const VmcString* s, int metamax) {
    assert(out && s);
    int o = 0;
    VmcChar c;
    for (int r; (r = vmc::decode(s, LONG_MAX, &c)) != vmc::DECODE_END; s += r) {
        if (r == vmc::DECODE_CUT) return -1;  // the library would read past the NUL
        if (r == 1) {
            out[o++] = *s;
        } else if (metamax && c == VMC_METAMAX) {
            // The meta-maximum has no native code, so the highest single-byte character of the
            // current locale takes its place, or a space if that is the escape byte.
            unsigned char top = static_cast<unsigned char>(VMCcurrent_locale()->native_ext[VMC_EXT_SB_DB_MAX]);
            out[o++] = static_cast<char>(top == VMC_ESCAPE ? ' ' : top);
        } else {
            int32_t rec[VMC_REC_SIZE];
            vmc::set_record(rec, 4, -1, 1, VMC_OPT_SUBSTITUTE);
            if (VmcConvertVmcToNative(s, out + o, rec) != 1) return -1;
            ++o;
        }
    }
    out[o] = 0;
    return o;
}

int VMCblank_unconvertible(VmcString* s, int count) {
    assert(s);
    int end = count > 0 ? static_cast<int>(strnlen(s, static_cast<size_t>(count))) : 0;
    int first_failed = 0;
    for (int i = 0; i < end;) {
        if (ub(s + i) < 0x80) {
            ++i;
            continue;
        }
        char out[8];
        int32_t rec[VMC_REC_SIZE];
        vmc::set_record(rec, end - i, 1, 4, VMC_OPT_QUIET);
        al_hook_suppress_begin();
        int r = VmcConvertVmcToNative(s + i, out, rec);
        al_hook_suppress_end();
        int used = rec[VMC_REC_CONSUMED];
        // The step must be at least one byte and stay within the text, or the loop would stall or
        // overrun.
        if (used <= 0 || used > end - i) {  // no count given: the character at i
            VmcChar c = 1;  // decode sets it; were it not, one byte is blanked
            int len = vmc::decode(s + i, end - i, &c);
            used = len > 0 ? len : static_cast<int>(c);
        }
        if (r <= 0) {
            // Positions count from 1, so that a failure at offset 0 differs from the result 0 for
            // no failure.
            if (!first_failed) first_failed = i + 1;
            // Each byte of the character becomes a space, so the text keeps its length: a
            // three-byte character leaves three spaces.
            memset(s + i, ' ', static_cast<size_t>(used));
        }
        i += used;
    }
    return first_failed;
}

int VMCclean_native(char* text, int length) { return VmcCleanNative(text, length); }
