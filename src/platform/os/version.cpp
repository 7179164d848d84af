// Version fields, the -V banner and the configuration lines. The field
// values come from the build (platform/os/build_info.h and build_time.h are
// generated).
#include "platform/os/version.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "platform/os/build_info.h"
#include "platform/os/build_time.h"
#include "platform/text/snprintf.h"

const char* const* version_what_list = nullptr;

const char* const version_config_lines[] = {
    ZELK_BUILD_CONFIG_LINE_1,
    ZELK_BUILD_CONFIG_LINE_2,
    nullptr,
};

namespace {

const char dashes[] = "------------------------------------------------\n";
static_assert(sizeof dashes == 48 + 2, "a line of 48 dashes");

// Layer version, shown as "%1d.%1d".
const int layer_major = 6;
const int layer_minor = 2;

// Where a version field's text starts within its what-string.
const size_t field_offset = 24;

// Buffer of the formatted fields.
char field_buf[64];

// Entry index of list, or NULL when the list ends before it.
const char* list_entry(const char* const* list, int index) {
    if (!list || index < 0) return nullptr;
    for (int i = 0; i < index; ++i)
        if (!list[i]) return nullptr;
    return list[index];
}

// Entry index of list from offset on, or dflt when it is missing or shorter.
const char* list_field(const char* const* list, int index, const char* dflt) {
    const char* entry = list_entry(list, index);
    if (!entry || strlen(entry) < field_offset) return dflt;
    return entry + field_offset;
}

// A what-string's text after its marker.
const char* what_text(const char* entry) {
    assert(entry);
    return entry + strnlen(entry, WHAT_MARKER_LENGTH);
}

}  // namespace

const char* get_version_field(const char* dflt, int position, int index) {
    switch (position) {
    case 0:
        return version_what_list ? list_field(version_what_list, index, dflt) : ZELK_BUILD_PORT_ID;
    case 1: case 2: case 4: case 5: case 6: case 7: case 8:
        return list_field(version_what_list, index, dflt);
    case 3:
        return "Intel";
    case 100:
        return ZELK_BUILD_RELEASE;
    case 101:
        al_snprintf(field_buf, sizeof field_buf, "%1d.%1d", layer_major, layer_minor);
        return field_buf;
    case 102:
        return ZELK_BUILD_NOTICE_LINE;
    case 103:
        return ZELK_BUILD_PRODUCT_NAME;
    case 104: case 105:
        al_snprintf(field_buf, sizeof field_buf, "%d.%d.%d.%d", ZELK_BUILD_FILE_VERSION_1,
                    ZELK_BUILD_FILE_VERSION_2, ZELK_BUILD_FILE_VERSION_3, ZELK_BUILD_FILE_VERSION_4);
        return field_buf;
    case 106:
        return ZELK_BUILD_RELEASE_LINE;
    default:
        return dflt;
    }
}

void print_version_banner(int flags, const char* const* list) {
    if (!list) {
        if (!(flags & VERSION_BANNER_PRODUCT)) return;
        fprintf(stderr, "%s\n", ZELK_BUILD_NOTICE_LINE);
        fprintf(stderr, "Product version %s\n", ZELK_BUILD_RELEASE);
        fprintf(stderr, "Port number     %s\n", ZELK_BUILD_PORT_ID);
        return;
    }
    fputs(dashes, stderr);
    if (flags & VERSION_BANNER_PRODUCT) {
        fprintf(stderr, "Product ver.: %s\n", ZELK_BUILD_RELEASE);
        for (int i = 0; i < 7 && list[i]; ++i) fprintf(stderr, "%s\n", what_text(list[i]));
        if (const char* entry = list_entry(list, 8)) fprintf(stderr, "%s\n", what_text(entry));
    }
    if (flags & VERSION_BANNER_PORT) {
        if (const char* entry = list_entry(list, 7)) fprintf(stderr, "%s\n", what_text(entry));
    }
    fputs(dashes, stderr);
    fprintf(stderr, "%s\n", ZELK_BUILD_NOTICE_LINE);
}

void print_config_spec(const char* const* list, FILE* stream) {
    if (!list || !list[0]) return;
    const char* mode = getenv("CONFIGSPEC");
    if (!mode || strcmp(mode, "PRINT") != 0) return;
    fputs(dashes, stderr);
    fflush(stderr);
    fputs("\nConfig spec: \n", stream);
    for (int i = 0; list[i]; ++i) {
        const char* text = what_text(list[i]);
        if (text[0] != '#') fprintf(stream, "%s\n", text);
    }
    fflush(stream);
    fputs(dashes, stderr);
}

void print_version_and_config(void) {
    print_version_banner(VERSION_BANNER_PRODUCT | VERSION_BANNER_PORT, version_what_list);
    print_config_spec(version_config_lines, stderr);
}

void print_version_only(void) {
    print_version_banner(VERSION_BANNER_PRODUCT | VERSION_BANNER_PORT, version_what_list);
}

void print_config_only(void) { print_config_spec(version_config_lines, stderr); }

const char* windows_version_name(void) {
    // There is no Windows version record to ask on this system.
    return "Unknown Windows version";
}
