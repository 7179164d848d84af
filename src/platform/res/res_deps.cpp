// Stand-ins for the program name and the opening of a local path that the
// resource code needs.
#include "platform/res/res_deps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/stream/stream.h"

namespace {

res_text_fn progname_hook = nullptr;

}  // namespace

const char* res_progname(void) { return progname_hook ? progname_hook() : nullptr; }

void res_set_progname_hook(res_text_fn hook) { progname_hook = hook; }

al_stream* res_open_local(const char* path) {
    assert(path);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        al_set_error(errno);
        return nullptr;
    }
    al_stream* s = sfdopen(fd, "rt");
    if (!s) {
        int err = errno ? errno : ENOMEM;
        close(fd);
        al_set_error(err);
    }
    return s;
}
