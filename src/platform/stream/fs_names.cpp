// Name forms of the openers and the operations by name: the credential part,
// its masking in traces, the path of a remote request and the choice between
// a local and a remote operation.
#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/stream_deps.h"

// Treats names as plain text in which a leading ':' marks the credential form and the last at sign
// ends the credentials. fs_name_proper cuts that part off so that the rest can be expanded, and
// fs_with_credentials puts it back in front of a candidate. fs_classify looks for a '!' in the
// expanded name to tell remote from local, and fs_remote_path takes the text after it as the path
// to send.
const char* fs_name_proper(const char* name) {
    assert(name);
    if (*name != ':') return name;
    if (const char* at = strrchr(name, '@')) return at + 1;
    fs_masked m(name);
    strm_trace(STRM_TRACE_STEPS,
               "sopen(%s) failed.\nValid format ':user:passwd:qhv@machine!file_path' or 'machine!file_path'.",
               m.text);
    al_set_error(EINVAL);
    return nullptr;
}

bool fs_with_credentials(const char* name, const char* candidate, char* out, int size) {
    assert(name && candidate && out && size > 0);
    size_t prefix = 0;
    if (*name == ':') {
        const char* at = strrchr(name, '@');
        if (at) prefix = static_cast<size_t>(at + 1 - name);
    }
    size_t rest = strlen(candidate);
    // The NUL needs a byte too: a prefix of 10 and a candidate of 20 need a size of 31.
    if (prefix + rest >= static_cast<size_t>(size)) {
        out[0] = 0;
        al_set_error(ENAMETOOLONG);
        return false;
    }
    // The candidate is moved before the prefix is written, and with memmove, so it may itself lie
    // in out.
    memmove(out + prefix, candidate, rest + 1);
    memcpy(out, name, prefix);
    return true;
}

fs_masked::fs_masked(const char* name) {
    if (!name) name = "(null)";
    size_t keep = strlen(name), skip = 0;
    if (*name == ':') {
        // ":user:" stays, the password text after it becomes "****".
        if (const char* second = strchr(name + 1, ':')) {
            keep = static_cast<size_t>(second + 1 - name);
            // With ":u:", 32 password characters and "r@m!f", keep is 3 and skip 32, which gives
            // ":u:****r@m!f".
            skip = strnlen(second + 1, FS_PASSWORD_LEN);
        }
    }
    size_t n = 0;
    auto put = [&](const char* p, size_t k) {
        if (k > sizeof text - 1 - n) k = sizeof text - 1 - n;
        memcpy(text + n, p, k);
        n += k;
    };
    put(name, keep);
    if (keep < strlen(name)) {
        put("****", 4);
        const char* tail = name + keep + skip;
        put(tail, strlen(tail));
    }
    text[n] = 0;
}

const char* fs_remote_path(const char* exploded) {
    const char* bang = strchr(exploded, '!');
    return bang ? bang + 1 : exploded;
}

int fs_classify(const char* name, char* local) {
    if (!name) {
        al_set_error(EINVAL);
        return -1;
    }
    if (*name == ':') return 1;
    if (!strm_expand(local, name, 0)) {
        al_set_error(EINVAL);
        return -1;
    }
    return strchr(local, '!') ? 1 : 0;
}
