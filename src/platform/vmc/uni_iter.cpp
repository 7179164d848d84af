// VmcUCharIterator: ICU's character iterator over the conversion library's
// Vmc-to-UTF-16 iterator, so that ICU collates Vmc text without a UTF-16
// copy. Positions count UTF-16 units. Fields of the record as used here:
//   context        the library's iterator state of the text
//   length         units of the text; 0 while not yet known
//   index          the iteration position
//   limit          units already taken from the library's iterator
//   reservedField  the last unit taken (the unit at limit - 1)
// The length is counted only when ICU asks for it, on a copy of the state.
#include <cassert>

#include "platform/vmc/convert_iter.h"
#include "platform/vmc/uni_bridge.h"

namespace {

VmcIterVmcToUtf16* state_of(UCharIterator* it) {
    return static_cast<VmcIterVmcToUtf16*>(const_cast<void*>(it->context));
}

bool length_known(const UCharIterator* it) { return it->length > 0; }

// Takes the next unit; false at the end of the text (the library answers
// 0 there, which no unit of a text is), its length then known.
bool take(UCharIterator* it) {
    uint16_t unit = VmcIteratorVmcToUtf16_GetNext(state_of(it));
    if (!unit) {
        it->length = it->limit;
        return false;
    }
    it->reservedField = unit;
    ++it->limit;
    return true;
}

// Takes units until limit reaches target; false when the text ends first.
bool take_upto(UCharIterator* it, int32_t target) {
    while (it->limit < target)
        if (!take(it)) return false;
    return true;
}

int32_t length_of(UCharIterator* it) {
    if (!length_known(it)) {
        VmcIterVmcToUtf16 copy = *state_of(it);
        int32_t count = 0;
        while (VmcIteratorVmcToUtf16_GetNext(&copy)) ++count;
        it->length = it->limit + count;
    }
    return it->length;
}

int32_t vmc_get_index(UCharIterator* it, UCharIteratorOrigin origin) {
    switch (origin) {
        case UITER_CURRENT: return it->index;
        case UITER_LIMIT:
        case UITER_LENGTH: return length_of(it);
        default: return 0;
    }
}

int32_t vmc_move(UCharIterator* it, int32_t delta, UCharIteratorOrigin origin) {
    int32_t target;
    switch (origin) {
        case UITER_CURRENT: target = it->index + delta; break;
        case UITER_LIMIT:
        case UITER_LENGTH: target = length_of(it) + (delta < 0 ? delta : 0); break;
        default: target = delta; break;
    }
    if (target <= 0) return it->index = 0;
    if (length_known(it) && target > it->length) target = it->length;
    if (target > it->limit && !take_upto(it, target)) target = it->limit;
    return it->index = target;
}

UBool vmc_has_next(UCharIterator* it) {
    if (it->index < it->limit) return true;
    if (length_known(it)) return it->index < it->length;
    if (!take_upto(it, it->index)) return false;
    if (VmcIteratorVmcToUtf16_HasNext(state_of(it))) return true;
    it->length = it->index;
    return false;
}

UBool vmc_has_previous(UCharIterator* it) { return it->index > 0; }

UChar32 vmc_current(UCharIterator* it) {
    if (it->limit == it->index + 1) return it->reservedField;
    VmcIterVmcToUtf16* st = state_of(it);
    if (it->limit > it->index + 1) {
        VmcIteratorVmcToUtf16_Reset(st);
        it->limit = 0;
    }
    if (!take_upto(it, it->index)) return U_SENTINEL;
    assert(it->limit == it->index);
    if (length_known(it) && it->index >= it->length) return U_SENTINEL;
    if (uint16_t unit = VmcIteratorVmcToUtf16_GetCurrent(st)) return unit;
    it->length = it->index;
    return U_SENTINEL;
}

UChar32 vmc_next(UCharIterator* it) {
    if (it->limit != it->index) {
        UChar32 c = vmc_current(it);
        if (c >= 0) ++it->index;
        return c;
    }
    // Steady forward reading: take the unit at index directly.
    if ((length_known(it) && it->index >= it->length) || !take(it)) return U_SENTINEL;
    ++it->index;
    return it->reservedField;
}

UChar32 vmc_previous(UCharIterator* it) {
    if (it->index <= 0) return U_SENTINEL;
    --it->index;
    return vmc_current(it);
}

int32_t vmc_reserved(UCharIterator*, int32_t) { return 0; }

uint32_t vmc_get_state(const UCharIterator* it) { return static_cast<uint32_t>(it->index); }

void vmc_set_state(UCharIterator* it, uint32_t state, UErrorCode* status) {
    if (status && U_FAILURE(*status)) return;
    it->index = static_cast<int32_t>(state);
}

// The empty iterator: no text; it answers 0, false or the end (U_SENTINEL).
int32_t empty_get_index(UCharIterator*, UCharIteratorOrigin) { return 0; }
int32_t empty_move(UCharIterator*, int32_t, UCharIteratorOrigin) { return 0; }
UBool empty_has(UCharIterator*) { return false; }
UChar32 empty_char(UCharIterator*) { return U_SENTINEL; }
uint32_t empty_get_state(const UCharIterator*) { return 0; }
void empty_set_state(UCharIterator*, uint32_t, UErrorCode*) {}

const UCharIterator vmc_template = {
    nullptr, 0, 0, 0, 0, 0, vmc_get_index, vmc_move, vmc_has_next, vmc_has_previous, vmc_current, vmc_next,
    vmc_previous, vmc_reserved, vmc_get_state, vmc_set_state,
};

const UCharIterator empty_template = {
    nullptr, 0, 0, 0, 0, 0, empty_get_index, empty_move, empty_has, empty_has, empty_char, empty_char,
    empty_char, vmc_reserved, empty_get_state, empty_set_state,
};

}  // namespace

void VmcUCharIteratorInit(UCharIterator* iterator, VmcIterVmcToUtf16* state) {
    if (!iterator) return;
    *iterator = state ? vmc_template : empty_template;
    iterator->context = state;
}
