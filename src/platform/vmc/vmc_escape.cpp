// The control-sequence recogniser used by right-to-left layout and the
// debugging printer (see vmc_escape.h).
#include "platform/vmc/vmc_escape.h"

#include <cassert>

namespace vmc {

namespace {

enum { OUTSIDE, AFTER_ESC, FIXED, BEFORE_LENGTH, LENGTH, COUNTED };
constexpr uint32_t ESC = 27;

EscapeRole outside(EscapeScanner* sc, uint32_t b) {
    if (b != ESC) return ESC_TEXT;
    sc->state = AFTER_ESC;
    return ESC_START;
}

// Counts one byte of states FIXED, BEFORE_LENGTH and COUNTED down.
void count_down(EscapeScanner* sc, int next) {
    assert(sc->left > 0);
    if (--sc->left == 0) sc->state = next;
}

}  // namespace

EscapeRole escape_feed(EscapeScanner* sc, uint32_t b) {
    switch (sc->state) {
        case OUTSIDE:
            return outside(sc, b);
        case AFTER_ESC:
            if ((b >= 3 && b <= 18) || (b >= '0' && b <= '7')) {
                sc->state = OUTSIDE;
            } else if (b == 19 || b == 21 || b == 'd') {
                sc->state = FIXED, sc->left = 1;
            } else if (b == 20) {
                sc->state = FIXED, sc->left = 2;
            } else if (b >= 22 && b <= 25) {
                sc->state = BEFORE_LENGTH, sc->left = 2;
            } else {  // the ESC stands alone; this byte is not part of it
                sc->state = OUTSIDE;
                return outside(sc, b);
            }
            return ESC_CONTINUE;
        case FIXED:
            count_down(sc, OUTSIDE);
            return ESC_CONTINUE;
        case BEFORE_LENGTH:
            count_down(sc, LENGTH);
            return ESC_CONTINUE;
        case LENGTH:
            if (b > 32 && b < 256) sc->state = COUNTED, sc->left = static_cast<int>(b) - 32;
            else sc->state = OUTSIDE;
            return ESC_CONTINUE;
        default:
            assert(sc->state == COUNTED);
            count_down(sc, OUTSIDE);
            return ESC_CONTINUE;
    }
}

}  // namespace vmc
