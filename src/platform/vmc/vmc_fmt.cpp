// printf formats over Vmc text: protecting the '%' bytes inside multibyte
// characters from printf, the debugging printer, and the ASCII test.
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_escape.h"
#include "platform/vmc/vmc_record.h"

namespace {

enum {
    FORMAT_SIZE = 1024,        // the protected format: 1023 bytes and the NUL
    TEXT_SIZE = 2048,          // the formatted text
    NATIVE_SIZE = 1024,        // bytes converted to native
    SHOWN_CHARS = 4096,        // characters shown in mode 2, with the 0
};

// Buffered writes to the error stream.
struct ErrOut {
    // Nothing writes the remainder out when the object goes away, so its user has to call flush at
    // the end, as show_text does.
    char buf[512];
    int len = 0;

    void put(const char* s, int n) {
        // Flushing first keeps the output in order, also for a piece too big for the buffer, which
        // is then written directly. With 500 bytes held, a piece of 20 would make 520, so the 500
        // go out and the 20 start a fresh buffer.
        if (len + n > static_cast<int>(sizeof buf)) flush();
        if (n > static_cast<int>(sizeof buf)) {
            fwrite(s, 1, static_cast<size_t>(n), stderr);
            return;
        }
        memcpy(buf + len, s, static_cast<size_t>(n));
        len += n;
    }
    void put(const char* s) { put(s, static_cast<int>(strlen(s))); }
    void putf(const char* fmt, unsigned v) __attribute__((format(printf, 2, 0))) {
        char t[32];
        int n = snprintf(t, sizeof t, fmt, v);
        put(t, n < 0 ? 0 : n < static_cast<int>(sizeof t) ? n : static_cast<int>(sizeof t) - 1);
    }
    void flush() {
        if (len) fwrite(buf, 1, static_cast<size_t>(len), stderr);
        len = 0;
    }
};

// One character as mode 2 of VMCdebug_print shows it.
void show_char(ErrOut* o, VmcChar c) {
    char byte = static_cast<char>(c);
    // The order of the tests matters: newline is taken out before the control range, which prints
    // c + 64, so 27 shows as "^[". Values that no range claims, such as 31 or 127, end up in the
    // forms with a question mark.
    if (c == 10) o->put("\n");
    else if (c >= 1 && c <= 30) o->putf("^%c", c + 64);
    else if (c >= 32 && c <= 126) o->put(&byte, 1);
    else if (c >= 160 && c <= 255) o->putf("<%02x>", c);
    else if (c >= 139 && c <= 154) o->putf("CF(%d)", c - 139);
    else if (c >= 128 && c <= 138) o->putf("LDC(%d)", c - 128);
    else if (c >= 512 && c <= 9299) o->putf("[KEY:%d]", c);
    else if (c >= 0x9B000000) o->putf("[%4x]", c);
    else if (c < 255) o->putf("<%02x?>", c);
    else o->putf("<%4x?>", c);
}

// The text character by character, control sequences in "[ESC:" and "]".
void show_text(const char* text) {
    VmcChar chars[SHOWN_CHARS];
    VMCmbstowcs_max(SHOWN_CHARS, chars, text);
    ErrOut o;
    vmc::EscapeScanner sc;
    bool open = false;
    for (const VmcChar* c = chars; *c; ++c) {
        vmc::EscapeRole role = vmc::escape_feed(&sc, *c);
        // escape_feed still answers ESC_CONTINUE for the last byte of a sequence, so the bracket
        // can close only when the next character arrives. A lone ESC before "A" prints as
        // "[ESC:^[]A".
        if (open && role != vmc::ESC_CONTINUE) o.put("]"), open = false;
        if (role == vmc::ESC_START) o.put("[ESC:"), open = true;
        show_char(&o, *c);
    }
    if (open) o.put("]");
    o.flush();
}

void show_native(const char* text) {
    char native[NATIVE_SIZE + 1];
    int32_t rec[VMC_REC_SIZE];
    vmc::set_record(rec, vmc::whole_chars(text, NATIVE_SIZE), -1, NATIVE_SIZE, VMC_OPT_SUBSTITUTE);
    VmcConvertVmcToNative(text, native, rec);
    int n = rec[VMC_REC_PRODUCED];
    // The produced count is clamped to 0..1024 before it serves as an index; the extra byte of the
    // buffer takes the NUL.
    native[n < 0 ? 0 : n > NATIVE_SIZE ? NATIVE_SIZE : n] = 0;
    fputs(native, stderr);
}

}  // namespace

int VMCprotect_format(int n, const char* fmt, char* out, int protect) {
    if (n <= 0) return 0;
    assert(out);
    int changed = 0;
    int inside = 0;  // bytes of a multibyte character still to come
    int i = 0;
    for (; fmt && i < n - 1 && fmt[i]; ++i) {
        char c = fmt[i];
        // Only the three bytes after a VMC_ESCAPE byte are swapped between '%' and 1; a '%'
        // outside them stays a real conversion. Each byte is read before the same position is
        // written, so out may be fmt itself.
        if (inside > 0) {
            --inside;
            if (protect && c == '%') c = 1, ++changed;
            else if (!protect && c == 1) c = '%', ++changed;
        } else if (static_cast<unsigned char>(c) == VMC_ESCAPE) {
            inside = 3;
        }
        out[i] = c;
    }
    out[i] = 0;
    return changed;
}

void VMCdebug_print(int mode, const char* fmt, ...) {
    char format[FORMAT_SIZE];
    VMCprotect_format(FORMAT_SIZE, fmt, format, 1);
    char text[TEXT_SIZE];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) text[0] = 0;
    else if (n >= TEXT_SIZE) text[vmc::whole_chars(text, TEXT_SIZE - 1)] = 0;
    // Undoes the swap once vsnprintf has run; restoring earlier would let it take those bytes for
    // conversions.
    VMCprotect_format(TEXT_SIZE, text, text, 0);
    switch (mode & 3) {
        case 1: show_native(text); break;
        case 2: show_text(text); break;
        default: fputs(text, stderr); break;
    }
}

int VMCis_ascii(const VmcString* s, int n) {
    assert(s);
    for (int i = 0; i < n && s[i]; ++i)
        if (s[i] & 0x80) return 0;
    return 1;
}
