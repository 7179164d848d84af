// The overflow file of an RDS: named "<tmp>/qp<pid>.<counter>", created
// exclusively with mode 0600 (an existing name uses up its counter value),
// written through a buffer and read with the buffered bytes laid over the
// file's. Files left by processes that no longer run are removed when the
// process forms its name prefix.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dbs/err/dbs_errno.h"
#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/text/snprintf.h"
#include "platform/tmpfile/tmpfile.h"
#include "qp/qs_state.h"
#include "qp/rds/rds_internal.h"

namespace {

// The process's name prefix and the counter of attempts.
char prefix[4096];
// Set once the prefix is complete and the old files have been swept, so both happen once per
// process; a failed attempt is repeated at the next open.
bool have_prefix = false;
// Shared by all overflow files of the process and advanced with each name formed, whether or not
// that name could be used.
uint32_t counter = 0;

// A name "qp<digits>.<hex>" of a process other than this one that is gone.
bool stale_name(const char* name, pid_t self) {
    if (strncmp(name, "qp", 2) != 0) return false;
    const char* p = name + 2;
    char* end = nullptr;
    long pid = strtol(p, &end, 10);
    // At least six characters are required because the prefix pads the process id to six digits:
    // "qp001234.1f" belongs to process 1234.
    if (end == p || end - p < 6 || *end != '.' || pid <= 0 || pid == self) return false;
    const char* hex = end + 1;
    if (!*hex || strspn(hex, "0123456789abcdef") != strlen(hex)) return false;
    // Signal 0 only probes. ESRCH alone proves that the process is gone; a failure for lack of
    // permission means it still exists, and its file must stay.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the overflow files of dead processes: regular files of this user.
void remove_stale(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return;
    const pid_t self = getpid();
    while (dirent* e = readdir(d)) {
        if (!stale_name(e->d_name, self)) continue;
        struct stat st;
        // Not following links means that a symbolic link is judged as itself and then skipped as
        // not regular, whatever it points to.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// Callback that gives al_tmpfile_open a fresh name to try. The counter is written in hex: 26 after
// the prefix "/tmp/qp001234." gives "/tmp/qp001234.1a".
int next_name(char* name, size_t size, void*) {
    int rc = al_snprintf(name, size, "%s%x", prefix, counter);
    counter++;
    if (rc < 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

// Writes the buffer out at buf_at, continuing after short writes and interruptions. On success the
// empty buffer sits right behind the written bytes, so appending goes on without a gap. On failure
// its position and length are unchanged.
int flush_buffer(RDS* rds) {
    RdsOverflow* o = rds->ovf_stream;
    int32_t done = 0;
    while (done < o->buf_len) {
        ssize_t n = pwrite(o->fd, o->buf + done, static_cast<size_t>(o->buf_len - done), o->buf_at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes counts as EIO, as retrying it could loop forever. dbs_errno is
            // set first because qs_error takes the query's error number from it.
            int e = n < 0 ? errno : EIO;
            dbs_errno = e;
            qs_error("sflush error %d", e);
            return -1;
        }
        done += static_cast<int32_t>(n);
    }
    o->buf_at += o->buf_len;
    o->buf_len = 0;
    return 0;
}

// Reads exactly n bytes or fails. Reaching the end of the file early is an error too, reported
// with number 0.
int read_file(RDS* rds, int64_t at, char* bytes, int32_t n) {
    int32_t done = 0;
    while (done < n) {
        ssize_t r = pread(rds->ovf_stream->fd, bytes + done, static_cast<size_t>(n - done), at + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            qs_error("sread error %d", r < 0 ? errno : 0);
            return -1;
        }
        done += static_cast<int32_t>(r);
    }
    return 0;
}

}  // namespace

int open_overflow_file(RDS* rds) {
    // The caller opens the file once per RDS; a second open would lose the first descriptor and
    // buffer.
    assert(rds && !rds->ovf_stream);
    if (!have_prefix) {
        const char* dir = get_qhv_tmp(0);
        if (!dir || al_snprintf(prefix, sizeof prefix, "%s/qp%06d.", dir, static_cast<int>(getpid())) < 0) {
            log_mesg(__FILE__, __LINE__, "open_overflow_file", 0, "Can't create overflow-file <%s>, errno %d",
                     dir ? dir : "", ENOENT);
            qs_error("Can't open %s (error %d)", dir ? dir : "", ENOENT);
            return -1;
        }
        remove_stale(dir);
        have_prefix = true;
    }
    // The extra 16 bytes leave room for the counter, at most eight hex digits.
    char name[sizeof prefix + 16];
    int fd = al_tmpfile_open(next_name, nullptr, AL_TMPFILE_TRIES, name, sizeof name);
    if (fd < 0) {
        int e = errno;
        log_mesg(__FILE__, __LINE__, "open_overflow_file", 0, "Can't create overflow-file <%s>, errno %d", name, e);
        qs_error("Can't open %s (error %d)", name, e);
        return -1;
    }
    // Zero-filled, so the buffer starts empty at file offset 0 and a small first write there is
    // simply buffered.
    auto* o = static_cast<RdsOverflow*>(mal_alloc(sizeof(RdsOverflow), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, rds->pool));
    char* buf = static_cast<char*>(mal_alloc(RDS_OVF_BUFFER, MAL_BY_ID | MAL_TRACKED, rds->pool));
    char* copy = mal_strdup(name, MAL_BY_ID | MAL_TRACKED, rds->pool);
    // If one allocation fails, the file just created is closed and removed again, and the RDS
    // stays without an overflow file.
    if (!o || !buf || !copy) {
        close(fd);
        unlink(name);
        mal_free(o);
        mal_free(buf);
        mal_free(copy);
        qs_error("Can't open %s (error %d)", name, ENOMEM);
        return -1;
    }
    o->fd = fd;
    o->buf = buf;
    // Stream and name are attached only after everything has succeeded, so the other functions
    // never see a half-built stream.
    rds->ovf_stream = o;
    rds->ovf_name = copy;
    return 0;
}

int rds_ovf_write(RDS* rds, int64_t at, const char* bytes, int32_t n) {
    RdsOverflow* o = rds->ovf_stream;
    assert(o && n > 0);
    // Appends and stores inside the buffered range stay in the buffer.
    if (at >= o->buf_at && at <= o->buf_at + o->buf_len && at + n <= o->buf_at + RDS_OVF_BUFFER) {
        memcpy(o->buf + (at - o->buf_at), bytes, static_cast<size_t>(n));
        // The length grows only when the write passes its end: with 200 bytes buffered from offset
        // 1000, 100 bytes at 1150 make it 250, while 20 bytes at 1010 leave it at 200.
        if (at + n > o->buf_at + o->buf_len) o->buf_len = static_cast<int32_t>(at + n - o->buf_at);
        return 0;
    }
    // The older bytes must reach the file before the new ones are placed, or a later flush could
    // overwrite newer data in the same range.
    if (o->buf_len > 0 && flush_buffer(rds) != 0) return -1;
    // A block at least as large as the buffer goes straight to the file, and the empty buffer is
    // moved behind it for the next append.
    if (n >= RDS_OVF_BUFFER) {
        int32_t done = 0;
        while (done < n) {
            ssize_t w = pwrite(o->fd, bytes + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                qs_error("swrite error %d", w < 0 ? errno : EIO);
                return -1;
            }
            done += static_cast<int32_t>(w);
        }
        o->buf_at = at + n;
        return 0;
    }
    // The write lies outside the old range or did not fit, so the buffer starts again at its
    // offset. It fits, since n is below the buffer size here.
    o->buf_at = at;
    o->buf_len = n;
    memcpy(o->buf, bytes, static_cast<size_t>(n));
    return 0;
}

// Reading does not flush; bytes still in the buffer are merged into the result.
int rds_ovf_read(RDS* rds, int64_t at, char* bytes, int32_t n) {
    RdsOverflow* o = rds->ovf_stream;
    if (!o) {
        qs_error("sread error %d", EBADF);
        return -1;
    }
    // Ranges are half open. With 100 to 150 buffered, a read of 80 to 170 takes 20 bytes from the
    // file, 50 from the buffer and 20 from the file.
    const int64_t end = at + n, b0 = o->buf_at, b1 = o->buf_at + o->buf_len;
    if (o->buf_len == 0 || end <= b0 || at >= b1) return read_file(rds, at, bytes, n);
    // Before the buffer, the buffered bytes, after the buffer.
    if (at < b0 && read_file(rds, at, bytes, static_cast<int32_t>(b0 - at)) != 0) return -1;
    const int64_t from = at > b0 ? at : b0, to = end < b1 ? end : b1;
    memcpy(bytes + (from - at), o->buf + (from - b0), static_cast<size_t>(to - from));
    if (end > b1 && read_file(rds, b1, bytes + (b1 - at), static_cast<int32_t>(end - b1)) != 0) return -1;
    return 0;
}

// Buffered bytes are discarded rather than flushed, as the file itself is removed. Both pointers
// are cleared, so a second call does nothing and a new file can be opened.
void rds_ovf_drop(RDS* rds) {
    if (rds->ovf_stream) {
        close(rds->ovf_stream->fd);
        mal_free(rds->ovf_stream->buf);
        mal_free(rds->ovf_stream);
        rds->ovf_stream = nullptr;
    }
    if (rds->ovf_name) {
        unlink(rds->ovf_name);
        mal_free(rds->ovf_name);
        rds->ovf_name = nullptr;
    }
}
