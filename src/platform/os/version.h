// The build's version fields, the version banner of -V and the build's
// configuration lines, and the name of the running Windows version.
#pragma once

#include <cstdio>

// A what-string: a 10-character marker (such as "@(#)conf: ") followed by
// its text.
enum { WHAT_MARKER_LENGTH = 10 };

// The process-wide list of what-strings (NULL-ended) for the banner and the
// version fields; NULL unless a program sets it.
extern const char* const* version_what_list;

// The build's configuration lines: what-strings whose text is a
// version-selection line, ended by NULL.
extern const char* const version_config_lines[];

// Flags of print_version_banner.
enum {
    VERSION_BANNER_PRODUCT = 0x1,  // the product lines
    VERSION_BANNER_PORT = 0x2,     // the port line (list entry 7)
};

// A version field by position: 0 the port id (or list entry index), 1, 2
// and 4 to 8 list entry index, 3 the processor, 100 the release, 101 the
// layer version, 102 the maker's notice line, 103 the product's name, 104
// and 105 the file version, 106 the release-build line; list entries are
// given from their 25th character. Anything missing gives dflt. The result
// may live in a static buffer that the next call overwrites.
const char* get_version_field(const char* dflt, int position, int index);

// Writes the version banner to stderr; see the flags above.
void print_version_banner(int flags, const char* const* list);

// When list has entries and CONFIGSPEC is exactly "PRINT": the list's texts
// on stream, except those beginning with '#', framed by dashed lines on
// stderr. Otherwise nothing.
void print_config_spec(const char* const* list, FILE* stream);

// The banner entry points: the banner (flags 3, the process-wide list) and
// then the configuration lines on stderr; each of the two alone.
void print_version_and_config(void);
void print_version_only(void);
void print_config_only(void);

// The running Windows version's name; always "Unknown Windows version" on
// this system.
const char* windows_version_name(void);
