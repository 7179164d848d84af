// The crash path's message block writer. Async-signal-safe: text is gathered
// in a static buffer and written with write(2) to the crash log descriptor.
#pragma once

#include <cstdint>

// Opens a block "category" called from file and line.
void crash_block_start(const char* file, int line, const char* category);
void crash_block_add(const char* text);
void crash_block_add_hex8(uint32_t value);  // eight upper-case hex digits
void crash_block_add_dec(long value);
// The stack trace of the current thread (and its copy on the output stream
// when Zelk_Global_Trigger_StackTrace_To_Stdout is set).
void crash_block_stack_trace(void);
void crash_block_end(void);

// Sets up the alternate signal stack and loads the unwinder, so the crash
// path never allocates. Idempotent.
void crash_prepare(void);
