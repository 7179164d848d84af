// The crash path's message block: a static buffer, write(2), and the stack
// trace from backtrace(3).
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/os/crash.h"
#include "platform/os/crash_internal.h"
#include "platform/os/init.h"

namespace {

// Gathers a crash message in one static buffer and writes it with write, so that a signal handler
// needs no heap. A block runs from crash_block_start, which picks the descriptor and empties the
// buffer, through the add calls and perhaps a stack trace, to crash_block_end, which flushes and
// syncs. Buffer, fill count and descriptor are shared without a lock, so blocks must not overlap.
// crash_prepare has to run beforehand, outside a handler.
enum {
    BLOCK_BUFFER_SIZE = 4096,
    MAX_FRAMES = 100,
    ALT_STACK_SIZE = 256 * 1024,  // room for the handler and the unwinder
};

char block_buffer[BLOCK_BUFFER_SIZE];
size_t block_used = 0;
int block_fd = 2;

alignas(16) char alt_stack[ALT_STACK_SIZE];
void* frames[MAX_FRAMES];
bool prepared = false;

void write_all(int fd, const char* p, size_t n) {
    // write may take only part of the data, so the loop goes on from where it stopped. Any error
    // but EINTR drops the rest, as there is nowhere left to report it.
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void flush_block(void) {
    write_all(block_fd, block_buffer, block_used);
    block_used = 0;
}

}  // namespace

void crash_prepare(void) {
    if (prepared) return;
    prepared = true;
    stack_t st = {};
    st.ss_sp = alt_stack;
    st.ss_size = sizeof alt_stack;
    sigaltstack(&st, nullptr);
    // The first backtrace loads the unwinder library: do it now, not in a handler.
    backtrace(frames, 1);
}

void crash_block_add(const char* text) {
    size_t n = strlen(text);
    while (n > 0) {
        // A text longer than the room is split: with 4090 bytes used, a text of 10 adds 6,
        // flushes, then adds 4.
        if (block_used == sizeof block_buffer) flush_block();
        size_t room = sizeof block_buffer - block_used;
        size_t take = n < room ? n : room;
        memcpy(block_buffer + block_used, text, take);
        block_used += take;
        text += take;
        n -= take;
    }
}

void crash_block_add_hex8(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    char text[9];
    // Filled from the right, lowest four bits first, so leading zeros stay: 5 gives "00000005".
    for (int i = 7; i >= 0; --i, value >>= 4) text[i] = digits[value & 0xF];
    text[8] = 0;
    crash_block_add(text);
}

void crash_block_add_dec(long value) {
    char text[24];
    char* p = text + sizeof text;
    *--p = 0;
    // Negated as unsigned, because the smallest long has no positive counterpart.
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // The digits are written backwards from the end of the buffer: -120 stores 0, 2, 1 and then
    // the sign. Testing after the first digit makes 0 print as "0".
    do *--p = static_cast<char>('0' + v % 10);
    while (v /= 10);
    if (value < 0) *--p = '-';
    crash_block_add(p);
}

void crash_block_start(const char* file, int line, const char* category) {
    // Asked anew for each block, since the log descriptor may have changed; 2 is the error stream.
    block_fd = al_hook.crash_fd ? al_hook.crash_fd() : 2;
    block_used = 0;
    crash_block_add("\n******* S T A R T of Error message *******\n");
    crash_block_add("Log message called from ");
    crash_block_add(file);
    crash_block_add(": #");
    crash_block_add_dec(line);
    crash_block_add(" keyword: ");
    crash_block_add(category);
    crash_block_add("\nPid ");
    crash_block_add_dec(static_cast<long>(getpid()));
    crash_block_add(" Pset ");
    crash_block_add(al_process_set());
    crash_block_add("\n");
}

void crash_block_stack_trace(void) {
    int n = backtrace(frames, MAX_FRAMES);
    if (n <= 0) {
        crash_block_add("\t Can't generate stacktrace: unable to initialize symbol table\n");
        return;
    }
    // backtrace_symbols_fd writes straight to the descriptor, so the gathered text must go out
    // first or it would follow the trace. Unlike backtrace_symbols, it does not call malloc.
    flush_block();
    backtrace_symbols_fd(frames, n, block_fd);
    // getenv only reads the environment: no lock, no allocation.
    if (getenv("Zelk_Global_Trigger_StackTrace_To_Stdout")) {
        static const char head[] = "************* Stack Trace **************\n";
        static const char tail[] = "********** End of Stack Trace **********\n\n";
        write_all(1, head, sizeof head - 1);
        backtrace_symbols_fd(frames, n, 1);
        write_all(1, tail, sizeof tail - 1);
    }
}

void crash_block_end(void) {
    crash_block_add("\n******* E N D of Error message *******\n");
    flush_block();
    // Pushes the block to the disk before the caller ends the process; a descriptor that cannot be
    // synced is ignored.
    fsync(block_fd);
}
