// Reading lib/datecurr once: the whole text in memory, cut before the first
// line of each kind, with the first line of each kind recorded.
#include <sys/stat.h>

#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/lang/datecurr_internal.h"
#include "platform/log/log.h"
#include "platform/stream/stream.h"

namespace {

const char TAGS[] = "ACDTU";  // by slot

// Bytes of lib/datecurr that are read at most.
constexpr int64_t FILE_MAX = 16 << 20;

datecurr_index* table = nullptr;
bool tried = false;

// Records the first line of each kind and cuts the text before it.
void index_text(datecurr_index* t) {
    for (char* line = t->text; *line;) {
        char* p = line + strspn(line, " \t");
        if (*p && *p != '\n' && *p != '\r') {
            const char* tag = strchr(TAGS, *p);
            if (!tag) {
                al_hook_log(__FILE__, __LINE__, "user", 0, "Invalid tag in datecurr (%c)", *p);
            } else if (p[1] == '|' && !t->first[tag - TAGS]) {
                t->first[tag - TAGS] = p;
                if (line > t->text) line[-1] = 0;
            }
        }
        char* end = strchr(p, '\n');
        if (!end) break;
        line = end + 1;
    }
}

// Reads the whole stream into the text of size bytes: true when all came.
bool read_text(al_stream* s, char* text, int64_t size) {
    if (sseek(s, 0, SEEK_SET) != 0) return false;
    int32_t got = size ? sread(s, text, static_cast<int32_t>(size)) : 0;
    if (got != size) return false;
    text[size] = 0;
    return true;
}

datecurr_index* load(void) {
    al_stream* s = open_qhv_file("lib/datecurr");
    if (!s) return nullptr;
    struct stat st = {};
    int fd = sfileno(s);
    int64_t mtime = fd >= 0 && fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
    int64_t size = sseek(s, 0, SEEK_END);
    datecurr_index* t = nullptr;
    if (size < 0 || size > FILE_MAX) {
        al_hook_log(__FILE__, __LINE__, "user", 0, "Cannot read datecurr (size %lld)", static_cast<long long>(size));
    } else {
        bool fresh = false;
        t = datecurr_place(mtime, size, &fresh);
        if (t && fresh) {
            bool filled = read_text(s, t->text, size);
            if (filled) index_text(t);
            datecurr_publish(t, filled);
            if (!filled) {
                al_hook_log(__FILE__, __LINE__, "user", LOG_ERRNO_TEXT, "Cannot read datecurr");
                t = nullptr;
            }
        }
    }
    sclose(s);
    return t;
}

}  // namespace

int datecurr_slot(int kind) { return kind >= 1 && kind <= 9 && (kind & 1) ? (kind - 1) / 2 : -1; }

datecurr_index* datecurr_table(void) {
    if (!tried) {
        tried = true;
        table = load();
    }
    return table;
}

void datecurr_reset(void) {
    table = nullptr;
    tried = false;
}
