// Allocator diagnostics: the dump m_help and the report of memory errors,
// both written to the memory log (opened only for one dump or report), and
// the line hooks that receive every line of them.
#pragma once

#include <cstddef>

// m_help flags: what the dump shows beside the per-id details.
enum {
    MAL_HELP_TOTALS = 1,  // process totals
    MAL_HELP_FREE = 2,    // free lists
    MAL_HELP_USED = 4,    // used lists
    MAL_HELP_CHUNKS = 8,  // chunks, global free regions and the gap analysis
};

// mal_error flags.
enum {
    MAL_ERROR_EXIT = 1,  // end the process (al_fatal, exit code 1)
    MAL_ERROR_DUMP = 2,  // add a dump
};

typedef void (*mal_help_hook_fn)(const char* line);

void m_help(int flags, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void overleap_m_help(const char* file, int line, int flags);
mal_help_hook_fn mal_set_help_hook(mal_help_hook_fn hook);
mal_help_hook_fn mal_set_help_hook2(mal_help_hook_fn hook);
// Peak memory taken from the system; virtual memory in use now minus the
// baseline of the first allocation; the process's private bytes.
void mal_mem_info(size_t* sys_peak, size_t* vm_grown, size_t* private_bytes);
// Bytes of every id's chunks that are handed out: neither carve room nor on
// a free list (string areas count as handed out).
size_t mal_bytes_in_use(void);
void mal_error(const char* file, int line, int flags, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The memory log.
const char* mal_memlog_path(void);
int mal_memlog_open(void);
void mal_memlog_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void mal_memlog_close(void);

// The program name of the memory log: the one logging was given, or
// "UNKNOWN" while the program has not named itself.
const char* mem_diag_progname(void);
