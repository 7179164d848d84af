// The iterators over the UTF-16 units and the code points of a Vmc text.
// They decode one character at a time where they stand and keep nothing
// but their position, so a copy of a state iterates on by itself. A
// character limit is turned into a byte end when the iteration starts.
#include <cassert>
#include <climits>

#include "standins/vmcconvert/handlers.h"
#include "standins/vmcconvert/utf.h"
#include "standins/vmcconvert/vmc_form.h"
#include "standins/vmcconvert/vmcconvert.h"

// Walks a text through one shared state: init sets position, end and option flags from the record,
// peek decodes the character at the position, and the next functions move past it. Both iterators
// use the same helpers and differ only in how a code point is handed out, UTF-16 keeping a pending
// low surrogate between calls. Initialize must come first, and Finalize writes the counts back to
// the record.
static_assert(sizeof(VmcIterVmcToUtf16) == 32 && sizeof(VmcIterVmcToUtf32) == 32);

namespace {

using State = VmcIterVmcToUtf16;

constexpr uint16_t BLANK = 0x20;

// The character at the position: true with its code point, its raw value
// and its byte length; false at the end (limit, NUL, or a failure that
// stops the iteration).
bool peek(State* st, uint32_t* cp, VmcChar* raw, int* length) {
    // Without substitution a failure is final: later calls stop here until reset clears the
    // result.
    if (st->result != 0 && !(st->flags & VMC_ITER_SUBSTITUTE)) return false;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(st->text) + st->pos;
    int32_t left = st->end - st->pos;
    if (left <= 0) return false;
    if (s[0] == 0) {
        // The position stays on the NUL; the flag is what lets finalize count it.
        st->flags |= VMC_ITER_NUL;
        return false;
    }
    // Any byte but the escape is a whole character, and its value is its code point.
    if (s[0] != vmcform::ESCAPE) {
        *cp = *raw = s[0];
        *length = 1;
        return true;
    }
    int have = 1;  // bytes of the character present, the NUL never passed
    while (have < 4 && have < left && s[have] != 0) ++have;
    *raw = 0;
    // The first byte ends up highest: 01 02 03 04 gives 0x01020304, and a character cut off after
    // 01 02 gives 0x0102.
    for (int k = 0; k < have; ++k) *raw = *raw << 8 | s[k];
    *length = have;
    int32_t decoded = -1;
    int failure = VMC_CONV_ERROR;
    // A character cut short by the end or a NUL is an error; a complete one without a code point
    // is merely unconvertible.
    if (have == 4) {
        failure = VMC_CONV_UNCONVERTIBLE;
        if (*raw == vmcform::METAMAX) decoded = static_cast<int32_t>(vmcconv::metamax_code_point(st->flags & VMC_ITER_METAMAX_HIGH));
        else decoded = vmcform::decode(s[1], s[2], s[3]);
    }
    if (decoded >= 0) {
        *cp = static_cast<uint32_t>(decoded);
        return true;
    }
    // The first failure is kept, even when substitution carries the iteration past later ones.
    if (st->result == 0) st->result = static_cast<int8_t>(failure);
    // The has-next, current and next calls all peek at the same character, so without the flag one
    // failure would be reported several times.
    if (!(st->flags & (VMC_ITER_QUIET | VMC_ITER_REPORTED))) {
        st->flags |= VMC_ITER_REPORTED;
        vmcconv::report(st->flags & VMC_ITER_UTF32 ? "VmcIteratorVmcToUtf32" : "VmcIteratorVmcToUtf16",
                        "Vmc character 0x%x at byte %d has no Unicode form\n", *raw, st->pos);
    }
    if (!(st->flags & VMC_ITER_SUBSTITUTE)) return false;
    *cp = vmcform::SUBSTITUTE;
    return true;
}

// A negative capacity means no limit.
bool capacity_left(const State* st) { return st->capacity < 0 || st->units < st->capacity; }

// Padding needs a real capacity; with an unlimited one the blanks would never end.
bool padding(const State* st) { return (st->flags & VMC_ITER_PAD) && st->capacity >= 0 && st->units < st->capacity; }

// Moves past the character at the position; its code point, or -1 at the end.
int64_t take_char(State* st) {
    uint32_t cp;
    VmcChar raw;
    int length;
    if (!peek(st, &cp, &raw, &length)) return -1;
    // Moves by the bytes found, so a truncated character that is substituted is passed as well.
    st->pos += length;
    ++st->chars;
    return cp;
}

void init(State* st, const char* text, const int32_t* rec, uint8_t kind) {
    if (!st) return;
    *st = State{};
    st->text = "";
    st->flags = kind;
    // End and capacity are still zero at this point, so every has-next call answers false.
    if (!text || !rec) return;  // an empty iteration
    const int options = rec[VMC_REC_OPTIONS];
    st->text = text;
    // With no length given, only the NUL ends the text.
    st->end = rec[VMC_REC_SOURCE_LENGTH] < 0 ? INT32_MAX : rec[VMC_REC_SOURCE_LENGTH];
    st->capacity = rec[VMC_REC_DEST_CAPACITY];
    if (options & (VMC_OPT_SUBSTITUTE | VMC_OPT_TEXT)) st->flags |= VMC_ITER_SUBSTITUTE;
    if (options & VMC_OPT_QUIET) st->flags |= VMC_ITER_QUIET;
    if (options & VMC_OPT_METAMAX_HIGH) st->flags |= VMC_ITER_METAMAX_HIGH;
    if (options & VMC_OPT_PAD) st->flags |= VMC_ITER_PAD;
    if (rec[VMC_REC_CHAR_LIMIT] >= 0) {
        // The limit as a byte end; the walk stops at the NUL and reports nothing.
        State walk = *st;
        // Substitution keeps the walk going over characters without a code point, so they count
        // towards the limit. A limit of 2 over a single byte and a four-byte character gives the
        // end 5.
        walk.flags |= VMC_ITER_SUBSTITUTE | VMC_ITER_QUIET;
        for (int32_t k = 0; k < rec[VMC_REC_CHAR_LIMIT] && take_char(&walk) >= 0; ++k) {
        }
        st->end = walk.pos;
    }
}

// Text, end, capacity and options survive, so the same iteration can run again and may report a
// failure anew.
void reset(State* st) {
    st->pos = st->units = st->chars = 0;
    st->low = 0;
    st->result = 0;
    st->flags &= static_cast<uint8_t>(~(VMC_ITER_NUL | VMC_ITER_REPORTED));
}

void finalize(State* st, int32_t* rec) {
    if (!st || !rec) return;
    bool nul = st->flags & VMC_ITER_NUL;
    // The NUL counts only once a call has met it. After two next calls on "ab" the count is 2; one
    // more has-next call, given spare capacity, makes it 3.
    rec[VMC_REC_CONSUMED] = st->pos + nul;
    // Nothing is left unread after a NUL, even if the given length reaches further.
    rec[VMC_REC_UNREAD] = nul || st->end == INT32_MAX ? 0 : st->end - st->pos;
    rec[VMC_REC_PRODUCED] = st->units;
}

// Input calls look at the text alone: neither the capacity nor a pending low surrogate matters to
// them.
bool has_next_input(State* st) {
    uint32_t cp;
    VmcChar raw;
    int length;
    return peek(st, &cp, &raw, &length);
}

VmcChar current_input(State* st) {
    uint32_t cp;
    VmcChar raw = 0;
    int length;
    // Zero stands for the end, which is unambiguous because a NUL is never handed out as a
    // character.
    return peek(st, &cp, &raw, &length) ? raw : 0;
}

VmcChar next_input(State* st) {
    uint32_t cp;
    VmcChar raw = 0;
    int length;
    if (!peek(st, &cp, &raw, &length)) return 0;
    st->pos += length;
    ++st->chars;
    // A pending low surrogate belongs to a character before the new position and must not come out
    // after this step.
    st->low = 0;
    return raw;
}

// --- UTF-16 units --------------------------------------------------------------

bool has_next16(State* st) {
    if (!capacity_left(st)) return false;
    uint32_t cp;
    VmcChar raw;
    int length;
    // The low surrogate is tested first, since its character is already consumed and may have been
    // the last one.
    return st->low != 0 || peek(st, &cp, &raw, &length) || padding(st);
}

uint16_t current16(State* st) {
    if (!capacity_left(st)) return 0;
    if (st->low) return st->low;
    uint32_t cp;
    VmcChar raw;
    int length;
    // Shows the high surrogate without storing the low one; only next16 changes the pending half.
    if (peek(st, &cp, &raw, &length)) return cp > 0xFFFF ? vmcutf::high_of(cp) : static_cast<uint16_t>(cp);
    return padding(st) ? BLANK : 0;
}

uint16_t next16(State* st) {
    if (!capacity_left(st)) return 0;
    if (st->low) {
        uint16_t low = st->low;
        st->low = 0;
        ++st->units;
        return low;
    }
    int64_t cp = take_char(st);
    if (cp < 0) {
        // Past the end each call gives one blank until the capacity is full: "ab" with capacity 4
        // and padding gives two.
        if (!padding(st)) return 0;
        ++st->units;
        return BLANK;
    }
    ++st->units;
    if (cp > 0xFFFF) {
        // The position has already passed the whole character. U+1F600 returns 0xD83D now and
        // leaves 0xDE00 for the next call, so it counts as one character but two units.
        st->low = vmcutf::low_of(static_cast<uint32_t>(cp));
        return vmcutf::high_of(static_cast<uint32_t>(cp));
    }
    return static_cast<uint16_t>(cp);
}

// --- code points -----------------------------------------------------------------

bool has_next32(State* st) {
    // Capacity is counted in code points here, so U+1F600 takes one place, not two.
    if (!capacity_left(st)) return false;
    uint32_t cp;
    VmcChar raw;
    int length;
    return peek(st, &cp, &raw, &length) || padding(st);
}

uint32_t current32(State* st) {
    if (!capacity_left(st)) return 0;
    uint32_t cp;
    VmcChar raw;
    int length;
    if (peek(st, &cp, &raw, &length)) return cp;
    return padding(st) ? BLANK : 0;
}

uint32_t next32(State* st) {
    if (!capacity_left(st)) return 0;
    int64_t cp = take_char(st);
    if (cp < 0) {
        if (!padding(st)) return 0;
        // Blanks count as produced units, which is what ends the padding.
        ++st->units;
        return BLANK;
    }
    ++st->units;
    return static_cast<uint32_t>(cp);
}

}  // namespace

