// Filling fields with one character (or with the extreme characters of the
// current locale) and replacing the meta-maximum character.
#include <cassert>
#include <climits>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_init.h"

namespace {

// len bytes of buf with the character of size bytes (1 or 4) at c; a
// multibyte character as often as it fits whole, blanks after it.
void fill(VmcString* buf, int len, const char* c, int size) {
    assert(size == 1 || size == 4);
    if (len <= 0) return;
    if (size == 1) {
        memset(buf, *c, static_cast<size_t>(len));
        return;
    }
    int whole = len / 4 * 4;
    for (int i = 0; i < whole; i += 4) memcpy(buf + i, c, 4);
    memset(buf + whole, ' ', static_cast<size_t>(len - whole));
}

// The locale's extreme of each VmcStringSetUltim kind.
const int extreme_of_kind[8] = {
    VMC_EXT_MB_DB_MAX, VMC_EXT_MB_FORMS_MAX, VMC_EXT_SB_DB_MAX, VMC_EXT_SB_FORMS_MAX,
    VMC_EXT_MB_DB_MIN, VMC_EXT_MB_FORMS_MIN, VMC_EXT_SB_DB_MIN, VMC_EXT_SB_FORMS_MIN,
};

}  // namespace

void VmcStringFill(VmcString* buf, int len, const VmcString* p) {
    assert(buf && p);
    VmcChar c;
    int size = vmc::decode(p, LONG_MAX, &c);
    if (size == vmc::DECODE_CUT) size = 4, p = "    ";  // no whole character: blanks
    fill(buf, len, p, size == 4 ? 4 : 1);
}

void VmcStringSetUltim(int kind, VmcString* buf, int len) {
    assert(buf);
    if (kind < 0 || kind > 7) {
        al_hook_log("logic/lib/mb/mbfun", __LINE__, "VmcStringSetUltim", 0, "Unknown flag\n");
        if (len > 0) memset(buf, 0, static_cast<size_t>(len));
        return;
    }
    VmcChar c = VMCcurrent_locale()->vmc_ext[extreme_of_kind[kind]];
    char bytes[4];
    int size = (kind & 2) || c < 256 ? 1 : 4;
    if (size == 1) bytes[0] = static_cast<char>(c);
    else VMCwctomb(c, bytes);
    fill(buf, len, bytes, size);
}

void VMCreplace_metamax(VmcString* s, VmcChar c) {
    assert(s);
    if (c < 256 || !VMCwc_valid(c)) return;  // only a multibyte character fits in place
    VmcChar d;
    for (int r; (r = vmc::decode(s, LONG_MAX, &d)) > 0; s += r)
        if (d == VMC_METAMAX) VMCwctomb(c, s);
}
