// The maintenance rewrite of one information file: begin takes the lock
// (the open file itself, write-locked) and clears a left-over copy; the
// edit writes the copy "<path>-"; commit moves the copy over the file,
// abort removes it. Paths are put below the installation root.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "qp/info/qdb_info.h"
#include "qp/info/qdb_info_int.h"

namespace {

// Changes a text file by building a complete second file beside it, so the original stays
// untouched until the commit. The one lock in held spans the whole sequence: begin sets it, and
// commit or abort ends it through release. In between, the edit reads the original and writes the
// copy through streams of its own. Each step derives both names again from its argument, so
// callers must pass the same path throughout and keep the order themselves.
struct maintenance_lock {
    al_stream* file;
    std::string path;
};
// A non-null file means the lock is held; path serves the message when closing fails.
maintenance_lock held = {nullptr, std::string()};

// With root "/r", "lib/a" becomes "/r/lib/a", while "/r/lib/a" is returned unchanged.
std::string full_path(const char* path) {
    std::string root = get_qhv_dir();
    std::string p = path ? path : "";
    if (!root.empty() && p.compare(0, root.size(), root) == 0) return p;
    return root + "/" + p;
}

bool exists(const std::string& path) {
    struct stat st;
    return stream_stat(path.c_str(), &st) == 0;
}

// Closing the stream gives up the lock. The record is cleared even when the close fails, and
// releasing with nothing held returns 0.
int release() {
    if (!held.file) return 0;
    int r = sclose(held.file);
    held.file = nullptr;
    std::string path = held.path;
    held.path.clear();
    if (r != 0) return qdb_info_fail("Close error", __LINE__, "Cannot close file '%s' : error %d.", path.c_str(), errno);
    return 0;
}

}  // namespace

int qdb_info_lock(int mode, const char* path) {
    if (mode != QDB_LOCK_TAKE) return release();
    // A take while a lock is held succeeds without looking at path, so release before turning to
    // another file.
    if (held.file) return 0;
    std::string name = full_path(path);
    al_stream* s = sopen(name.c_str(), "rt+", -1);
    if (!s) return qdb_info_fail("Open error", __LINE__, "Cannot open file '%s' : error %d.", name.c_str(), errno);
    if (stream_lock(s, 4) != 0) {
        // Saved first, because closing the stream may change errno.
        int err = errno;
        sclose(s);
        if (err == EAGAIN || err == EACCES)
            return qdb_info_fail("Lock file", __LINE__, "File '%s' is locked by another process.\nMaintenance already in progress.",
                                 name.c_str());
        return qdb_info_fail("Lock file", __LINE__, "Errno %d when locking file '%s': %s", err, name.c_str(),
                             strerror(err));
    }
    held.file = s;
    held.path = name;
    return 0;
}

int qdb_info_edit_begin(const char* path) {
    std::string name = full_path(path);
    // Tested before locking, so this failure leaves nothing to release.
    if (stream_access(name.c_str(), 2) != 0)
        return qdb_info_fail("File access", __LINE__, "File '%s' not accessible for write: error %d", name.c_str(), errno);
    if (qdb_info_lock(QDB_LOCK_TAKE, path) != 0) return -1;
    std::string copy = name + "-";
    // Done under the lock, so a copy that another maintenance run is still writing is not removed.
    if (exists(copy) && stream_unlink(copy.c_str()) != 0) {
        int err = errno;
        release();
        return qdb_info_fail("Unlink", __LINE__, "Error %d removing file '%s'.", err, copy.c_str());
    }
    return 0;
}

int qdb_info_edit_lines(const char* path, int mode, const char* key, const char* line) {
    std::string name = full_path(path), copy = name + "-";
    al_stream* in = sopen(name.c_str(), "rt", -1);
    if (!in) return qdb_info_fail("Open read", __LINE__, "Error %d opening file '%s' read.", errno, name.c_str());
    al_stream* out = sopen(copy.c_str(), "wt", -1);
    if (!out) {
        int err = errno;
        sclose(in);
        return qdb_info_fail("Open write", __LINE__, "Error %d opening file '%s' write.", err, copy.c_str());
    }
    size_t key_length = key ? strlen(key) : 0;
    bool matched = false, failed = false;
    std::string current;
    // Whole lines, however long: a long line is never split into pieces
    // that a key could match.
    auto finish_line = [&](bool has_end) {
        // The key matches as a prefix and every matching line is affected: "ann" also hits
        // "anna:x", "ann:" does not. An empty or null key matches nothing.
        bool hit = mode != QDB_EDIT_APPEND && key_length && current.compare(0, key_length, key) == 0;
        matched = matched || hit;
        if (hit && mode == QDB_EDIT_REPLACE) failed |= sputs(line, out) < 0;
        else if (!hit) failed |= swrite(out, current.data(), static_cast<int32_t>(current.size())) < 0 ||
                                 (has_end && sputc(out, '\n') < 0);
        current.clear();
    };
    for (int c; (c = sgetc(in)) >= 0;) {
        if (c == '\n') finish_line(true);
        else current.push_back(static_cast<char>(c));
    }
    // A last line without a line end is still tested, and is copied without adding one.
    if (!current.empty()) finish_line(false);
    if (mode == QDB_EDIT_APPEND) {
        failed |= sputs(line, out) < 0;
        matched = true;
    }
    sclose(in);
    // The close comes first in the test so that it runs even after a failed write; it can itself
    // report a failed write of buffered data.
    if (sclose(out) != 0 || failed) {
        stream_unlink(copy.c_str());
        return qdb_info_fail("Close", __LINE__, "Error %d closing file '%s'.", errno, copy.c_str());
    }
    qdb_info_drop_logon_texts();
    // On 0 the copy still exists with the content unchanged, so commit or abort must follow.
    return matched ? 1 : 0;
}

int qdb_info_edit_commit(const char* path) {
    std::string name = full_path(path), copy = name + "-";
    // The mode is set before the move, so the file never appears under its real name without it.
    // If either step fails the lock stays held, and abort clears up.
    if (stream_chmod(copy.c_str()) != 0)
        return qdb_info_fail("Chmod", __LINE__, "Error %d chmod file '%s'.", errno, copy.c_str());
    if (stream_move(copy.c_str(), name.c_str()) != 0)
        return qdb_info_fail("HAL_mv", __LINE__, "Error %d HAL_mv file '%s'.\n", errno, copy.c_str());
    return release();
}

int qdb_info_edit_abort(const char* path) {
    // A missing copy is no error, so abort also works straight after begin.
    std::string copy = full_path(path) + "-";
    if (exists(copy) && stream_unlink(copy.c_str()) != 0) {
        int err = errno;
        release();
        return qdb_info_fail("Unlink", __LINE__, "Error %d removing file '%s'.", err, copy.c_str());
    }
    return release();
}
