// The SQL LIKE compiler: '%' any text, '_' any one character, an optional
// one-byte escape character; the program is anchored at both ends and
// compares characters exactly.
#include "platform/expr/regex_internal.h"

// Writes an anchor, one element per pattern character, then EOL and END, and returns the position
// behind END, or null with expr_err set. "a%" becomes anchor, CHAR a, starred ANY, EOL, END: 6
// bytes. The byte at end is never written.
char* yy_expr_compile_low_level_ansi_like_pattern(char* buf, int escape, char* end, const char* pattern) {
    assert(buf && pattern && end && end >= buf);
    const VmcChar esc = static_cast<unsigned char>(escape);
    yyre::Out out = {reinterpret_cast<unsigned char*>(buf), reinterpret_cast<unsigned char*>(end), false};
    yyre::put(&out, YY_OP_ANCHOR);
    for (const char* p = pattern;;) {
        VmcChar c = yyre::next_char(&p);
        if (c == 0) break;
        if (esc != 0 && c == esc) {
            VmcChar e = yyre::next_char(&p);
            // An escape at the end of the pattern reads 0 here and is rejected too.
            if (e != esc && e != '%' && e != '_') {
                expr_err = YY_RE_ESCAPE;
                return nullptr;
            }
            yyre::put(&out, YY_OP_CHAR);
            yyre::put_char(&out, e);
        } else if (c == '%') {
            yyre::put(&out, YY_OP_ANY | YY_REPEAT_STAR);
        } else if (c == '_') {
            yyre::put(&out, YY_OP_ANY);
        } else {
            yyre::put(&out, YY_OP_CHAR);
            yyre::put_char(&out, c);
        }
        // Later writes could not make the program whole, so the error is left to the check below.
        if (out.full) break;
    }
    yyre::put(&out, YY_OP_EOL);
    yyre::put(&out, YY_OP_END);
    if (out.full) {
        yyre::report(YY_RE_BUFFER, pattern, false);
        return nullptr;
    }
    return reinterpret_cast<char*>(out.pos);
}
