// Classic comparisons through the native code page: in an ISO-8859-1 locale
// the bytes compare directly, with a single-byte converter both texts are
// converted to native first (into work buffers that live for the process
// and only grow), otherwise the texts compare by collation weight.
#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/convert.h"
#include "platform/vmc/uni_internal.h"
#include "platform/vmc/vmc_record.h"

namespace {

// A native-text work buffer: zero-filled, tracked, of the default pool.
struct native_buffer {
    char* text;  // NULL until first used
    int size;    // bytes of text
};

// One pair for VmcNativeNCmp, one for VmcNativeLenCmp.
native_buffer ncmp_buffers[2];
native_buffer lencmp_buffers[2];

enum { NATIVE_OPTIONS = 4 };

bool grow(native_buffer* b, int size) {
    if (b->text && b->size >= size) return true;
    char* text = static_cast<char*>(mal_alloc(size, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!text) return false;
    if (b->text) mal_free(b->text);
    b->text = text;
    b->size = size;
    return true;
}

// Converts len bytes of s to native into b, growing b when the result does
// not fit; the NUL-terminated result's length, or -1.
int to_native(native_buffer* b, const VmcString* s, int len) {
    if (!grow(b, UNI_NATIVE_BUFFER_SIZE)) return -1;
    for (;;) {
        int32_t rec[VMC_REC_SIZE];
        vmc::set_record(rec, len, -1, b->size - 1, NATIVE_OPTIONS);
        int r = VmcConvertVmcToNative(s, b->text, rec);
        if (r >= 0 || r == VMC_CONV_UNCONVERTIBLE) {  // -3: substitutes went in
            int produced = rec[VMC_REC_PRODUCED];
            assert(produced >= 0 && produced < b->size);
            b->text[produced] = 0;
            return produced;
        }
        if (r != VMC_CONV_NO_ROOM || b->size > (1 << 29)) return -1;
        // A single-byte code page needs at most one byte per source byte.
        if (!grow(b, len + 1 > b->size * 2 ? len + 1 : b->size * 2)) return -1;
    }
}

// The bytes of s that a count covers: up to the NUL, at most count.
int text_length(const VmcString* s, int count) {
    return static_cast<int>(count < 0 ? strlen(s) : strnlen(s, static_cast<size_t>(count)));
}

}  // namespace

int VmcNativeNCmp(const VmcString* s1, const VmcString* s2, int n) {
    if (VMCiso88591_locale()) return mb_strncmp(n, s1, s2);
    if (uni_single_byte_converter() && n > 0) {
        int l1 = to_native(&ncmp_buffers[0], s1, text_length(s1, n));
        int l2 = l1 < 0 ? -1 : to_native(&ncmp_buffers[1], s2, text_length(s2, n));
        if (l2 >= 0) return mb_strncmp(n, ncmp_buffers[0].text, ncmp_buffers[1].text);
    }
    return VmcMbsNCmp(n, s1, s2);
}

int VmcNativeLenCmp(const VmcString* s1, int m, const VmcString* s2, int n, int ignore_case) {
    auto bytes = ignore_case ? mb_lencmp_lower : mb_lencmp;
    if (VMCiso88591_locale()) return bytes(s1, m, s2, n);
    if (uni_single_byte_converter()) {
        int l1 = m > 0 ? to_native(&lencmp_buffers[0], s1, text_length(s1, m)) : 0;
        int l2 = l1 < 0 ? -1 : n > 0 ? to_native(&lencmp_buffers[1], s2, text_length(s2, n)) : 0;
        if (l2 >= 0)
            return bytes(l1 ? lencmp_buffers[0].text : "", l1, l2 ? lencmp_buffers[1].text : "", l2);
    }
    return VmcWeightLenCmp(s1, m, s2, n, ignore_case);
}
