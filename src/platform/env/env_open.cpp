// Opening files relative to the installation root, locally and on the
// remote installation host.
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/env/env_deps.h"
#include "platform/env/env_internal.h"
#include "platform/host/last_error.h"
#include "platform/os/fatal.h"
#include "platform/stream/sopen.h"
#include "platform/text/snprintf.h"

namespace {

// Turns a printf-style file name into a ';'-joined list of places under ${QHV} and hands that list
// to sopen. The variadic openers all go through open_qhv_file_va, which formats the name, has
// qhv_file_names expand it and opens the result. ${QHV} goes into the list as literal text; the
// root is not filled in here. A name that is too long or yields no place fails before sopen is
// called.
enum {
    QHV_FILE_NAME_SIZE = 260,  // the formatted name
    QHV_FILE_LIST_SIZE = 512,  // the name list handed to the opener
};

// Appends "[;][<host>!]${QHV}/<alt>" to list; false when the list would
// not fit in size bytes.
bool append(std::string* list, const char* host, const std::string& alt, size_t size) {
    char piece[QHV_FILE_LIST_SIZE];
    int n = al_snprintf(piece, sizeof piece, "%s%s%s${QHV}/%s", list->empty() ? "" : ";",
                        host ? host : "", host ? "!" : "", alt.c_str());
    // The extra 1 is the closing NUL: a first piece for a.txt is ${QHV}/a.txt, 12 characters, and
    // needs a size of 13.
    if (n < 0 || list->size() + static_cast<size_t>(n) + 1 > size) return false;
    list->append(piece);
    return true;
}

}  // namespace

// With remote host h, the name a;;b becomes ${QHV}/a;h!${QHV}/a;${QHV}/b;h!${QHV}/b, so each local
// place comes before its remote twin and the empty part is dropped.
int qhv_file_names(char* list, int size, int flags, const char* name) {
    assert(list && size > 0 && name);
    bool local_only = flags & QHV_FILE_LOCAL;
    const char* remote = !env_mode_ab() && !local_only ? get_qhv_rem() : nullptr;
    std::string out;
    const char* p = name;
    std::string alt;
    while (env_next_piece(&p, ';', &alt)) {
        if (alt.empty()) continue;
        bool ok = true;
        // QHV_FILE_LOCAL overrides the remote-only switch. With that switch on and no host to use,
        // neither append runs and the call still returns 1, with an empty list.
        if (!env_remote_only() || local_only) ok = append(&out, nullptr, alt, static_cast<size_t>(size));
        if (ok && remote) ok = append(&out, remote, alt, static_cast<size_t>(size));
        if (!ok) {
            list[0] = 0;
            al_set_error(ENAMETOOLONG);
            return 0;
        }
    }
    memcpy(list, out.c_str(), out.size() + 1);
    return 1;
}

al_stream* open_qhv_file_va(const char* mode, int flags, const char* format, va_list ap) {
    assert(mode && format);
    char name[QHV_FILE_NAME_SIZE];
    if (al_vsnprintf(name, sizeof name, format, ap) < 0) {
        al_set_error(ENAMETOOLONG);
        return nullptr;
    }
    char list[QHV_FILE_LIST_SIZE];
    if (!qhv_file_names(list, sizeof list, flags, name)) return nullptr;
    // Reached for an empty name, one made only of separators, or remote-only mode without a host.
    if (!*list) {
        al_set_error(ENOENT);
        return nullptr;
    }
    return sopen(list, mode, -1);
}

al_stream* open_qhv_file_flags(const char* mode, int flags, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    al_stream* s = open_qhv_file_va(mode, flags, format, ap);
    va_end(ap);
    return s;
}

al_stream* open_qhv_file_mode(const char* mode, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    al_stream* s = open_qhv_file_va(mode, 0, format, ap);
    va_end(ap);
    return s;
}

al_stream* open_qhv_file(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    al_stream* s = open_qhv_file_va("rt", 0, format, ap);
    va_end(ap);
    return s;
}
