// Byte order of trace payloads: which fields of each record type and subtype
// are 16- and 32-bit numbers, and their conversion to and from network order.
// The converter is chosen once: none on big-endian hosts.
#include <arpa/inet.h>

#include <cstring>

#include "platform/trace/trace_internal.h"

namespace {

// The numeric fields of one payload layout, by offset; -1 ends a list.
struct layout {
    // Each array needs room for its closing -1: q8 fills s32 completely with 15 offsets and the
    // end mark, so a longer list needs a larger array.
    int8_t s16[4];
    int8_t s32[16];
};

// Not quite empty: offset 0, the subtype itself, is still converted for a record whose layout is
// unknown.
const layout NONE = {{0, -1}, {-1}};

// Types share a layout where their numbers sit at the same offsets; s2 serves types 1, 3 and 4.
// The subtype must be in host order.
const layout* layout_of(int type, int subtype) {
    static const layout p0 = {{0, 2, 4, -1}, {8, 12, -1}};
    static const layout p1 = {{0, -1}, {4, 8, -1}};
    static const layout p2 = {{0, -1}, {8, -1}};
    static const layout s01 = {{0, 16, 18, -1}, {4, 8, 12, -1}};
    static const layout s2 = {{0, -1}, {4, 8, 12, -1}};
    static const layout s34 = {{0, -1}, {12, 20, 24, -1}};
    static const layout r0 = {{0, 20, -1}, {4, 8, 12, 16, 24, -1}};
    static const layout r1 = {{0, 16, -1}, {4, 8, 12, 20, -1}};
    static const layout t01 = {{0, 16, -1}, {4, 8, 12, -1}};
    static const layout t2 = {{0, -1}, {4, -1}};
    static const layout t34 = {{0, -1}, {4, 8, 12, 20, 24, -1}};
    static const layout q0 = {{0, 12, 14, -1}, {4, 8, -1}};
    static const layout q8 = {{0, -1}, {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, -1}};
    static const layout q10 = {{0, -1}, {4, 8, -1}};
    static const layout q100 = {{0, 16, -1}, {4, 8, 12, -1}};
    switch (type) {
    case 0:
        return subtype == 0 ? &p0 : subtype == 1 ? &p1 : subtype == 2 ? &p2 : &NONE;
    case 1:
        if (subtype == 0 || subtype == 1) return &s01;
        if (subtype == 2 || (subtype >= 5 && subtype <= 7)) return &s2;
        if (subtype == 3 || subtype == 4) return &s34;
        return &NONE;
    case 2:
        return subtype == 0 ? &r0 : subtype == 1 ? &r1 : &NONE;
    case 3:
        if (subtype == 0 || subtype == 1) return &t01;
        if (subtype == 2) return &t2;
        if (subtype == 3 || subtype == 4) return &t34;
        if (subtype == 5 || subtype == 6) return &s2;
        return &NONE;
    case 4:
        if (subtype == 0) return &q0;
        if ((subtype >= 1 && subtype <= 5) || subtype == 9 || (subtype >= 101 && subtype <= 105)) return &s2;
        if (subtype == 8 || subtype == 108) return &q8;
        if (subtype == 10 || subtype == 208) return &q10;
        if (subtype == 100) return &q100;
        return &NONE;
    default:
        return &NONE;
    }
}

// Copies through memcpy because a payload need not be aligned for 16-bit access.
inline uint16_t get16(const unsigned char* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline void put16(unsigned char* p, uint16_t v) { memcpy(p, &v, 2); }
inline void swap32(unsigned char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}

void convert_swapping(int type, unsigned char* p, int length, int direction) {
    for (;;) {
        if (length < 2) return;
        uint16_t raw = get16(p);
        // The layout is chosen by the host-order subtype, read before the bytes are swapped.
        // Outgoing data (direction 0) has it already; incoming data needs ntohs, so subtype 8 read
        // as 0x0800 becomes 8 again.
        uint16_t subtype = direction == 0 ? raw : ntohs(raw);
        // An escape takes 8 bytes, with a 16-bit number at 0 and a 32-bit one at 4, and the record
        // proper follows under the same type.
        if (subtype == KREV_ESCAPE) {
            put16(p, __builtin_bswap16(raw));
            if (length >= 8) swap32(p + 4);
            p += 8;
            // A length below 8 turns negative here, and the check at the top of the loop then ends
            // the work before p is read.
            length -= 8;
            continue;
        }
        const layout* l = layout_of(type, subtype);
        // A field that does not fit wholly into length is left alone: with layout s01 and 18
        // bytes, the number at 16 is converted and the one at 18 is skipped.
        for (const int8_t* o = l->s16; *o >= 0; ++o)
            if (*o + 2 <= length) put16(p + *o, __builtin_bswap16(get16(p + *o)));
        for (const int8_t* o = l->s32; *o >= 0; ++o)
            if (*o + 4 <= length) swap32(p + *o);
        return;
    }
}

void convert_none(int, unsigned char*, int, int) {}

void (*converter)(int, unsigned char*, int, int) = nullptr;

}  // namespace

void krev_to_network(int type, void* payload, int length, int direction) {
    // htons changes nothing exactly when the host already uses network order.
    if (!converter) converter = htons(1) == 1 ? convert_none : convert_swapping;
    if (payload) converter(type, static_cast<unsigned char*>(payload), length, direction);
}

void krev_payload_to_network(int type, void* payload, int length) { krev_to_network(type, payload, length, 0); }

void krev_payload_from_network(int type, void* payload, int length) { krev_to_network(type, payload, length, 1); }

// Reads the subtype as it stands, so the payload must be in host order: before conversion to the
// network or after conversion from it. No length is passed, so the caller must ensure that the
// subtype is there, also behind an escape.
krev_time* krev_record_time(int type, void* payload) {
    unsigned char* p = static_cast<unsigned char*>(payload);
    if (!p) return nullptr;
    uint16_t subtype = get16(p);
    if (subtype == KREV_ESCAPE) {
        p += 8;
        subtype = get16(p);
    }
    // Stays -1 for records without a time. Offset 0 could not mean that clearly, being a real
    // position in the payload.
    int at = -1;
    switch (type) {
    case 0: at = subtype == 0 ? 8 : (subtype == 1 || subtype == 4) ? 4 : -1; break;
    case 1: at = subtype <= 7 ? 4 : -1; break;
    case 2: at = subtype <= 1 ? 4 : -1; break;
    // Subtype 2 is left out although its layout has a 32-bit number at offset 4.
    case 3: at = (subtype <= 1 || (subtype >= 3 && subtype <= 6)) ? 4 : -1; break;
    case 4:
        at = ((subtype >= 1 && subtype <= 5) || subtype == 9 || (subtype >= 101 && subtype <= 105)) ? 4 : -1;
        break;
    default: break;
    }
    // The result points into the payload, so writing through it changes the record, and it lasts
    // only as long as the payload.
    return at < 0 ? nullptr : reinterpret_cast<krev_time*>(p + at);
}
