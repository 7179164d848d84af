// Logical file names and path texts. _explode_fname turns a logical name into
// one physical path after another: options in braces, alternatives separated
// by ';', "machine!" names and typed names (F_OBJ:name ...) whose directories
// come from the file-definition tables under the installation root.
// expand_path_vars replaces ${NAME} and $$ in a path. Paths use '/' and keep
// their case; an over-long result is refused (ENAMETOOLONG), never cut.
#pragma once

#include <cstdint>

struct fd_table;

enum {
    EXPLODE_PATH_SIZE = 256,  // bytes of an exploded path: 255 characters and a NUL
    EXPAND_PATH_SIZE = 4096,  // bytes of the out buffer of expand_path_vars
    NORMALISE_PATH_SIZE = 1024,  // bytes of the out buffer of normalise_path
    DIR_NAME_SIZE = 260,      // the static result buffer of dir_name
};

// Kind bits of the typed names.
enum : uint8_t {
    F_OBJ = 0x01,   // object
    F_FORM = 0x02,  // form
    F_MENU = 0x04,  // menu
    F_BRDD = 0x08,  // report
    F_SRC = 0x10,   // source
    F_AUD = 0x20,   // audit file (auditdef)
    F_TABL = 0x40,  // table data file (isamdef)
    F_ADDF = 0x80,  // additional file
};

// One typed-name kind.
struct explode_kind {
    char name[7];    // "F_OBJ", NUL-padded
    uint8_t bit;     // F_OBJ ...
    uint8_t length;  // characters of name; 0 ends the table
};
// The eight kinds, ended by an entry of length 0.
extern const explode_kind explode_kinds[9];

// Options of an explosion (explode_state.options).
enum : uint8_t {
    EXPLODE_INIT = 0x01,       // the state has been set up
    EXPLODE_NOLOG = 0x02,      // "{nolog}": no report at the end
    EXPLODE_NOFDLOG = 0x04,    // "{nofdlog}": no "No definition" report
    EXPLODE_NOSYSLOG = 0x08,   // "{nosyslog}": no "Error during" report
};

// The explosion of one name. The caller clears it (explode_state st = {})
// and passes it, with the same name, on every call for that name.
struct explode_state {
    uint8_t begun;                  // the current alternative has been classified
    uint8_t attempt;                // candidates asked of the current typed alternative
    uint8_t tried;                  // a candidate of the current alternative was handed out
    uint8_t typed;                  // some alternative was a typed name
    uint8_t options;                // EXPLODE_*
    const explode_kind* kind;       // kind of the current alternative, or null
    int32_t current;                // offset of the current alternative in the name
    char exploded[EXPLODE_PATH_SIZE];  // the last candidate handed out
    fd_table* table;                // definition table in use, or null
    int32_t company;                // "{cnum=...}" or the process's company number
    char package[32];               // "{package=...}", empty: the process's package
    char machine[32];               // "machine" of a "machine!" prefix of the alternative
};

// The next candidate path of name into out (EXPLODE_PATH_SIZE bytes): 1 with
// errno and al_last_error 0, or 0 when there is none (reported unless the
// name says "{nolog}"). Call first with retry 0 and again with retry 0 after
// each candidate that could not be used; after a usable one end with retry 1
// (which returns 0 at once). context names the caller in traces and reports.
int _explode_fname(char* out, const char* name, explode_state* state, const char* context, int retry);
// The first candidate of "{cnum=<company>}F_AUD:<name>" into out
// (EXPLODE_PATH_SIZE bytes): 1, else 0.
int explode_audit(int company, const char* name, char* out);

// Expands "$$" (process id) and ${NAME} (QHV, QHV_TMP, QHV_REM, else the
// environment) of text into out (EXPAND_PATH_SIZE bytes). Text from a '!' up
// to the next ':' is copied unchanged (it is expanded on that machine).
// ${DYN_PATH_ELEMS} is kept as it stands. Flags: EXPAND_RAW the installation
// root and temporary directory as found; EXPAND_EMPTY_UNSET unknown
// variables give nothing. 1, 2 when ${DYN_PATH_ELEMS} occurs, 0 on failure
// (errno EINVAL, or ENAMETOOLONG when out would overflow; out is empty).
enum { EXPAND_RAW = 1, EXPAND_EMPTY_UNSET = 2 };
int expand_path_vars(char* out, const char* text, int flags);
int expand_path_vars_flag(const char* text, char* out, int flag);  // flags: flag ? 1 : 0
int expand_path_vars_plain(const char* text, char* out);            // flags 1

// Where ${DYN_PATH_ELEMS} in a definition file takes its ':'-separated
// elements: the hook's text, else the environment variable DYN_PATH_ELEMS.
typedef const char* (*dyn_path_elems_fn)(void);
dyn_path_elems_fn set_dyn_path_elems_hook(dyn_path_elems_fn hook);  // gives hook
const char* get_dyn_path_elems(void);

// Creates a directory with its missing parents (mode 0770), one component
// at a time at '/'. 1 when directories were made, 0 when the path exists,
// -1 on failure (errno; EINVAL for a missing or empty path). A remote path
// ("machine!path") goes to stream_mkdir. Beside it in stream/.
int mkdir_p(const char* path);

// The data-file path of a table from the isamdef table into out
// (EXPLODE_PATH_SIZE bytes): 1, else 0 with out empty.
int isamdef_path(const char* table_name, char* out);

// --- path texts (both '/' and '\' count as separators) ---------------------
// Kept with the texts (text/).

int is_absolute_path(const char* path);  // '/' or '\' first, or "x:/" / "x:\"
bool is_drive_path(const char* path);    // a letter, ':' and '/' or '\'
const char* first_path_separator(const char* path);
// The last separator at or before index (negative: anywhere), or null.
const char* last_separator_upto(const char* path, int index);
const char* last_separator(const char* path);
// The text after the last separator, after a "machine!" prefix.
const char* base_name(const char* path);
// The directory part of path into out (size bytes), or, when out is null,
// into a static buffer of DIR_NAME_SIZE bytes; out may be path itself. out
// (or the static buffer), or null (ENAMETOOLONG) when it does not fit.
char* dir_name(char* out, const char* path, int size);
// Makes path absolute (a relative path gets the current directory in front)
// and drops "./", resolves "../" and repeated separators, into out
// (NORMALISE_PATH_SIZE bytes). 0, or -1 when ".." climbs above the start
// (EINVAL) or the result does not fit (ENAMETOOLONG).
int normalise_path(const char* path, char* out);

// --- the last explode path --------------------------------------------------

// Kept beside the openers (stream/).
// The physical path that the last open or explosion by name produced, with
// '\' turned into '/'. A credential part (":user:password:root@") is never
// kept. 0, or -1 (ENAMETOOLONG, the path is then empty) beyond 255 characters.
int set_last_explode_path(const char* path);
// Copies at most size - 1 characters and a NUL into buffer.
void get_last_explode_path(char* buffer, int size);
const char* last_explode_path(void);
