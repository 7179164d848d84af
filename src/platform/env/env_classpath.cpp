// The Java class path: QHV_CLASSPATH's entries, a directory with its .jar
// files, then CLASSPATH, joined by ':' into a caller's buffer.
#include <sys/stat.h>

#include <cassert>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/env/env_internal.h"
#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/os/hal_dir.h"

namespace {

// Builds one ':'-separated list in a fixed buffer by repeated bounded appends that carry the
// current length along. Between appends the buffer is terminated at that length, and a piece that
// does not fit is left out whole. The directory routine writes its first entry without a
// separator, so its caller must have placed one before it. With QHV_CLASSPATH "/x/a.jar", a
// readable directory "/j" without .jar files and CLASSPATH "/c", the result is "/x/a.jar:/j:/c",
// length 14.
const char SEP = ':';

// Appends text (and a separator before it when sep is set) when it fits
// with the terminator; false when it does not.
bool append(char* buffer, int size, int* length, const char* text, bool sep) {
    size_t need = strlen(text) + (sep ? 1 : 0);
    // Counts the separator and the terminator: with size 8 and length 3, "abcd" just fits alone (3
    // + 4 + 1) but not with a separator.
    if (static_cast<size_t>(*length) + need + 1 > static_cast<size_t>(size)) return false;
    if (sep) buffer[(*length)++] = SEP;
    memcpy(buffer + *length, text, strlen(text) + 1);
    *length += static_cast<int>(strlen(text));
    return true;
}

bool is_jar(const char* path) {
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    size_t len = strlen(name);
    // The name must have something before the suffix, so a file called just ".jar" does not count;
    // the comparison is case-sensitive.
    return len > 4 && strcmp(name + len - 4, ".jar") == 0;
}

bool is_dir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int AddJarFilesFromDirToClassPath(int length, const char* dir, char* buffer, int size) {
    assert(dir && buffer && size > 0 && length >= 0 && length < size);
    int slot = hal_walk_dir(dir, nullptr, -1, 1, HAL_KIND_FILE);
    // A directory that cannot be walked adds nothing, not even its own name.
    if (slot < 0) return length;
    append(buffer, size, &length, dir, false);
    while (hal_dir_entry* e = hal_readdir(slot, HAL_KIND_FILE)) {
        if (!is_jar(e->name)) continue;
        // A name that does not fit is logged and skipped; the walk goes on, since a shorter one
        // may still fit.
        if (!append(buffer, size, &length, e->name, true))
            al_hook_log(__FILE__, __LINE__, "AddJarFilesFromDirToClassPath", LOG_TO_FILE,
                        "Unable to append %s to classpath", e->name);
    }
    hal_closedir(slot);
    return length;
}

int PrependJavaFilesToClassPath(char* buffer, int size) {
    assert(buffer && size > 0);
    // The buffer is both input and output, so the directory is copied out before the text is
    // cleared.
    std::string dir(buffer);
    buffer[0] = 0;
    int length = 0;
    if (const char* extra = al_getenv("QHV_CLASSPATH", false)) {
        const char* p = extra;
        std::string entry;
        while (env_next_piece(&p, SEP, &entry)) {
            // True for a final entry with no ':' after it. Its separator is left to the step after
            // the loop, which keeps it from being written twice.
            bool last = !*p && p[-1] != SEP;
            if (is_dir(entry.c_str())) {
                length = AddJarFilesFromDirToClassPath(length, entry.c_str(), buffer, size);
            } else if (!append(buffer, size, &length, entry.c_str(), false)) {
                al_hook_log(__FILE__, __LINE__, "PrependJavaFilesToClassPath", LOG_TO_FILE,
                            "Unable to prepend %s from QHV_CLASSPATH environment var to classpath",
                            entry.c_str());
            }
            if (!last) append(buffer, size, &length, "", true);
        }
    }
    // Nothing is added to an empty list, because Java reads an empty class path entry as the
    // current directory.
    if (length > 0) append(buffer, size, &length, "", true);
    length = AddJarFilesFromDirToClassPath(length, dir.c_str(), buffer, size);
    if (const char* classpath = al_getenv("CLASSPATH", false)) {
        if (!append(buffer, size, &length, classpath, true))
            al_hook_log(__FILE__, __LINE__, "PrependJavaFilesToClassPath", LOG_TO_FILE,
                        "Unable to append CLASSPATH environment var to classpath");
    }
    return length;
}
