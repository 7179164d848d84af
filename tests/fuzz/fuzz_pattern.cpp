// Pattern programs. The first byte chooses the compiler: bit 0 clear, a
// regular expression; set, a LIKE pattern whose escape byte comes next. Then
// the pattern text up to a NUL and the subject text. The program is
// compiled into a buffer whose end is guarded, measured, and run against the
// subject and its suffixes under a bounded step budget.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/expr/expr.h"
#include "platform/expr/regex.h"

namespace {

enum { PROGRAM_SIZE = 2048, GUARD = 0x5A };

void quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool ready = [] {
        yy_set_error_callback(quiet);
        yy_set_match_budget(20000);
        return true;
    }();
    (void)ready;
    zf::Input in{data, size};
    int mode = in.byte();
    int escape = (mode & 1) ? in.byte() : 0;
    std::string pattern = in.text();
    std::string subject = in.text();

    std::vector<char> buf(PROGRAM_SIZE, GUARD);
    char* last = buf.data() + PROGRAM_SIZE - 1;
    expr_err = 0;
    char* end = (mode & 1) ? yy_expr_compile_low_level_ansi_like_pattern(buf.data(), escape, last, pattern.c_str())
                           : yy_expr_compile_low_level(buf.data(), pattern.c_str(), last);
    if (*last != GUARD) __builtin_trap();  // the buffer's last byte is never written
    if (end) {
        if (end < buf.data() || end > last) __builtin_trap();
        if (yy_pattern_size(buf.data()) < 0) __builtin_trap();  // an opcode no compiler writes
        for (size_t from = 0; from <= subject.size() && from < 4; ++from) yy_regexec(buf.data(), subject.c_str() + from);
    }
    expr_err = 0;
    return 0;
}
