// Sequential write and read of a 256 MiB file through the streams (block
// calls and the one-byte paths) against stdio on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/stream/stream.h"

namespace {

// The shift is done in int: 256 << 20 is 268435456, which fits, while 2048 << 20 would overflow
// before the widening to int64_t. Keep it a multiple of 65536, because input_file writes whole
// chunks of that size and the reading cases demand exactly this total.
const int64_t FILE_SIZE = 256 << 20;

// Owns a fresh directory for the run. rmdir removes only an empty directory, so the destructor
// unlinks the data file first, and the writing cases must remove their own ".w" file beside it.
struct TempFile {
    std::string dir, path;
    TempFile() {
        const char* tmp = getenv("TMPDIR");
        // An empty TMPDIR counts as unset and falls back to /tmp.
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_stream.XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable, NUL-terminated
        // copy of the template.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) abort();
        dir = buf.data();
        path = dir + "/data";
    }
    ~TempFile() {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

// Built on the first call and destroyed at normal process exit, which is when the directory goes
// away.
TempFile& temp_file() {
    static TempFile t;
    return t;
}

// One shared buffer that only grows, so it may be longer than n. Growing can move the storage: a
// pointer taken from it holds only until a call with a larger n.
std::vector<char>& chunk_of(size_t n) {
    static std::vector<char> chunk;
    if (chunk.size() < n) {
        chunk.resize(n);
        // The low byte of i * 131 + 7 gives 7, 138, 13 and so on. Since 131 is odd, each run of
        // 256 bytes holds every byte value once, and refilling after growth repeats the same
        // prefix.
        for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    }
    return chunk;
}

// A file of FILE_SIZE bytes for the reading cases, written once.
const std::string& input_file() {
    static bool made = false;
    if (!made) {
        FILE* f = fopen(temp_file().path.c_str(), "w");
        std::vector<char>& c = chunk_of(1 << 16);
        // 4096 writes of 65536 bytes end exactly at FILE_SIZE.
        for (int64_t done = 0; done < FILE_SIZE; done += 1 << 16) fwrite(c.data(), 1, 1 << 16, f);
        fclose(f);
        made = true;
    }
    return temp_file().path;
}

// Gives NULL when the open fails. O_CREAT and O_TRUNC match what fopen does for "w", so each
// iteration of a writing case starts from an empty file on both sides.
al_stream* ours_open(const std::string& path, bool write) {
    int fd = write ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                   : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : sfdopen(fd, write ? "w" : "r");
}

// Counts FILE_SIZE per iteration whatever the block size. With blocks of 1000 the writing loops
// make 268436 calls and write 544 bytes more than that, alike for both sides.
void finish(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * FILE_SIZE); }

void ours_swrite(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    const char* c = chunk_of(n).data();
    std::string path = temp_file().path + ".w";
    for (auto _ : state) {
        // Open and close stand inside the timed loop, so the cost of flushing the last buffer is
        // part of the result.
        al_stream* s = ours_open(path, true);
        for (int64_t done = 0; done < FILE_SIZE; done += static_cast<int64_t>(n))
            if (swrite(s, c, static_cast<int32_t>(n)) < 0) state.SkipWithError("swrite");
        if (sclose(s) != 0) state.SkipWithError("sclose");
    }
    // Done after the timing; a file left here would keep rmdir from removing the directory.
    unlink(path.c_str());
    finish(state);
}

void base_swrite(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    const char* c = chunk_of(n).data();
    std::string path = temp_file().path + ".w";
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "w");
        for (int64_t done = 0; done < FILE_SIZE; done += static_cast<int64_t>(n))
            if (fwrite(c, 1, n, f) != n) state.SkipWithError("fwrite");
        // stdio may hold data back until the close, so a failed write can first show here.
        if (fclose(f) != 0) state.SkipWithError("fclose");
    }
    unlink(path.c_str());
    finish(state);
}

