// The recogniser of terminal and form control sequences inside text, fed one
// byte (or character) at a time. ESC (27) starts a sequence; the byte after
// it decides its length: 3..18 and '0'..'7' end it there; 19, 21 and 'd'
// take one more byte, 20 two more, 22..25 two more and a length byte L with
// L - 32 bytes after it; any other byte leaves the ESC alone.
#pragma once

#include <cstdint>

namespace vmc {

enum EscapeRole {
    ESC_TEXT,      // ordinary text
    ESC_START,     // starts a sequence
    ESC_CONTINUE,  // continues the current sequence
};

struct EscapeScanner {
    int state = 0;  // 0 outside a sequence; else where in one (vmc_escape.cpp)
    int left = 0;   // bytes still to come in the current stretch
};

EscapeRole escape_feed(EscapeScanner* scanner, uint32_t byte);

// True while a sequence is open (more bytes of it may follow).
inline bool escape_open(const EscapeScanner& scanner) { return scanner.state != 0; }

}  // namespace vmc
