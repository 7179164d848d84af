// Environment lookups and the installation's directories. al_getenv is the
// environment lookup of the whole layer; it can also take values from the
// current installation's registry environment. The directory getters work
// out each directory once and keep it for the life of the process. Paths
// use '/' and keep their case.
#pragma once

#include <cstdarg>

struct al_stream;

// --- environment ----------------------------------------------------------

// The value of a variable, or NULL. With force (or in start-up mode B) the
// current installation's registry environment is asked first; values found
// there are kept and answered again. The text belongs to the environment or
// to the layer.
const char* al_getenv(const char* name, bool force);
const char* al_getenv_std(const char* name);  // al_getenv(name, false)
// Sets a variable: 0 without change when it is set and overwrite is false;
// else setenv's answer (-1 with errno).
int al_setenv(const char* name, const char* value, bool overwrite);

// --- installation directories ---------------------------------------------

enum {
    QHV_DIR_RAW = 1,   // get_qhv_dir_ex / get_qhv_tmp: keep the separators as found
    QHV_DIR_FIND = 2,  // get_qhv_dir_ex: find_qhv_dir's text itself
};

// The installation root with '/' separators and no trailing '/' (cached);
// the empty text when there is none.
const char* get_qhv_dir(void);
const char* get_qhv_dir_ex(int flags);
// For a non-empty text: forgets the cached root and makes text the root. 1,
// or 0 (ENAMETOOLONG) when it does not fit; an empty text changes nothing.
int set_qhv_dir(const char* text);

// The temporary directory: QHV_TMP (created when missing), else the root's
// tmp, else the system's ($TMPDIR or /tmp); NULL when none can be used.
// QHV_DIR_RAW keeps the separators as found (a cache of its own).
const char* get_qhv_tmp(int flags);
// Replaces the cached temporary directory (converted form) by a copy of a
// non-empty path.
void set_qhv_tmp(const char* path);
// Takes path as the temporary directory of its form when it is readable
// and writable (or, with create, can be created). Otherwise, when a message
// format is given, logs the format with the path and gives NULL.
const char* try_qhv_tmp(const char* path, const char* format, bool raw, bool create);
const char* check_qhv_tmp(const char* path, const char* format);

// The bin directory: QHV_BIN, else the root's bin (cached); NULL
// (ENAMETOOLONG) for a QHV_BIN longer than 259 characters.
const char* get_qhv_bin(void);
// The remote installation host: the one set, else QHV_REM; NULL when none.
const char* get_qhv_rem(void);
void set_qhv_rem(const char* host);
// The host name (res/): QHV_HOSTNAME, else the resource hostname, else
// the system's; the empty text when none (or ENAMETOOLONG for a QHV_HOSTNAME
// over 255 characters).
const char* get_hostname(void);
// Sets whether installation files are looked for on the remote host only;
// gives the old setting.
bool set_remote_only(bool on);

// Creates the missing directories of a path (each 0770): true on success.
bool make_dir_path(const char* path);

// --- installation files ---------------------------------------------------

enum { QHV_FILE_LOCAL = 1 };  // open_qhv_file_flags: never on the remote host

// Opens a file named by a printf format, relative to the installation root;
// the name may list alternatives separated by ';', tried in turn. The
// stream, or NULL with errno.
al_stream* open_qhv_file(const char* format, ...) __attribute__((format(printf, 1, 2)));
al_stream* open_qhv_file_mode(const char* mode, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
al_stream* open_qhv_file_flags(const char* mode, int flags, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
al_stream* open_qhv_file_va(const char* mode, int flags, const char* format, va_list ap)
    __attribute__((format(printf, 3, 0)));
// The name list that open_qhv_file_flags opens for a file name: for each
// ';'-separated alternative "${QHV}/<alt>" and, when a remote host is set,
// "<host>!${QHV}/<alt>". 1, or 0 (ENAMETOOLONG) when it does not fit.
int qhv_file_names(char* list, int size, int flags, const char* name);

// --- version --------------------------------------------------------------

// The platform version number (os/al_version.cpp).
void set_al_version(int number);
// The version number as "%1d.%1d" of its tens and units ("6.2" at start).
const char* al_version_text(void);
// Looks for "<dir>/<base><version>" in QHV_BIN (when set), then in the
// root's bin. true when found; out holds the path tried last.
bool find_versioned_bin_file(char* out, int size, const char* base);

// --- Java class path ------------------------------------------------------
// Class path entries are separated by ':' (the Java separator here).

// buffer holds a directory on entry and the class path on return:
// QHV_CLASSPATH's entries (directories with their .jar files), the
// directory with its .jar files, then CLASSPATH. Gives the length.
int PrependJavaFilesToClassPath(char* buffer, int size);
// Appends dir and ":<dir>/<name>" for each .jar file in it to the class
// path of length bytes in buffer; gives the new length.
int AddJarFilesFromDirToClassPath(int length, const char* dir, char* buffer, int size);

// Three further entry points, each an empty 256-byte text.
const char* al_empty_text_a(void);
const char* al_empty_text_b(void);
const char* al_empty_text_c(void);