void ours_sread(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<char> buf(n);
    // Called before the loop, so that making the file is not timed.
    const std::string& path = input_file();
    for (auto _ : state) {
        al_stream* s = ours_open(path, false);
        int64_t total = 0;
        int32_t k;
        while ((k = sread(s, buf.data(), static_cast<int32_t>(n))) > 0) total += k;
        benchmark::DoNotOptimize(buf.data());
        // End of file and an error both end the loop, and only the total tells them apart.
        if (total != FILE_SIZE) state.SkipWithError("sread");
        sclose(s);
    }
    finish(state);
}

void base_sread(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<char> buf(n);
    const std::string& path = input_file();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "r");
        int64_t total = 0;
        // With blocks of 1000 the last successful fread gives 456 bytes, and the next gives 0 and
        // ends the loop.
        size_t k;
        while ((k = fread(buf.data(), 1, n, f)) > 0) total += static_cast<int64_t>(k);
        benchmark::DoNotOptimize(buf.data());
        if (total != FILE_SIZE) state.SkipWithError("fread");
        fclose(f);
    }
    finish(state);
}

void ours_putc(benchmark::State& state) {
    std::string path = temp_file().path + ".w";
    for (auto _ : state) {
        al_stream* s = ours_open(path, true);
        // The mask keeps the value within 0 to 127, so no byte is passed as a negative int; i =
        // 128 starts again at 0.
        for (int64_t i = 0; i < FILE_SIZE; ++i) sputc(s, static_cast<int>(i & 0x7F));
        if (sclose(s) != 0) state.SkipWithError("sclose");
    }
    unlink(path.c_str());
    finish(state);
}

void base_putc(benchmark::State& state) {
    std::string path = temp_file().path + ".w";
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "w");
        for (int64_t i = 0; i < FILE_SIZE; ++i) putc(static_cast<int>(i & 0x7F), f);
        if (fclose(f) != 0) state.SkipWithError("fclose");
    }
    unlink(path.c_str());
    finish(state);
}

void ours_getc(benchmark::State& state) {
    const std::string& path = input_file();
    for (auto _ : state) {
        al_stream* s = ours_open(path, false);
        int64_t total = 0;
        uint32_t sum = 0;
        int c;
        // Relies on bytes from 0x80 up coming back non-negative. The file has them from its second
        // byte on (138), so a sign-extended byte would end the loop early and fail the total
        // check.
        while ((c = sgetc(s)) >= 0) {
            sum += static_cast<uint32_t>(c);
            ++total;
        }
        benchmark::DoNotOptimize(sum);
        if (total != FILE_SIZE) state.SkipWithError("sgetc");
        sclose(s);
    }
    finish(state);
}

void base_getc(benchmark::State& state) {
    const std::string& path = input_file();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "r");
        int64_t total = 0;
        // Unsigned on purpose: the bytes average 127.5, so the sum passes 32 bits and must wrap,
        // which is undefined for a signed type.
        uint32_t sum = 0;
        int c;
        while ((c = getc(f)) != EOF) {
            sum += static_cast<uint32_t>(c);
            ++total;
        }
        benchmark::DoNotOptimize(sum);
        if (total != FILE_SIZE) state.SkipWithError("getc");
        fclose(f);
    }
    finish(state);
}

}  // namespace

// Arg is the block size that the functions read with state.range(0): 65536 divides FILE_SIZE, 1000
// does not. Name(#fn) uses the function's own name, as in ours_swrite/1000.
#define BLOCK_CASE(fn) BENCHMARK(fn)->Name(#fn)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond)
BLOCK_CASE(ours_swrite);
BLOCK_CASE(base_swrite);
BLOCK_CASE(ours_sread);
BLOCK_CASE(base_sread);
BENCHMARK(ours_putc)->Unit(benchmark::kMillisecond);
BENCHMARK(base_putc)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_getc)->Unit(benchmark::kMillisecond);
BENCHMARK(base_getc)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
