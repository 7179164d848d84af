// Reading the initialization file lib/evconf.ini key by key, as the
// Windows profile functions read one: sections and keys ignoring case, the
// first match wins, values trimmed and one pair of enclosing quotes removed.
#include <strings.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env/env.h"
#include "platform/event/evconf_internal.h"

namespace {

const char BLANKS[] = " \t\r\n\f\v";

// The text without leading and trailing white space.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(BLANKS);
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(BLANKS);
    return s.substr(a, b - a + 1);
}

// Both ends must carry the same quote character, so "a' stays as it is. Since the value is trimmed
// before this call, blanks inside the quotes survive.
std::string unquote(const std::string& s) {
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) return s.substr(1, s.size() - 2);
    return s;
}

// The value of the key in the section; false when there is none.
bool find_value(FILE* f, const char* section, const char* key, std::string* value) {
    char* line = nullptr;
    size_t cap = 0;
    bool in_section = false;
    bool found = false;
    while (!found && getline(&line, &cap, f) != -1) {
        std::string text = trim(line);
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            size_t end = text.find(']');
            // A header with another name, or without a closing bracket, ends the current section.
            // A section that appears twice is searched in both places.
            in_section = end != std::string::npos && strcasecmp(trim(text.substr(1, end - 1)).c_str(), section) == 0;
            continue;
        }
        // The first '=' separates key and value, so the value itself may contain more of them.
        size_t eq = text.find('=');
        if (!in_section || eq == std::string::npos) continue;
        if (strcasecmp(trim(text.substr(0, eq)).c_str(), key) != 0) continue;
        *value = unquote(trim(text.substr(eq + 1)));
        found = true;
    }
    // getline allocates and enlarges the line buffer itself; one free covers all rounds, including
    // an empty file.
    free(line);
    return found;
}

}  // namespace

std::string evconf_file_name(void) {
    std::string name = std::string(get_qhv_dir()) + "/lib/" + "evconf";
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".ini") == 0) name.resize(name.size() - 4);
    return name + ".ini";
}

// Opens and scans the file anew for each key, so a changed file takes effect at the next read. The
// buffer is emptied first and is a valid string on each return. A result of 0 may mean a missing
// file, section or key, or an empty value.
int evconf_read_key(const char* key, const char* section, char* buffer, int size) {
    assert(buffer && size > 0);
    buffer[0] = 0;
    if (!key || !section) return 0;
    // The "e" mode sets close-on-exec, so programs started meanwhile do not inherit the
    // descriptor.
    FILE* f = fopen(evconf_file_name().c_str(), "re");
    if (!f) return 0;
    std::string value;
    bool found = find_value(f, section, key, &value);
    fclose(f);
    if (!found) return 0;
    // The terminator needs a byte too: a buffer of 1024 bytes takes values of up to 1023
    // characters.
    if (value.size() >= static_cast<size_t>(size)) return -1;
    memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<int>(value.size());
}

void evconf_value(const char* section, const char* key, char* buffer) {
    if (evconf_read_key(key, section, buffer, EVCONF_VALUE_SIZE) < 0)
        printf("[%s]: Value of '%s' is too long (skipped)\n", section, key);
}

// A missing number does not end the search: with only record1 and record3 set, the result has two
// entries.
std::vector<std::string> evconf_records(const char* section) {
    std::vector<std::string> records;
    for (int n = 1; n <= EVCONF_RECORD_KEYS; ++n) {
        char key[16], value[EVCONF_VALUE_SIZE];
        snprintf(key, sizeof key, "record%1d", n);
        evconf_value(section, key, value);
        if (value[0]) records.push_back(value);
    }
    return records;
}
