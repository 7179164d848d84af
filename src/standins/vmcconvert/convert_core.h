// The conversion loop that every pair of forms shares: a source decodes one
// character after the other, a target writes it, and the loop keeps the
// record's limits, its results and its counts. Sources and targets are
// small policy records, so each pair compiles to its own loop; runs of
// ASCII between two ASCII-transparent byte forms are copied eight bytes at
// a time.
#pragma once

#include <cassert>
#include <climits>
#include <cstring>
#include <type_traits>

#include "standins/vmcconvert/handlers.h"
#include "standins/vmcconvert/native.h"
#include "standins/vmcconvert/utf.h"
#include "standins/vmcconvert/vmc_form.h"

namespace vmcconv {

// What a source found at its position.
enum DecodeKind : uint8_t {
    DECODED,   // cp holds the code point
    ILLEGAL,   // no character of the source form
    UNMAPPED,  // a character of the source form without a Unicode form (cp: its value)
    METAMAX,   // the Vmc meta-maximum
};

struct Decoded {
    uint32_t cp;
    int32_t length;  // source units taken
    DecodeKind kind;
};

// A target's answer: units written, NO_ROOM or NO_FORM.
enum { NO_ROOM = 0, NO_FORM = -1 };

// --- sources -------------------------------------------------------------------

// Text of bytes that ends at a NUL: the bytes before it within the length;
// *nul tells whether a NUL ended the text.
inline int32_t byte_extent(const char* s, int32_t length, bool* nul) {
    size_t n = length < 0 ? strlen(s) : strnlen(s, static_cast<size_t>(length));
    *nul = length < 0 || n < static_cast<size_t>(length);
    return static_cast<int32_t>(n);
}

struct VmcSource {
    typedef char unit;
    static constexpr bool ascii_bytes = true;
    static int32_t extent(const unit* s, int32_t length, bool* nul) { return byte_extent(s, length, nul); }
    Decoded decode(const unit* text, int32_t i, int32_t n) const {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(text) + i;
        if (s[0] != vmcform::ESCAPE) return {s[0], 1, DECODED};
        if (n - i < 4) return {0, n - i, ILLEGAL};
        uint32_t c = uint32_t{s[0]} << 24 | uint32_t{s[1]} << 16 | uint32_t{s[2]} << 8 | s[3];
        if (c == vmcform::METAMAX) return {c, 4, METAMAX};
        int32_t cp = vmcform::decode(s[1], s[2], s[3]);
        if (cp < 0) return {c, 4, UNMAPPED};
        return {static_cast<uint32_t>(cp), 4, DECODED};
    }
};

struct Utf8Source {
    typedef char unit;
    static constexpr bool ascii_bytes = true;
    static int32_t extent(const unit* s, int32_t length, bool* nul) { return byte_extent(s, length, nul); }
    Decoded decode(const unit* text, int32_t i, int32_t n) const {
        uint32_t cp;
        int length = vmcutf::decode_utf8(reinterpret_cast<const unsigned char*>(text) + i, n - i, &cp);
        if (length == 0) return {0, 1, ILLEGAL};
        return {cp, length, DECODED};
    }
};

// UTF-16 as units (uint16_t) or as little-endian bytes; counts in units.
template <bool BYTES>
struct Utf16Source {
    typedef typename std::conditional<BYTES, char, uint16_t>::type unit;
    static constexpr bool ascii_bytes = false;
    static uint32_t at(const unit* s, int32_t i) {
        if constexpr (BYTES) {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(s) + 2 * i;
            return b[0] | uint32_t{b[1]} << 8;
        } else {
            return s[i];
        }
    }
    static int32_t extent(const unit* s, int32_t length, bool* nul) {
        int32_t n = 0;
        while ((length < 0 || n < length) && at(s, n) != 0) ++n;
        *nul = length < 0 || n < length;
        return n;
    }
    Decoded decode(const unit* s, int32_t i, int32_t n) const {
        uint32_t u = at(s, i);
        if (!vmcutf::is_high_surrogate(u)) {
            if (vmcutf::is_low_surrogate(u)) return {0, 1, ILLEGAL};
            return {u, 1, DECODED};
        }
        if (i + 1 >= n || !vmcutf::is_low_surrogate(at(s, i + 1))) return {0, 1, ILLEGAL};
        return {vmcutf::combine(u, at(s, i + 1)), 2, DECODED};
    }
};

struct NativeSource {
    typedef char unit;
    static constexpr bool ascii_bytes = false;
    vmcnative::Converter* converter;
    static int32_t extent(const unit* s, int32_t length, bool* nul) { return byte_extent(s, length, nul); }
    Decoded decode(const unit* text, int32_t i, int32_t n) const {
        int32_t cp;
        int length = vmcnative::decode(converter, reinterpret_cast<const unsigned char*>(text) + i, n - i, &cp);
        if (length > 0) return {static_cast<uint32_t>(cp), length, DECODED};
        return {static_cast<unsigned char>(text[i]), -length, cp == -2 ? UNMAPPED : ILLEGAL};
    }
};

// --- targets -------------------------------------------------------------------

// Targets count in units; at() is the address of unit o, unit_bytes its size.
struct ByteTarget {
    typedef char unit;
    static constexpr int unit_bytes = 1;
    static unit* at(unit* d, int32_t o) { return d + o; }
};

struct VmcTarget : ByteTarget {
    static constexpr bool ascii_bytes = true;
    static constexpr bool native = false;
    int put(uint32_t cp, unit* d, int32_t room) const {
        unsigned char* out = reinterpret_cast<unsigned char*>(d);
        if (vmcform::is_single(cp)) {
            if (room < 1) return NO_ROOM;
            out[0] = static_cast<unsigned char>(cp);
            return 1;
        }
        if (room < 4) return NO_ROOM;
        vmcform::encode(cp, out);
        return 4;
    }
    int put_substitute(unit* d, int32_t room) const { return put(vmcform::SUBSTITUTE, d, room); }
};

struct Utf8Target : ByteTarget {
    static constexpr bool ascii_bytes = true;
    static constexpr bool native = false;
    int put(uint32_t cp, unit* d, int32_t room) const {
        if (room < vmcutf::utf8_length(cp)) return NO_ROOM;
        return vmcutf::encode_utf8(cp, reinterpret_cast<unsigned char*>(d));
    }
    int put_substitute(unit* d, int32_t room) const { return put(vmcform::SUBSTITUTE, d, room); }
};

template <bool BYTES>
struct Utf16Target {
    typedef typename std::conditional<BYTES, char, uint16_t>::type unit;
    static constexpr int unit_bytes = 2;
    static unit* at(unit* d, int32_t o) { return d + (BYTES ? 2 : 1) * o; }
    static constexpr bool ascii_bytes = false;
    static constexpr bool native = false;
    static void set(unit* d, int32_t i, uint32_t u) {
        if constexpr (BYTES) {
            d[2 * i] = static_cast<char>(u & 0xFF);
            d[2 * i + 1] = static_cast<char>(u >> 8);  // little-endian
        } else {
            d[i] = static_cast<uint16_t>(u);
        }
    }
    int put(uint32_t cp, unit* d, int32_t room) const {
        if (cp < 0x10000) {
            if (room < 1) return NO_ROOM;
            set(d, 0, cp);
            return 1;
        }
        if (room < 2) return NO_ROOM;
        set(d, 0, vmcutf::high_of(cp));
        set(d, 1, vmcutf::low_of(cp));
        return 2;
    }
    int put_substitute(unit* d, int32_t room) const { return put(vmcform::SUBSTITUTE, d, room); }
};

struct NativeTarget : ByteTarget {
    static constexpr bool ascii_bytes = false;
    static constexpr bool native = true;
    vmcnative::Converter* converter;
    explicit NativeTarget(vmcnative::Converter* c) : converter(c) {}
    int put_bytes(const unsigned char* b, int n, unit* d, int32_t room) const {
        if (room < n) return NO_ROOM;
        memcpy(d, b, static_cast<size_t>(n));
        return n;
    }
    int put(uint32_t cp, unit* d, int32_t room) const {
        unsigned char b[4];
        int n = vmcnative::encode(converter, cp, b);
        return n ? put_bytes(b, n, d, room) : NO_FORM;
    }
    // A native code of the meta-maximum handlers: one byte, or two.
    int put_code(unsigned code, unit* d, int32_t room) const {
        if (code == 0 || code > 0xFFFF) return NO_FORM;
        unsigned char b[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
        return code < 256 ? put_bytes(b + 1, 1, d, room) : put_bytes(b, 2, d, room);
    }
    int put_substitute(unit* d, int32_t room) const {
        return put_bytes(reinterpret_cast<const unsigned char*>(converter->substitute), converter->substitute_length,
                         d, room);
    }
};

// --- the loop ------------------------------------------------------------------

// Copies the ASCII bytes at s (at most max) to d; how many.
inline int32_t copy_ascii(const unsigned char* s, unsigned char* d, int32_t max) {
    int32_t k = 0;
    for (; k + 8 <= max; k += 8) {
        uint64_t v;
        memcpy(&v, s + k, 8);
        if (v & 0x8080808080808080ULL) break;
        memcpy(d + k, &v, 8);
    }
    while (k < max && s[k] < 0x80) {
        d[k] = s[k];
        ++k;
    }
    return k;
}

// --- fast paths ----------------------------------------------------------------
// UTF-8 to Vmc and back run in chunks of characters that surely fit: a
// character reads and writes at most four bytes, so k characters with 4k
// source bytes and 4k bytes of room left need no check of their own. They
// stop at anything the loop below must judge (an error, the meta-maximum,
// the last bytes), and it goes on from there.

struct Progress {
    int32_t i, o, chars;
};

// Characters that surely fit from here.
inline int32_t chunk(int32_t n, int32_t cap, int32_t limit, const Progress& p) {
    int32_t k = (n - p.i) / 4;
    if ((cap - p.o) / 4 < k) k = (cap - p.o) / 4;
    if (limit - p.chars < k) k = limit - p.chars;
    return k;
}

inline bool ascii8(const unsigned char* s, unsigned char* d) {
    uint64_t v;
    memcpy(&v, s, 8);
    if (v & 0x8080808080808080ULL) return false;
    memcpy(d, &v, 8);
    return true;
}

// One character of the chunk loops: ASCII eight at a time while the chunk
// allows, one at a time else; false when the step is left to the loop below.
template <class Step>
inline void run_chunks(const unsigned char* s, int32_t n, unsigned char* d, int32_t cap, int32_t limit, Progress& p,
                       Step step) {
    for (int32_t k; (k = chunk(n, cap, limit, p)) > 0;) {
        const unsigned char* in = s + p.i;
        unsigned char* out = d + p.o;
        int32_t left = k;
        bool stopped = false;
        while (left > 0) {
            if (*in < 0x80) {
                if (left >= 8 && in[1] < 0x80 && ascii8(in, out)) {
                    in += 8, out += 8, left -= 8;
                    continue;
                }
                *out++ = *in++;
                --left;
                continue;
            }
            if (!step(in, out)) {
                stopped = true;
                break;
            }
            --left;
        }
        p = {static_cast<int32_t>(in - s), static_cast<int32_t>(out - d), p.chars + (k - left)};
        if (stopped) return;
    }
}

inline void fast_utf8_to_vmc(const unsigned char* s, int32_t n, unsigned char* d, int32_t cap, int32_t limit,
                             Progress& p) {
    run_chunks(s, n, d, cap, limit, p, [](const unsigned char*& in, unsigned char*& out) {
        uint32_t cp;
        int length = vmcutf::decode_utf8(in, 4, &cp);
        if (length == 0) return false;
        in += length;
        if (vmcform::is_single(cp)) {
            *out++ = static_cast<unsigned char>(cp);
        } else {
            vmcform::encode(cp, out);
            out += 4;
        }
        return true;
    });
}

inline void fast_vmc_to_utf8(const unsigned char* s, int32_t n, unsigned char* d, int32_t cap, int32_t limit,
                             Progress& p) {
    run_chunks(s, n, d, cap, limit, p, [](const unsigned char*& in, unsigned char*& out) {
        unsigned b0 = in[0];
        if (b0 != vmcform::ESCAPE) {
            out[0] = static_cast<unsigned char>(0xC0 | b0 >> 6);
            out[1] = static_cast<unsigned char>(0x80 | (b0 & 0x3F));
            in += 1, out += 2;
            return true;
        }
        int32_t n = vmcform::decode_ordinal(in[1], in[2], in[3]);
        if (n < 0) return false;  // the meta-maximum or no form
        in += 4;
        if (static_cast<uint32_t>(n) < vmcform::BMP_ORDINALS) {
            uint32_t w = vmcform::bmp_utf8.bytes[n];
            memcpy(out, &w, 4);  // the fourth byte is overwritten next
            out += w >> 24;
        } else {
            out += vmcutf::encode_utf8(vmcform::code_point_of(static_cast<uint32_t>(n)), out);
        }
        return true;
    });
}

// What a call takes from its record: the options, the text's extent and
// the limits (INT32_MAX for none; no destination has no room).
struct Limits {
    int options;
    bool substitute, quiet;
    bool nul;       // a NUL ends the text
    int32_t n;      // source units of the text
    int32_t limit;  // characters
    int32_t cap;    // destination units
};

template <class Src>
Limits limits_of(const int32_t* rec, const typename Src::unit* s, const void* d) {
    Limits l;
    l.options = rec[VMC_REC_OPTIONS];
    l.substitute = l.options & (VMC_OPT_SUBSTITUTE | VMC_OPT_TEXT);
    l.quiet = l.options & VMC_OPT_QUIET;
    l.nul = false;
    l.n = s ? Src::extent(s, rec[VMC_REC_SOURCE_LENGTH], &l.nul) : 0;
    l.limit = rec[VMC_REC_CHAR_LIMIT] < 0 ? INT32_MAX : rec[VMC_REC_CHAR_LIMIT];
    l.cap = !d ? 0 : rec[VMC_REC_DEST_CAPACITY] < 0 ? INT32_MAX : rec[VMC_REC_DEST_CAPACITY];
    return l;
}

// The counts of a finished call into the record, and the result.
inline int finish(int32_t* rec, int result, bool replaced, int32_t consumed, int32_t extent, int32_t produced,
                  int32_t chars) {
    rec[VMC_REC_CONSUMED] = consumed;
    rec[VMC_REC_UNREAD] = extent - consumed;
    rec[VMC_REC_PRODUCED] = produced;
    if (result < 0) return result;
    if (replaced) return VMC_CONV_UNCONVERTIBLE;
    return rec[VMC_REC_OPTIONS] & VMC_OPT_TEXT ? produced : chars;
}

// The meta-maximum written by a target: native targets take the handler's
// native code, Unicode targets a code point.
template <class Dst>
int put_metamax(const Dst& dst, typename Dst::unit* d, int32_t room, int options) {
    if constexpr (Dst::native) {
        vmc_metamax_fn fn = vmcnative::current_is_single_byte() ? handlers.single_byte_to_native : handlers.to_native;
        return fn ? dst.put_code(fn(), d, room) : NO_FORM;
    } else {
        return dst.put(metamax_code_point(options & VMC_OPT_METAMAX_HIGH), d, room);
    }
}

// Converts under a record; name is the entry point's, for reports.
template <class Src, class Dst>
int convert(const Src& src, const typename Src::unit* s, const Dst& dst, typename Dst::unit* d, int32_t* rec,
            const char* name) {
    if (!rec) return VMC_CONV_ERROR;
    const Limits l = limits_of<Src>(rec, s, d);
    const int options = l.options;
    const bool substitute = l.substitute, quiet = l.quiet, nul = l.nul;
    const int32_t n = l.n, limit = l.limit, cap = l.cap;
    int32_t i = 0, o = 0, chars = 0;
    int result = 0;
    bool replaced = false;
    if constexpr (std::is_same_v<Src, Utf8Source> && std::is_same_v<Dst, VmcTarget>) {
        Progress p{0, 0, 0};
        fast_utf8_to_vmc(reinterpret_cast<const unsigned char*>(s), n, reinterpret_cast<unsigned char*>(d), cap, limit, p);
        i = p.i, o = p.o, chars = p.chars;
    } else if constexpr (std::is_same_v<Src, VmcSource> && std::is_same_v<Dst, Utf8Target>) {
        Progress p{0, 0, 0};
        fast_vmc_to_utf8(reinterpret_cast<const unsigned char*>(s), n, reinterpret_cast<unsigned char*>(d), cap, limit, p);
        i = p.i, o = p.o, chars = p.chars;
    }
    while (i < n && chars < limit) {
        if constexpr (Src::ascii_bytes && Dst::ascii_bytes) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(s) + i;
            if (p[0] < 0x80) {
                int32_t max = n - i;
                if (cap - o < max) max = cap - o;
                if (limit - chars < max) max = limit - chars;
                int32_t k = copy_ascii(p, reinterpret_cast<unsigned char*>(d) + o, max);
                i += k, o += k, chars += k;
                if (k == max && k > 0) continue;  // else a character that is no ASCII, or no room
            }
        }
        const Decoded c = src.decode(s, i, n);
        int w;
        if (c.kind == DECODED) {
            w = dst.put(c.cp, Dst::at(d, o), cap - o);
        } else if (c.kind == METAMAX) {
            w = put_metamax(dst, Dst::at(d, o), cap - o, options);
        } else if (c.kind == ILLEGAL) {
            if (!quiet) report(name, "Illegal input sequence at source position %d\n", i);
            result = VMC_CONV_ERROR;
            break;
        } else {
            w = NO_FORM;
        }
        if (w == NO_FORM) {
            if (!quiet && !replaced) {
                if (c.kind == UNMAPPED) report(name, "Character 0x%x at source position %d has no Unicode form\n", c.cp, i);
                else report(name, "Character at source position %d has no form in the target\n", i);
            }
            if (!substitute) {
                result = VMC_CONV_UNCONVERTIBLE;
                break;
            }
            w = dst.put_substitute(Dst::at(d, o), cap - o);
            replaced = true;
        }
        if (w == NO_ROOM) {
            result = VMC_CONV_NO_ROOM;
            break;
        }
        o += w;
        i += c.length;
        ++chars;
    }
    if (i == n && nul && result == 0) ++i;
    if (o < cap) memset(Dst::at(d, o), 0, Dst::unit_bytes);
    return finish(rec, result, replaced, i, n + nul, o, chars);
}

}  // namespace vmcconv

namespace vmcconv {

// The current converter; NULL after reporting and clearing the record's
// counts when ICU cannot open it.
inline vmcnative::Converter* current_converter(int32_t* rec, const char* name) {
    vmcnative::Converter* c = vmcnative::current();
    if (!c) {
        report(name, "Cannot open converter %s\n", vmcnative::info(vmcnative::current_index())->name);
        if (rec) rec[VMC_REC_CONSUMED] = rec[VMC_REC_UNREAD] = rec[VMC_REC_PRODUCED] = 0;
    }
    return c;
}

}  // namespace vmcconv
