// mkdir_p: a directory with its missing parents, made one component at a
// time at '/'.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/last_error.h"
#include "platform/os/hal_file.h"
#include "platform/path/path.h"
#include "platform/stream/sopen.h"

namespace {

int fail(int err) {
    al_set_error(err);
    return -1;
}

// Makes one level (one that another process made meanwhile counts as
// made): 0, or the errno of the failure.
int make_level(const std::string& dir) {
    if (mkdir(dir.c_str(), 0770) == 0) return 0;
    int err = errno;
    return err == EEXIST && hal_is_dir(dir.c_str()) ? 0 : err;
}

}  // namespace

int mkdir_p(const char* path) {
    if (!path || !*path) return fail(EINVAL);
    if (strchr(path, '!')) return stream_mkdir(path);
    struct stat st;
    if (stat(path, &st) == 0) return 0;
    if (errno != ENOENT) return fail(errno);
    std::string work = path[0] == '/' ? std::string(path) : "./" + std::string(path);
    while (work.size() > 1 && work.back() == '/') work.pop_back();
    if (work.size() >= PATH_MAX) return fail(ENAMETOOLONG);

    // Cut back at the last separators until a prefix exists and may be
    // written in.
    std::vector<size_t> cuts;
    size_t end = work.size();
    for (;;) {
        size_t pos = end > 0 ? work.rfind('/', end - 1) : std::string::npos;
        if (pos == std::string::npos) return fail(ENOENT);  // nothing left
        while (pos > 0 && work[pos - 1] == '/') --pos;      // one cut for repeated separators
        std::string prefix = pos == 0 ? std::string("/") : work.substr(0, pos);
        if (access(prefix.c_str(), R_OK | W_OK) == 0) break;
        if (errno != ENOENT) return fail(errno);
        if (pos == 0) return fail(ENOENT);
        cuts.push_back(pos);
        end = pos;
    }
    // Restore the cut points one by one, making each level, then the path.
    for (size_t i = cuts.size(); i > 0; --i) {
        if (int err = make_level(work.substr(0, cuts[i - 1]))) return fail(err);
    }
    if (int err = make_level(work)) return fail(err);
    return 1;
}
