// Small services that describe the running system and the installation:
// texts for the driver server's system-information request, the version of
// the development tools installed with the product (three feature flags),
// the search for an application object through logical file names, and a
// few process getters.
#pragma once

#include <cstdint>

struct stat;

enum {
    SYSINFO_BUFFER_SIZE = 256,  // the caller's information buffers
    DT_TAG_SIZE = 1024,         // the cached development-tools version tag
};

// --- system information (each fills a caller's buffer of 256 bytes) ---------

char* sysinfo_os_name(char* buffer);     // "Linux"
char* sysinfo_os_version(char* buffer);  // windows_version_name
// The dotted IPv4 address of the first address of get_hostname; null with
// the buffer unchanged when the look-up fails.
char* sysinfo_host_ip(char* buffer);
// Version fields 4, 7, 100 (the release) and 0 (the port id), copied only
// when not empty and shorter than 256 characters.
char* sysinfo_version_field4(char* buffer);
char* sysinfo_version_field7(char* buffer);
char* sysinfo_release(char* buffer);
char* sysinfo_port_id(char* buffer);
char* sysinfo_empty(char* buffer);

// --- development tools -------------------------------------------------------

// Sets the three flags from the tag; 1 when set, 0 (logged) when the tag
// cannot be found (the flags stay undetermined).
int determine_DT_version(void);
// The version tag: the directory of "F_OBJ:ottqex1287" in front of its last
// 16 characters; cached; empty when the object cannot be found.
const char* DT_version_tag(void);
const char* DT_version_tag_entry(void);
// Empty or "Install": all flags 1; "ttQ50...": unchanged; otherwise each flag
// is whether the tag is at least "tt7.1_a", "tt7.3_a", "tt7.6_a". The flags
// count as determined afterwards; 1.
int DT_set_version_flags(const char* tag);
int DT_set_version_flags_entry(const char* tag);
// The flags, determining them first when that has not happened yet.
int DT_has_7_1(void);
int DT_has_7_3(void);
int DT_has_7_6(void);

// --- objects -----------------------------------------------------------------

// The first exploded candidate of a logical name that opens for reading:
// 1 with its path in buffer (at most size - 1 characters, a longer path
// cut), or 0 with an empty buffer.
int _find_object(const char* logical_name, char* buffer, int size);
// _find_object of "F_OBJ:<object name>".
int object_path(char* buffer, const char* object_name, int size);
int object_exists(const char* object_name);

// --- process getters ---------------------------------------------------------

// The same as al_stat (the file status of a path); nothing calls it.
int al_stat_entry(const char* path, struct stat* buffer);
