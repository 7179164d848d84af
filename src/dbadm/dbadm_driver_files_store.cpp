// Replacing a driver file whole: the new content goes to a temporary file
// beside it, which is synced and renamed over the file once it is complete.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dbadm/dbadm.h"
#include "dbadm/dbadm_driver_files_int.h"
#include "platform/os/hal_copy.h"
#include "platform/os/hal_file.h"
#include "platform/stream/sopen.h"
#include "platform/text/snprintf.h"

namespace {

// The present content of path into content ("" when there is no file); 0
// or -1.
int read_present(const char* path, std::string* content) {
    al_stream* in = sopen_local(path, "rt", -1);
    if (!in) {
        if (errno == ENOENT) return 0;
        printf("\tCannot read '%s': %s\n", path, strerror(errno));
        return -1;
    }
    char chunk[4096];
    int32_t n;
    while ((n = sread(in, chunk, sizeof chunk)) > 0) content->append(chunk, static_cast<size_t>(n));
    bool failed = (in->flags & AL_S_ERR) != 0;
    sclose(in);
    if (failed) {
        printf("\tCannot read '%s'\n", path);
        return -1;
    }
    return 0;
}

// Creates the temporary file exclusively with its final permissions (a
// stale one of an earlier process with the same id is removed first); the
// descriptor, or -1.
int make_temp(const char* temp, int flags) {
    const mode_t mode = (flags & DBADM_FILE_PRIVATE) ? 0600 : 0666;  // 0666 less the umask
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST || attempt > 0) return fd;
        hal_unlink(temp);
    }
    return -1;
}

}  // namespace

int dbadmDriverFileStore(const char* path, const std::string& text, int flags) {
    std::string content;
    if ((flags & DBADM_FILE_APPEND) && read_present(path, &content) != 0) return -1;
    content += text;

    char temp[DBADM_PATH_SIZE + 32];
    int n = al_snprintf(temp, sizeof temp, "%s.%ld.tmp", path, static_cast<long>(getpid()));
    int fd = n >= 0 && n < static_cast<int>(sizeof temp) ? make_temp(temp, flags) : -1;
    al_stream* out = fd >= 0 ? sfdopen(fd, "wt") : nullptr;
    if (!out) {
        printf("\tCannot create '%s': %s\n", temp, strerror(errno));
        if (fd >= 0) {
            close(fd);
            hal_unlink(temp);
        }
        return -1;
    }
    const int32_t length = static_cast<int32_t>(content.size());
    bool written = (length == 0 || swrite(out, content.data(), length) == length) && sflush(out) == 0 &&
                   fsync(sfileno(out)) == 0;
    bool closed = sclose(out) == 0;
    if (!written || !closed || hal_rename(temp, path) != 0) {
        printf("\tCannot write '%s': %s\n", path, strerror(errno));
        hal_unlink(temp);
        return -2;
    }
    return 0;
}
