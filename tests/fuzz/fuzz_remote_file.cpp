// Remote-file replies: the input is everything the file server answers on
// one connection. The client's attach function is replaced by one that hands
// out the input as the reply stream and a memory stream as the request
// stream, so nothing reaches the network. A fixed run of operations (open,
// read, seek, write, stat, access, listing, mkdir, unlink) reads its replies
// one after another; the connection is closed after each input.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"

namespace {

enum { MAX_READS = 64, MAX_ENTRIES = 64 };

std::string replies;

int attach(const char*, int, char**, al_stream** pair) {
    pair[0] = smemopen(replies.data(), static_cast<int32_t>(replies.size()), "r");
    pair[1] = smemopen_grow(0, 0, "w");
    return pair[0] && pair[1] ? 0 : -1;
}

void read_file() {
    al_stream* s = sopen("fz!/data/f", "r", -1);
    if (!s) return;
    char buf[1024];
    for (int i = 0; i < MAX_READS && sread(s, buf, sizeof buf) > 0; ++i) {
    }
    sseek(s, 10, SEEK_SET);
    sread(s, buf, 100);
    stell(s);
    struct stat st;
    stream_fstat(s, &st);
    sclose(s);
}

void write_file() {
    al_stream* s = sopen("fz!/data/w", "w", -1);
    if (!s) return;
    swrite(s, "hello", 5);
    sseek(s, 0, SEEK_SET);
    sclose(s);
}

void listing() {
    stream_listing* l = stream_opendir("fz!/data");
    if (!l) return;
    int32_t kind, mode;
    uint32_t size;
    for (int i = 0; i < MAX_ENTRIES && stream_readdir(l, 0, &kind, &mode, &size); ++i) {
    }
    stream_rewinddir(l);
    stream_readdir(l, 4, nullptr, nullptr, nullptr);
    stream_closedir(l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool hooked = (fs_set_attach(attach), true);
    (void)hooked;
    replies.assign(reinterpret_cast<const char*>(data), size);
    read_file();
    struct stat st;
    stream_stat("fz!/data/g", &st);
    stream_access("fz!/data/g", 4);
    listing();
    write_file();
    stream_mkdir("fz!/data/d");
    stream_unlink("fz!/data/g");
    host_close_all();
    return 0;
}
