// The shared-library loader: loads the product's libraries by base name from
// a search path of its own that prefers the installation's library
// directories, binds symbols by name and refuses library files built for
// another machine.
//
// A base name "conv" is the file "libconv.so". The search path never holds
// the current directory, an empty or a relative element, and a library is
// only ever loaded by its absolute path (RTLD_NOW). Lists of directories are
// separated by ':'. Bit 0x400 of debug_level traces every step on the error
// stream; failures are logged (category "shl").
#pragma once

#include <cstdint>

// Flags of sli_load.
enum {
    SLI_LOAD_DIRECT = 1,  // an absolute name of a readable file is loaded as it stands
    SLI_LOAD_SEARCH = 2,  // a base name is searched as "lib<name>.so"
    SLI_LOAD_EXT = 4,     // forms the file name from name and extension (the same text)
};

enum {
    SLI_TRACE_BIT = 0x400,        // debug_level bit of the loader's traces
    SLI_SEARCH_PATH_SIZE = 8196,  // the search path text, with its NUL
    SLI_LIB_DIR_SIZE = 2048,      // the library directory text, with its NUL
    SLI_PROGRAM_DIR_SIZE = 8192,  // the program's own file name, with its NUL
    SLI_START_DIR_SIZE = 1024,    // the start path's directory, with its NUL
    SLI_NAME_SIZE = 4096,         // a library or candidate file name, with its NUL
    SLI_ENTRY_NAME_MAX = 1023,    // longest file name part that sli_check_version takes
};

// A bound function; cast it to its real type before calling it.
typedef void (*sli_proc)(void);

// Loads a library; the handle, or NULL after logging the failure. With a
// variable whose value is not empty, the value names the library instead of
// name: a value holding '/' or '\' is searched as the file name it is, any
// other as a base name. A name (or value) may carry a member after '!',
// which is traced and otherwise ignored.
void* sli_load(const char* name, const char* variable, int flags);
// sli_load(name, NULL, SLI_LOAD_SEARCH).
void* sli_load_plain(const char* name);
// sli_load(name, variable, SLI_LOAD_SEARCH) with logging suppressed.
void* sli_load_quiet(const char* name, const char* variable);
// Searches the file name along the search path and loads the first readable
// candidate of the program's machine type; an absolute file name is the only
// candidate itself. 0 with the handle (NULL when nothing qualified) in
// *handle, or -1 when a qualifying candidate failed to load.
int SearchAndLoad(void** handle, const char* file_name, const char* member);

// The address of a symbol of the library, or NULL after logging "Load of
// symbol failed"; a NULL handle or name binds nothing.
void* sli_symbol(void* handle, const char* name);
// The same for a function ("Load of function symbol failed").
sli_proc sli_function(void* handle, const char* name);
// Unloads a library; a NULL handle does nothing.
void sli_unload(void* handle);

// The version entry point of a loaded library named by its file name (a
// base name, or the absolute path it was loaded by): "get_<entry>_version",
// else "get_version", looked up with logging suppressed. The entry name is
// the file's name part without ".dll" (any case), or without "lib" and
// ".so", then without a trailing "6.1" or "6.2", with every '.' made '_'.
// NULL when the library is not loaded, neither exists, or the name part has
// more than SLI_ENTRY_NAME_MAX characters.
sli_proc sli_check_version(const char* file_name);

// Appends a directory to the extra library directories searched after PATH.
void sli_add_path(const char* dir);
// Puts the directory in front of PATH in the process environment ("PATH=dir"
// when PATH is empty); the text is allocated from the default pool and kept.
void sli_prepend_path(const char* dir);

// Machine types: an ELF file's class (1 32-bit, 2 64-bit) times 0x10000
// plus its e_machine field, e.g. 0x2003e for a 64-bit x86-64 file.
enum { SLI_MACHINE_UNKNOWN = 0 };
// The machine type of an ELF file of this host's byte order, or -1 when the
// file cannot be read or is no such ELF file.
int32_t sli_image_machine(const char* file_name);
// "<EM constant>/<class constant>" such as "EM_X86_64/ELFCLASS64",
// "EM_NONE" for SLI_MACHINE_UNKNOWN, "BAD_IMAGE_FILE_MACHINE" for any other
// code.
const char* sli_machine_name(int32_t code);
// The program's own machine type, found on first use.
int32_t sli_current_machine(void);
