// Helpers shared by the loader's files: tracing, the search path record,
// path texts, and the host calls (shlib_host.cpp holds every dl* call).
#pragma once

#include <cstddef>

#include "platform/shlib/shlib.h"

enum { SLI_LIST_SEP = ':' };  // separates the directories of a list
#define SLI_LOG_CATEGORY "shl"

// Whether bit 0x400 of debug_level is on.
bool sli_tracing(void);
// Writes a trace line to the error stream when tracing is on.
void sli_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The search path: absolute directories, each followed by SLI_LIST_SEP.
struct sli_search_path {
    char text[SLI_SEARCH_PATH_SIZE];  // the directories, NUL-terminated
    size_t length;                    // bytes used before the NUL
};
void sli_path_init(sli_search_path* sp);
// Adds each element of a ':'-separated list; empty, "." and relative
// elements are left out. An element that does not fit is logged and left out.
void sli_path_add_list(sli_search_path* sp, const char* list);
// Builds the whole search path for a search of file_name (used in traces).
void sli_build_search_path(sli_search_path* sp, const char* file_name);

// Splits "name!member" into name (copied into out) and the member (NULL
// when there is none). false (ENAMETOOLONG) when the name does not fit.
bool sli_split_member(const char* text, char* out, size_t size, const char** member);
// Forms the library file name "lib<name>.so" of a base name; false
// (ENAMETOOLONG) when it does not fit.
bool sli_file_name(char* out, size_t size, const char* name, int flags);
// Whether a text holds a '/' or '\'.
bool sli_has_separator(const char* text);
// --- host calls ------------------------------------------------------------

// dlopen of an absolute path with RTLD_NOW; NULL on failure.
void* sli_host_open(const char* path);
void* sli_host_symbol(void* handle, const char* name);
void sli_host_close(void* handle);
// A new reference to an already loaded library, found by the absolute path
// it was loaded by or by its file's name part; NULL when none is loaded.
// Give it back with sli_host_close.
void* sli_host_find_loaded(const char* file_name);
// Reads up to size bytes from the start of a file: the count, or -1.
long sli_host_read_head(const char* path, unsigned char* buf, size_t size);
// The start of this library's own mapped ELF image, or NULL.
const unsigned char* sli_host_own_image(void);
