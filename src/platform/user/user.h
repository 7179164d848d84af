// The user environment: who a process runs for (the operating-system user
// and the product user), the default resource files and the product user's
// resource file with its checks (terminal, working time, valid OS user),
// the process environment set up for the user, and the conversion functions
// of the user-related resources of the main table (res_conv.h).
//
// The user data is process-wide and filled once. A product user name is at
// most 8 characters and becomes part of file names (lib/user/c/c<user>,
// lib/user/u/u<user>), so a name holding '/', '\' or ".." is refused.
#pragma once

#include "platform/res/res_conv.h"

enum {
    USER_NAME_MAX = 8,         // characters of a product user name
    OS_USER_NAME_SIZE = 257,   // bytes of the OS user name buffer
    TERMINAL_NAME_SIZE = 5,    // bytes of the terminal name field
    COMPANY_MAX = 999,         // highest company number
    VRC_PATH_DEFAULT = 20,     // vrc_path slots when n_vrc_path was not given first
};

// Results of read_user_file and al_env_init.
enum {
    USER_OK = 0,             // the user may work
    USER_ERROR = 1,          // an error (logged)
    USER_BAD_TERMINAL = 2,   // the terminal is not authorised
    USER_BAD_TIME = 3,       // outside the allowed working time
    USER_INVALID = 4,        // no user file, or the OS user is not a valid user of this product user
};

// Flags of al_env_init.
enum {
    ENV_INIT_EXPORT_USER = 1,  // put USER=<product user>
    ENV_INIT_CHECK_FILE = 2,   // stop after the user file (code 4 reported as an invalid user)
    ENV_INIT_DATA_LANGS = 4,   // read the data languages
};

// --- user names -----------------------------------------------------------

// Once per process: registers the main resource table and loads
// lib/defaults/all and lib/defaults/<program>.
void load_default_resources(void);

// The OS user name, asked once: false (logged with report) on failure.
bool initOSUserName(bool report);
// The product user: QHV_USER, USER or QHV_USER_AS_FOUND_BY_SSO, else the
// zelkuser resource of lib/user/c/c<fallback>, else the fallback
// (IPC_BOOT_USER or the OS user, lowered). false (logged with report) when
// there is none or it is not a valid name.
bool initZelkUserName(bool report);
// Both, and the product user name into the logging user field. In start-up
// mode A or B only the OS user. The answer tells whether a product user was
// found; logging ends the process when it was not.
bool init_user_names(bool report);

// The OS user name; empty until known.
const char* os_user_name(void);
// The product user name; "zelk" until it is set.
const char* product_user_name(void);

// -1 when QHV_USER_AS_FOUND_BY_SSO is set and not empty, else 0 (a 0 answer
// is kept).
int user_found_by_sso(void);
// The first non-empty of QHV_USER, USER, QHV_USER_AS_FOUND_BY_SSO, or NULL.
const char* env_user_name(void);
// IPC_BOOT_USER when not empty, else the OS user name.
const char* boot_user_name(void);
// Registers the user resource table once.
void register_user_table(void);

// --- process environment --------------------------------------------------

// Clears USER and QHV_USER where they are set.
void clear_user_env(void);
// Puts USER and QHV_USER (as al_getenv answers them with force) into the
// process environment where they are not empty.
void export_user_env(void);
// Puts "NAME=value" into the environment; "NAME=" removes the variable.
// 0, or -1 with errno (EINVAL for a text without '=' or an empty name).
int al_putenv(const char* text);

// The environment set-up of a program, once per process (every call in
// start-up mode A): umask, USERNAME and LOGNAME, the default resources, the
// data languages (flag 4), the user file and its checks. A USER_* code.
int al_env_init(int flags);
int al_env_init_langs(void);   // flags 6
int al_env_init_export(void);  // flags 5
int al_env_init_server(void);  // flags 2, the driver server's

// Loads and checks the product user's file: a USER_* code.
int read_user_file(void);

// --- user data ------------------------------------------------------------

// The date formats made from the resources dateformat and datesep: the
// short form ("YY/MM/DD"), the long form without separators ("YYYYMMDD") and
// with them ("YYYY/MM/DD").
struct user_date_formats {
    char short_form[16];
    char long_form[16];
    char long_sep_form[16];
};
void make_date_formats(void);
const user_date_formats* date_formats(void);

// 1 for the super user (user type 'S'), else the company's bit of the
// company authorisation (0 for a number outside 0 to 999).
int company_authorised(int company);
// The terminal name field ("CON:" once al_env_init ran).
const char* terminal_name(void);
// The storage of the resource pacc (9 bytes).
char* pacc_value(void);
// Whether PACKAGE_COMB was given.
bool package_comb_set(void);
// The user type letter (resource usertype) and the language letter
// (resource language), as message blocks show them.
int user_type_letter(void);
int language_value(void);
// The vrc_path texts, ended by NULL; NULL before the first vrc_path.
const char* const* vrc_path_list(void);

// Writes every registered resource with its default to the error stream.
void print_user_resources(void);
