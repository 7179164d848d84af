// The internal-error stop: for the SQL layer's own inconsistencies
// ("Unexpected message <class>::<operation>", unexpected types and states).
// Never for what a peer can cause.
#pragma once

// Logs a block (category "SQL") with "SQL processor stopped. Internal
// error:" and the message, writes "SQL processor stopped in file %s, line
// %d.\nInternal error:\n%s\n" to the error stream and aborts the process.
// The message is cut to 1023 bytes.
[[noreturn]] void sql_internal_error(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// The stop's end: aborts with the default action of SIGABRT, so no crash
// handler of the process runs. It lies in a file of its own, so that a
// program may link its own end in its place (the fuzz harnesses abort
// through the fuzzer's handler, which keeps the input).
[[noreturn]] void sql_internal_abort();
