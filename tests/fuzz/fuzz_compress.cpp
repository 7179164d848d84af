// .Z input. Mode byte bit 0 clear: the rest is a compressed file, its header
// read and its codes expanded. Set: the next byte chooses the code width
// (9 to 16) and block mode, the rest is compressed and expanded again and
// must come back unchanged.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/compress/compress.h"
#include "platform/stream/stream.h"

namespace {

// The bytes written to a growable memory stream.
std::string contents(al_stream* s) {
    unsigned char* start = nullptr;
    int32_t length = 0;
    if (smem_get_buffer(s, &start, &length) != 0 || !start) return {};
    return std::string(reinterpret_cast<char*>(start), static_cast<size_t>(length));
}

// Expands the .Z bytes; the result code and the expanded bytes.
int expand(std::string bytes, std::string* out) {
    al_stream* in = smemopen(bytes.data(), static_cast<int32_t>(bytes.size()), "r");
    al_stream* o = smemopen_grow(0, 0, "w");
    int32_t flags = int32_t{COMPRESS_BLOCK} | COMPRESS_MAX_BITS;
    int r = read_header(in, "fuzz", &flags);
    if (r == COMPRESS_OK) r = decompress_stream(flags, o, in);
    sflush(o);
    if (out) *out = contents(o);
    sclose(o);
    sclose(in);
    return r;
}

void round_trip(int choice, std::string plain) {
    int32_t flags = (COMPRESS_MIN_BITS + (choice & 7)) | ((choice & 8) ? 0 : COMPRESS_BLOCK) | COMPRESS_FORCE;
    al_stream* in = smemopen(plain.data(), static_cast<int32_t>(plain.size()), "r");
    al_stream* o = smemopen_grow(0, 0, "w");
    int r = compress_stream(o, in, compress_hash_size(static_cast<int64_t>(plain.size())), flags);
    sflush(o);
    std::string packed = contents(o);
    sclose(o);
    sclose(in);
    if (r != COMPRESS_OK) __builtin_trap();  // forced, into memory: cannot fail
    std::string back;
    if (expand(packed, &back) != COMPRESS_OK || back != plain) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    zf::Input in{data, size};
    int mode = in.byte();
    if (mode & 1) {
        int choice = in.byte();
        round_trip(choice, in.rest());
    } else {
        expand(in.rest(), nullptr);
    }
    return 0;
}
