// The platform layer's main resource table and its user table, with the
// variables they fill. debug_level (debug_level.h) and overflow_ch
// (text/numtext_env.h) are variables of the main table kept beside the code
// that reads them.
#pragma once

#include "platform/res/res.h"

// Variables of the main table, one per resource of the same name.
struct main_resources {
    char ghoststart;
    char ghostend;
    char* unixuser;
    char usertype;              // 'S': the super user
    unsigned char exec_perms;   // bit set, filled by conv_exec_perms
    char startmenu[17];
    short compnr;
    char company[31];
    char language;              // QHV_LANG
    char datalang[6];           // QHV_DATA_LANG
    char dateformat[7];
    char datesep;
    char timesep;
    char thousep;
    char radixchar;
    short starttime;            // hhmm
    short endtime;              // hhmm
    short termauth;             // filled by conv_termauth
    char compauth;              // conv_compauth fills the company authorisation
    unsigned char history;
    char passwd[257];           // secret: never traced
    short lockdelay;
    char first_dow;             // resource 1st_dow
    char pacc[9];
    char shell[21];
    short domaincheck;
    char hide_ch;
    char noref_ch;
    char input_ch;
    short timer;
    unsigned char max_main;
    char locale[15];            // QHV_LOCALE
    short n_vrc_path;           // filled by conv_n_vrc_path
    int bidi;
    int print_delay;
    int all_dev;
    char* appl_server;
    char std_program[17];       // QHV_STD_PROGRAM
    char* startprogram;
    char* startprogram_gui;
    char* startprogram_inet;
    char* system_shell;
    char timeam[16];
    char timepm[16];
    char timezone[51];          // ZELKTZ
    int sens_labeling_enabled;
    int sens_non_sens_printing_device;
    char hostname[30];
    char* log_mailcmd;
    char* log_errorhook;
    int use_extra_logging;
    int log_size;
    int stp_win_def;
    char* def_textg;
    char* def_textf;
    char* text_auth;
    char* roles;
    int stp_old_options;
    int stp_session_code;
    int enable_all_logs;        // ENABLE_ALL_LOGS
    int compress_iobuf_size;
    int toolbar1;
    int toolbar2;
    int hide_format_errors;     // HIDE_FORMAT_ERRORS
    int no_ipc_messaging;       // NO_IPC_MESSAGING
};
extern main_resources main_res;

// Variables of the user table.
struct user_resources {
    char zelkuser[21];
    int high_ascii_tolerance;  // HIGH_ASCII_TOLERANCE
};
extern user_resources user_res;

enum {
    MAIN_RESOURCE_COUNT = 68,
    USER_RESOURCE_COUNT = 2,
};
// The tables, each ended by an entry with an empty name.
extern resource_desc main_resource_table[MAIN_RESOURCE_COUNT + 1];
extern resource_desc user_resource_table[USER_RESOURCE_COUNT + 1];
