// ICU collation of Vmc strings: the process's root collator with the
// strength that the ignore-case flag chooses, over two VmcUCharIterators.
// When the collator cannot be opened the strings compare in code-point
// order (the order of the characters' values), so every call still answers.
#include <cassert>
#include <climits>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/unicode/icu_wrapper.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/convert_iter.h"
#include "platform/vmc/uni_internal.h"
#include "platform/vmc/vmc_record.h"

namespace {

UCollator* collator;         // the root collator; NULL until opened
int collator_ignore = -1;    // the ignore-case flag that chose its strength; -1 none yet
bool open_failure_logged;    // "Cannot open collator" is logged once

enum { OPTIONS_PLAIN = 12, OPTIONS_PAD = 60 };

// Code-point order within the counts (-1: to the NUL); with pad a spent
// text yields blanks.
int codepoint_compare(int pad, int m, int n, const VmcString* s1, const VmcString* s2, int ignore_case) {
    if (m < 0) m = INT_MAX;
    if (n < 0) n = INT_MAX;
    VmcChar filler = pad ? VmcChar{UNI_BLANK} : 0;
    for (;;) {
        VmcChar c1, c2;
        bool more1 = uni_next_char(s1, m, &c1, filler);
        bool more2 = uni_next_char(s2, n, &c2, filler);
        if (!more1 && !more2) return 0;
        if (ignore_case) c1 = VmcToLower(c1), c2 = VmcToLower(c2);
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
}

// The bytes of a text within a count (-1: to the NUL).
int text_length(const VmcString* s, int count) {
    return static_cast<int>(count < 0 ? strlen(s) : strnlen(s, static_cast<size_t>(count)));
}

}  // namespace

int VmcInitCollator(void) {
    if (collator) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = icu_bound().colOpen("root", &status);
    if (U_FAILURE(status) || !c) {
        if (c) ucol_close(c);
        if (!open_failure_logged)
            al_hook_log(UNI_SRC_ICUSTR, __LINE__, "VmcInitCollator", 0, "Cannot open collator");
        open_failure_logged = true;
        return -1;
    }
    collator = c;
    collator_ignore = -1;
    uni_fast_init(c);
    return 0;
}

int ICUStringNNCmp(int pad, int m, int n, const VmcString* s1, const VmcString* s2, int ignore_case) {
    assert(s1 && s2);
    ignore_case = ignore_case ? 1 : 0;
    int len1 = text_length(s1, m), len2 = text_length(s2, n);
    if (pad) {
        if (m == -1) m = len1;
        if (n == -1) n = len2;
    }
    int width = m > n ? m : n;  // with pad the library pads the shorter text to it
    if (!collator && VmcInitCollator() < 0) return codepoint_compare(pad, m, n, s1, s2, ignore_case);
    int result;
    if (uni_fast_compare(s1, len1, s2, len2, pad ? width : 0, ignore_case, &result)) return result;
    const icu_functions& icu = icu_bound();
    if (ignore_case != collator_ignore) {
        icu.colSetStrength(collator, ignore_case ? UCOL_PRIMARY : UCOL_TERTIARY);
        collator_ignore = ignore_case;
    }
    int32_t rec1[VMC_REC_SIZE], rec2[VMC_REC_SIZE];
    vmc::set_record(rec1, m, -1, pad ? width : m, pad ? OPTIONS_PAD : OPTIONS_PLAIN);
    vmc::set_record(rec2, n, -1, pad ? width : n, pad ? OPTIONS_PAD : OPTIONS_PLAIN);
    VmcIterVmcToUtf16 st1, st2;
    VmcIteratorVmcToUtf16_Initialize(&st1, s1, rec1);
    VmcIteratorVmcToUtf16_Initialize(&st2, s2, rec2);
    UCharIterator it1, it2;
    VmcUCharIteratorInit(&it1, &st1);
    VmcUCharIteratorInit(&it2, &st2);
    UErrorCode status = U_ZERO_ERROR;
    result = icu.colStrcollIter(collator, &it1, &it2, &status);
    VmcIteratorVmcToUtf16_Finalize(&st1, rec1);
    VmcIteratorVmcToUtf16_Finalize(&st2, rec2);
    if (U_FAILURE(status))
        al_hook_log(UNI_SRC_ICUSTR, __LINE__, "ICUStringNNCmp", 0,
                    "ICU returned error code %d (%s) on iteration of strings %s and %s\n", status,
                    icu.errorName(status), s1, s2);
    return result;
}
