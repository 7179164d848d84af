// The open-mode table of the streams and the mapping of its portable open
// flags to the flags of open(2).
#include <cstring>

#include <fcntl.h>

#include "platform/stream/stream.h"

const stream_open_mode stream_open_modes[25] = {
    {"r", 0x404, 0x001},   {"w", 0x701, 0x002},   {"x", 0x711, 0x002},   {"a", 0x509, 0x002},
    {"r+", 0x402, 0x003},  {"w+", 0x702, 0x003},  {"x+", 0x712, 0x003},  {"a+", 0x50a, 0x003},
    {"rt", 0x804, 0x101},  {"wt", 0xb01, 0x102},  {"xt", 0xb11, 0x102},  {"at", 0x909, 0x102},
    {"rt+", 0x802, 0x103}, {"wt+", 0xb02, 0x103}, {"xt+", 0xb12, 0x103}, {"at+", 0x90a, 0x103},
    {"rb", 0x404, 0x001},  {"wb", 0x701, 0x002},  {"xb", 0x711, 0x002},  {"ab", 0x509, 0x002},
    {"rb+", 0x402, 0x003}, {"wb+", 0x702, 0x003}, {"xb+", 0x712, 0x003}, {"ab+", 0x50a, 0x003},
    {"", 0, 0},
};

const stream_open_mode* stream_find_mode(const char* mode) {
    if (!mode) return nullptr;
    for (const stream_open_mode& m : stream_open_modes)
        if (strncmp(m.mode, mode, sizeof m.mode) == 0 && strlen(mode) < sizeof m.mode) return &m;
    return nullptr;
}

int open_flags_to_crt(int32_t open_flags) {
    int f = 0;
    if (open_flags & AL_O_WRONLY) f |= O_WRONLY;
    if (open_flags & AL_O_RDWR) f |= O_RDWR;
    if (open_flags & AL_O_APPEND) f |= O_APPEND;
    if (open_flags & AL_O_CREAT) f |= O_CREAT;
    if (open_flags & AL_O_TRUNC) f |= O_TRUNC;
    if (open_flags & AL_O_EXCL) f |= O_EXCL;
    // Read only is 0; binary and text make no difference here.
    return f;
}
