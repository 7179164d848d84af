// Replacing the request document whole: a temporary file beside it, renamed
// over it once everything was written, removed on every other path
// (including an exit of the process before the write was ended).
#include "dbadm/dbadm_xml_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/os/hal_copy.h"
#include "platform/os/hal_file.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "platform/text/snprintf.h"

namespace {

enum { TEMP_ATTEMPTS = 100 };

// The temporary file not yet renamed or removed; the exit handler removes it.
char pending_temp[PATH_MAX];

void remove_pending_temp(void) {
    if (pending_temp[0]) hal_unlink(pending_temp);
    pending_temp[0] = '\0';
}

void set_pending(const char* temp) {
    static bool handler_set = false;
    if (!handler_set) handler_set = atexit(remove_pending_temp) == 0;
    al_snprintf(pending_temp, sizeof pending_temp, "%s", temp);
}

// The document's real path when it exists, else the name as given.
bool resolve_target(dbadmXmlFile* file, const char* document) {
    char resolved[PATH_MAX];
    const char* target = realpath(document, resolved) ? resolved : document;
    if (al_snprintf(file->target, sizeof file->target, "%s", target) < 0) {
        al_set_error(ENAMETOOLONG);
        return false;
    }
    return true;
}

// A missing document may be made; an existing one must be a writable file.
bool replaceable(dbadmXmlFile* file) {
    struct stat st;
    file->keep_mode = 0;
    if (stat(file->target, &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        al_set_error(EISDIR);
        return false;
    }
    if (hal_access(file->target, 2) != 0) return false;
    file->keep_mode = 1;
    file->mode = st.st_mode & 07777;
    return true;
}

}  // namespace

al_stream* dbadmXmlFileOpen(dbadmXmlFile* file, const char* document) {
    assert(file && document);
    file->stream = nullptr;
    file->temp[0] = '\0';
    if (!resolve_target(file, document) || !replaceable(file)) return nullptr;
    int pid = static_cast<int>(getpid());
    for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
        if (al_snprintf(file->temp, sizeof file->temp, "%s.%d-%d.tmp", file->target, pid, attempt) < 0) {
            al_set_error(ENAMETOOLONG);
            return nullptr;
        }
        file->stream = sopen_local(file->temp, "xt+", -1);
        if (file->stream) {
            set_pending(file->temp);
            return file->stream;
        }
        if (errno != EEXIST) break;
    }
    file->temp[0] = '\0';
    return nullptr;
}

int dbadmXmlFileCommit(dbadmXmlFile* file, int written) {
    assert(file);
    if (!file->stream) return 1;
    al_stream* s = file->stream;
    file->stream = nullptr;
    bool ok = written && sflush(s) == 0 && fsync(sfileno(s)) == 0;
    if (sclose(s) != 0) ok = false;
    if (ok && file->keep_mode && hal_chmod(file->temp, static_cast<int>(file->mode)) != 0) ok = false;
    if (ok && hal_rename(file->temp, file->target) != 0) ok = false;
    if (!ok) hal_unlink(file->temp);
    pending_temp[0] = '\0';
    return ok ? 0 : 1;
}