// The entry points that both iterators share, on their common state.
#define VMC_ITERATOR_INPUT_UNITS(KIND, STATE)                                                                       \
    bool VmcIteratorVmcTo##KIND##_HasNextInputUnit(STATE* state) { return has_next_input(state); }                  \
    void VmcIteratorVmcTo##KIND##_SkipCurrentInputUnit(STATE* state) { next_input(state); }                         \
    VmcChar VmcIteratorVmcTo##KIND##_GetCurrentInputUnit(STATE* state) { return current_input(state); }             \
    VmcChar VmcIteratorVmcTo##KIND##_GetNextInputUnit(STATE* state) { return next_input(state); }                   \
    void VmcIteratorVmcTo##KIND##_Reset(STATE* state) { reset(state); }                                            \
    void VmcIteratorVmcTo##KIND##_Finalize(STATE* state, int32_t* record) { finalize(state, record); }

void VmcIteratorVmcToUtf16_Initialize(VmcIterVmcToUtf16* state, const char* text, int32_t* record) {
    init(state, text, record, 0);
}
bool VmcIteratorVmcToUtf16_HasNext(VmcIterVmcToUtf16* state) { return has_next16(state); }
void VmcIteratorVmcToUtf16_SkipCurrent(VmcIterVmcToUtf16* state) { next16(state); }
uint16_t VmcIteratorVmcToUtf16_GetCurrent(VmcIterVmcToUtf16* state) { return current16(state); }
uint16_t VmcIteratorVmcToUtf16_GetNext(VmcIterVmcToUtf16* state) { return next16(state); }
VMC_ITERATOR_INPUT_UNITS(Utf16, VmcIterVmcToUtf16)

void VmcIteratorVmcToUtf32_Initialize(VmcIterVmcToUtf32* state, const char* text, int32_t* record) {
    // The flag chooses the name used in reports, and reset leaves it in place.
    init(state, text, record, VMC_ITER_UTF32);
}
bool VmcIteratorVmcToUtf32_HasNext(VmcIterVmcToUtf32* state) { return has_next32(state); }
void VmcIteratorVmcToUtf32_SkipCurrent(VmcIterVmcToUtf32* state) { next32(state); }
uint32_t VmcIteratorVmcToUtf32_GetCurrent(VmcIterVmcToUtf32* state) { return current32(state); }
uint32_t VmcIteratorVmcToUtf32_GetNext(VmcIterVmcToUtf32* state) { return next32(state); }
VMC_ITERATOR_INPUT_UNITS(Utf32, VmcIterVmcToUtf32)
