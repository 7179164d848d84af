// Temporary files of the process: a new file is created exclusively (mode
// 0600, never an existing file), in the platform's temporary directory,
// under a name made from the platform's random generator; a name that is
// taken is replaced by another, a bounded number of times. Files are read
// and written with 64-bit offsets. Used by the SQL layer's row buffers and
// the query processor's overflow files.
#pragma once

#include <cstddef>

enum {
    AL_TMPFILE_TRIES = 100,     // names tried before giving up
    AL_TMPFILE_LETTERS_MAX = 6, // letters after the prefix
};

// Writes a candidate path into name (size bytes): 0, or -1 with errno set.
typedef int (*al_tmpname_fn)(char* name, size_t size, void* ctx);

// "<temporary directory>/<prefix><letters>": the letters are the base-52
// digits ("a".."z", "A".."Z"), least significant first, of a random value
// OR-ed with the process id shifted left by 16 (at most 6 letters). The
// generator is the process's own, seeded once from the time and the process
// id. 0, or -1 with errno and al_last_error set (ENOENT: no temporary
// directory; ENAMETOOLONG).
int al_tmpfile_name(const char* prefix, char* name, size_t size);

// Creates and opens (read-write, close-on-exec) a new file under a name
// from make_name, taking a new name after each EEXIST, at most tries names.
// The descriptor, with its path in name; -1 with errno and al_last_error
// set otherwise (EEXIST when every name was taken).
int al_tmpfile_open(al_tmpname_fn make_name, void* ctx, int tries, char* name, size_t size);

// al_tmpfile_open with names of al_tmpfile_name(prefix), AL_TMPFILE_TRIES
// tries.
int al_tmpfile_create(const char* prefix, char* name, size_t size);

// Files of a directory left by processes that are gone: owner_of (name,
// ctx) gives the process id a name holds, or 0 for a name that is not such
// a file. Removes
// the regular files of this user whose process is not this one and no
// longer exists; with AL_TMP_DEAD_EMPTY only the empty ones (a file that
// holds text stays for the operator). Links, other users' files and files
// of a live process (or of one that cannot be asked) stay.
typedef long (*al_tmp_owner_fn)(const char* name, void* ctx);
enum { AL_TMP_DEAD_EMPTY = 0x1 };
void al_tmp_remove_dead(const char* dir, al_tmp_owner_fn owner_of, void* ctx, int flags);
