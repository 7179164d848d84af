// The string comparison entry points: each takes the UTF-T path through
// ICU collation or the classic path through byte, native or weight
// comparisons, and the blank-padded byte equality test.
#include <cassert>
#include <cstring>

#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/uni_internal.h"

namespace {

// Compares Vmc strings by one of two routes chosen on each call: when uni_utft() holds,
// ICUStringNNCmp gets both texts, otherwise they go to native or byte comparison, or to
// uni_classic_padcmp for padded text. Most public functions only fix the case flag and pass on to
// lencmp or strcmp_whole. mem_eq_blankpad and VMCmbs_equal do not consult that switch.
bool empty(const VmcString* s, int count) { return count == 0 || s[0] == 0; }

// The classic length comparison: native or plain bytes.
int classic_lencmp(const VmcString* s1, int m, const VmcString* s2, int n, int native, int ignore_case) {
    if (native == 1) return VmcNativeLenCmp(s1, m, s2, n, ignore_case);
    return ignore_case ? mb_lencmp_lower(s1, m, s2, n) : mb_lencmp(s1, m, s2, n);
}

int lencmp(const VmcString* s1, int m, const VmcString* s2, int n, int native, int ignore_case) {
    // Empty texts are settled before the route is chosen, so they sort first on both. With a count
    // of 0 the text is not read at all.
    if (empty(s1, m)) return empty(s2, n) ? 0 : -1;
    if (empty(s2, n)) return 1;
    if (uni_utft()) return ICUStringNNCmp(0, m, n, s1, s2, ignore_case);
    return classic_lencmp(s1, m, s2, n, native, ignore_case);
}

int strcmp_whole(const VmcString* s1, const VmcString* s2, int native, int ignore_case) {
    assert(s1 && s2);
    if (uni_utft()) return ICUStringNNCmp(0, -1, -1, s1, s2, ignore_case);
    return classic_lencmp(s1, static_cast<int>(strlen(s1)), s2, static_cast<int>(strlen(s2)), native, ignore_case);
}

}  // namespace

int VmcMbsPadCmp(const VmcString* s1, int m, const VmcString* s2, int n) {
    if (uni_utft()) return ICUStringNNCmp(1, m, n, s1, s2, 0);
    return uni_classic_padcmp(s1, m, s2, n);
}

bool mem_eq_blankpad(const char* s1, int m, const char* s2, int n) {
    assert((m <= 0 || s1) && (n <= 0 || s2));
    int common = m < n ? m : n;
    if (common > 0 && memcmp(s1, s2, static_cast<size_t>(common)) != 0) return false;
    const char* rest = m > n ? s1 : s2;
    // Only the longer text has bytes left, and they must be blanks: "ab" with 2 against "ab  "
    // with 4 has common 2, then bytes 2 and 3 are checked. A negative count acts as 0.
    for (int i = common < 0 ? 0 : common, end = m > n ? m : n; i < end; ++i)
        if (rest[i] != ' ') return false;
    return true;
}

int VmcStrLenCmp(const VmcString* s1, int m, const VmcString* s2, int n, int native) {
    return lencmp(s1, m, s2, n, native, 0);
}

int VmcStrLenCaseCmp(const VmcString* s1, int m, const VmcString* s2, int n, int native) {
    return lencmp(s1, m, s2, n, native, 1);
}

int VmcStrNCmp(const VmcString* s1, const VmcString* s2, int n, int native) {
    if (n == 0) return 0;
    if (!s1[0]) return s2[0] ? -1 : 0;
    if (!s2[0]) return 1;
    if (uni_utft()) return ICUStringNNCmp(0, n, n, s1, s2, 0);
    return native == 1 ? VmcNativeNCmp(s1, s2, n) : mb_strncmp(n, s1, s2);
}

int VmcStrCmp(const VmcString* s1, const VmcString* s2, int native) { return strcmp_whole(s1, s2, native, 0); }

int VmcStrCaseCmp(const VmcString* s1, const VmcString* s2, int native) { return strcmp_whole(s1, s2, native, 1); }

int VMCmbs_equal(int n, const VmcString* s1, const VmcString* s2) {
    assert(n <= 0 || (s1 && s2));
    for (int i = 0; i < n; ++i) {
        VmcChar c1 = VMCmbs2wc(s1), c2 = VMCmbs2wc(s2);
        if (c1 != c2) return 0;
        // Returns before the step below, which would pass the NUL. A cut character also decodes to
        // 0, after error 40, and so counts as the end.
        if (c1 == 0) return 1;
        s1 += c1 < 256 ? 1 : 4;
        s2 += c2 < 256 ? 1 : 4;
    }
    return 1;
}
