// Compressing and expanding 64 MiB of mixed text in the .Z format: our
// streams against ncompress's program (started, and timed, as a whole) on
// the same file. Both write their result to a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/compress/compress.h"
#include "platform/stream/sopen.h"

// One generated data file feeds four cases, two that compress it and two that expand it. The
// shared Files object creates that file on first use, before a timing loop starts, and deletes
// everything when the process exits. Each expand case first makes its own compressed input outside
// the loop, so it doesn't depend on a compress case having run, and each side expands what it
// wrote itself. Failures come back as a nonzero result or false, and the case then reports an
// error.
extern char** environ;

namespace {

const size_t DATA_SIZE = 64 << 20;
const char* PEER = "/usr/bin/compress";

struct Files {
    std::string dir;
    std::string file(const char* name) const { return dir + "/" + name; }
    Files() {
        const char* tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_compress.XXXXXX";
        // mkdtemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of
        // the template.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) abort();
        dir = buf.data();
        // Log-like text whose vocabulary drifts, with some binary runs.
        std::mt19937 rng(42);
        static const char* words[] = {"select", "from", "where", "table", "index", "value", "error", "the",
                                      "and", "of", "commit", "row", "column", "driver", "session", "\n"};
        std::string s;
        // The loop can overshoot by at most 12 bytes, since the longest piece is 12 binary bytes
        // plus a separator; the spare 64 keep the string from reallocating.
        s.reserve(DATA_SIZE + 64);
        while (s.size() < DATA_SIZE) {
            uint32_t r = rng();
            switch (r % 11) {
            case 0: s += std::to_string(rng() % 100000); break;
            case 1:
                for (int i = 0; i < 12; ++i) s += (char)(rng() & 0xff);
                break;
            case 2:
                s += 'w';
                // The range of numbers moves up by 97 for each 64 KiB written: the first block
                // draws from w0 to w299, the eleventh from w970 to w1269. Neighbouring blocks
                // therefore share about two thirds of these words.
                s += std::to_string((s.size() / 65536) * 97 + rng() % 300);
                break;
            default: s += words[r % 16]; break;
            }
            // Bits 8 and 9 are both zero for one value in four, which ends the line.
            s += (r & 0x300) ? ' ' : '\n';
        }
        s.resize(DATA_SIZE);
        FILE* f = fopen(file("data").c_str(), "wb");
        if (!f || fwrite(s.data(), 1, s.size(), f) != s.size() || fclose(f) != 0) abort();
    }
    ~Files() {
        for (const char* n : {"data", "ours.Z", "ours.out", "base.Z", "base.out"}) unlink(file(n).c_str());
        rmdir(dir.c_str());
    }
};

Files& files() {
    static Files f;
    return f;
}

// Runs the peer with its standard output on out; false when it failed.
bool run_peer(std::vector<const char*> argv, const std::string& out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, PEER, &fa, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // The order matters: pid is only set when the spawn succeeded, and status only means something
    // once waitpid has returned that child.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ours(bool expand, const std::string& from, const std::string& to) {
    al_stream* in = sopen_local(from.c_str(), "rb", COMPRESS_IOBUF_MAX);
    al_stream* out = sopen_local(to.c_str(), "wb", COMPRESS_IOBUF_MAX);
    if (!in || !out) return -1;
    int32_t flags = COMPRESS_BLOCK | (int32_t)COMPRESS_MAX_BITS;
    // Expanding has to consume the header before the data; a nonzero result skips the expansion
    // and is returned after both streams are closed.
    int r = expand ? read_header(in, from.c_str(), &flags) : 0;
    if (r == 0) r = expand ? decompress_stream(flags, out, in) : compress_stream(out, in, COMPRESS_HSIZE, flags);
    // A failed close of the output counts as a failure even if the conversion succeeded.
    if (sclose(out) != 0) r = -1;
    sclose(in);
    return r;
}

void ours_compress(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state)
        if (ours(false, f.file("data"), f.file("ours.Z")) != 0) state.SkipWithError("compress failed");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DATA_SIZE);
}

void base_compress(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state)
        if (!run_peer({"compress", "-c", f.file("data").c_str()}, f.file("base.Z")))
            state.SkipWithError("ncompress is not installed or failed");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DATA_SIZE);
}

void ours_expand(benchmark::State& state) {
    Files& f = files();
    if (ours(false, f.file("data"), f.file("ours.Z")) != 0) state.SkipWithError("compress failed");
    for (auto _ : state)
        if (ours(true, f.file("ours.Z"), f.file("ours.out")) != 0) state.SkipWithError("expand failed");
    // Counts the expanded size, not the smaller .Z input, so both directions use the same measure.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DATA_SIZE);
}

void base_expand(benchmark::State& state) {
    Files& f = files();
    if (!run_peer({"compress", "-c", f.file("data").c_str()}, f.file("base.Z")))
        state.SkipWithError("ncompress is not installed or failed");
    for (auto _ : state)
        if (!run_peer({"compress", "-d", "-c", f.file("base.Z").c_str()}, f.file("base.out")))
            state.SkipWithError("ncompress failed");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DATA_SIZE);
}

}  // namespace

BENCHMARK(ours_compress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(base_compress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ours_expand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(base_expand)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
