// Names that go into SQL, and finding a row in an SQL answer.
#include <cstring>

#include "dbadm_informix/inf.h"

namespace {

// Plain ASCII ranges, so the locale cannot widen what counts as a letter.
bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

// Keeps quotes, blanks and semicolons out of SQL built with %s. "zelkdb" passes; null, "", "9db"
// and "a'b" give 0.
int infIdentifierValid(const char* name) {
    if (!name || !ident_start(name[0])) return 0;
    size_t n = 1;
    while (name[n] && ident_char(name[n])) ++n;
    return name[n] == '\0' && n <= INF_IDENTIFIER_MAX ? 1 : 0;
}

// Compares whole lines after trimming trailing blanks, bars and carriage returns: "zelkdb  |"
// matches "zelkdb", "zelkdb2" does not.
int infAnswerHasLine(const char* answer, const char* text) {
    if (!answer || !text) return 0;
    const size_t length = strlen(text);
    for (const char* line = answer; *line;) {
        const char* end = strchr(line, '\n');
        size_t n = end ? static_cast<size_t>(end - line) : strlen(line);
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '|')) --n;
        if (n == length && memcmp(line, text, n) == 0) return 1;
        if (!end) break;
        line = end + 1;
    }
    return 0;
}
