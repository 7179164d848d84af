// Helpers shared by the environment files.
#pragma once

#include <cstring>
#include <string>

// A tracked copy from the default pool (mal_strdup, flags 0x12), or NULL.
char* env_strdup(const char* text);
// Whether start-up mode A or B is on (separators are then left alone).
bool env_mode_ab(void);
// Frees a cached text and puts text in its place.
void env_replace(char** cache, char* text);
// The remote-only switch of set_remote_only.
bool env_remote_only(void);

// Takes the text up to the next sep (or the end) from *p into piece and
// moves *p past it; false when *p is at the end already.
inline bool env_next_piece(const char** p, char sep, std::string* piece) {
    if (!**p) return false;
    const char* end = strchr(*p, sep);
    if (!end) end = *p + strlen(*p);
    piece->assign(*p, end);
    *p = *end ? end + 1 : end;
    return true;
}
