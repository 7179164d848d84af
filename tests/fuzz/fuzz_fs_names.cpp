// Remote file names with credentials (":user:password:root@host!path" and
// "host!path"). The input is a name, a NUL and a candidate path as an
// explosion gives it. The name's proper part, its masked form and the
// credentials put in front of the candidate in buffers of several sizes;
// then the name opened, statted and its connection made, through an attach
// function that hands out memory streams (empty replies), so nothing reaches
// the network. Every connection is closed after each input.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"

namespace {

int attach(const char*, int, char**, al_stream** pair) {
    pair[0] = smemopen(const_cast<char*>(""), 0, "r");
    pair[1] = smemopen_grow(0, 0, "w");
    return pair[0] && pair[1] ? 0 : -1;
}

void fail(const char* what, const std::string& name) {
    fprintf(stderr, "fuzz_fs_names: %s for '%s'\n", what, name.c_str());
    abort();
}

// The credential part that fs_with_credentials keeps: up to the last '@' of
// a name beginning with ':'.
std::string credentials(const std::string& name) {
    if (name.empty() || name[0] != ':') return "";
    size_t at = name.rfind('@');
    return at == std::string::npos ? "" : name.substr(0, at + 1);
}

void names(const std::string& name, const std::string& candidate) {
    const char* proper = fs_name_proper(name.c_str());
    if (proper && (proper < name.c_str() || proper > name.c_str() + name.size())) fail("a proper part outside", name);
    if (!proper && (name.empty() || name[0] != ':' || name.find('@') != std::string::npos))
        fail("no proper part", name);
    fs_masked masked(name.c_str());
    if (strlen(masked.text) >= sizeof masked.text) fail("an unended mask", name);
    fs_remote_path(name.c_str());

    const std::string expected = credentials(name) + candidate;
    for (int size : {1, 8, 64, 256, 1024}) {
        std::string out(static_cast<size_t>(size), '\x7f');
        bool ok = fs_with_credentials(name.c_str(), candidate.c_str(), out.data(), size);
        if (ok != (expected.size() < static_cast<size_t>(size))) fail("a wrong fit", name);
        if (ok ? out.c_str() != expected : out[0] != 0) fail("a wrong credential form", name);
    }
}

void connect(const std::string& name, const std::string& candidate) {
    char full[1024];
    if (fs_with_credentials(name.c_str(), candidate.c_str(), full, sizeof full)) host_node(full);
    host_node(name.c_str());
    // Logical names of other packages stay loaded for the process.
    if (name.find("package") != std::string::npos) return;
    if (al_stream* s = sopen(name.c_str(), "r", -1)) sclose(s);
    struct stat st;
    stream_stat(name.c_str(), &st);
    host_explode_node(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool hooked = (fs_set_attach(attach), true);
    (void)hooked;
    zf::Input in{data, size};
    std::string name = in.text();
    std::string candidate = in.text();
    names(name, candidate);
    connect(name, candidate);
    host_close_all();
    return 0;
}
