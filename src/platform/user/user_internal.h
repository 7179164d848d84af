// Inside the user environment: the process-wide user data and the helpers
// that its files share.
#pragma once

#include <cstddef>

#include "platform/user/user.h"

enum {
    GETCWD_MAX = 255,       // characters of GETCWD
    PACKAGE_COMB_MAX = 15,  // characters of PACKAGE_COMB
    PACC_MAX = 8,           // characters of the resource pacc
    COMPNR_TEXT_MAX = 31,   // characters of QHV_COMPNR that are read (its number is checked)
    TERMINAL_FIELD_MAX = 10,
};

// The user data of the process (one instance, filled once).
struct user_state {
    char os_user[OS_USER_NAME_SIZE];     // the OS account name; empty until asked
    char zelk_user[USER_NAME_MAX + 1];   // the product user name; empty until found
    char terminal[TERMINAL_NAME_SIZE];   // "CON:" once al_env_init ran
    int bmask;                           // BMASK (octal), default 6
    int bmask_absolute;                  // USE_BMASK_AS_ABSOLUTE (octal), default 0
    char getcwd_text[GETCWD_MAX + 1];    // GETCWD as given
    char package_comb[PACKAGE_COMB_MAX + 1];
    bool package_comb_given;             // PACKAGE_COMB was set
    char compnr[COMPNR_TEXT_MAX + 1];    // QHV_COMPNR as given
    bool compnr_given;                   // QHV_COMPNR was set and not empty
    user_date_formats dates;             // made by make_date_formats
    unsigned char company_bits[(COMPANY_MAX + 8) / 8];  // bit c: company c authorised
    char** vrc_paths;                    // vrc_path_slots + 1 slots, the last always NULL
    int vrc_path_slots;                  // 0 until the first vrc_path
};
extern user_state user_env;

// Whether a user name may become part of a file name: no '/', '\' or "..".
bool user_name_file_safe(const char* name);
// The refusal of such a name, logged under category.
void log_unsafe_user_name(const char* category, const char* name);

// The local time formatted as month, day, year (2 digits), hour, minute,
// second ("%02d" each) into out (at least 13 bytes).
void format_now(char* out, size_t size);
