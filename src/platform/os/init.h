// Process start-up: al_init prepares a process of the product once, early in
// its life, and keeps its program name, start path and process set (the
// name under which the process is shown in logs and to peers).
#pragma once

enum {
    AL_NAME_MAX = 1023,         // characters of the program name and the start path
    AL_PROCESS_SET_MAX = 127,   // characters of the process set
    AL_HOST_NAME_MAX = 127,     // characters of the host name in a process set
    AL_CMD_WORD_SIZE = 60,      // bytes of a word slot of split_command_line
};

// With CORE unset installs the crash handlers; with a start text derives
// the program name, start path and process set from it; ignores SIGPIPE (so
// that writes to a closed socket fail with EPIPE, as Windows sockets do);
// applies the installation's processor affinity unless the event channel
// was told to skip it. Only the first call acts.
void al_init(const char* start_text);

// The name part of the start text up to its first '+', without the part
// from its first '.'; "" before al_init.
const char* al_progname(void);
// The start text up to its first '+' when it is longer than 2 characters,
// holds no '@' and no ':' from its third character on; else NULL.
const char* al_start_path(void);
// Replaces the start path (NULL clears it): 0, or -1 (ENAMETOOLONG) for a
// text longer than AL_NAME_MAX, which changes nothing.
int al_set_start_path(const char* text);
// Tells al_init not to apply the installation's processor affinity.
void al_skip_affinity(void);
// 1 after al_skip_affinity, else 0.
int al_affinity_skipped(void);
// The part between '<' and '>' of a start text such as "prog+<user@host:12>",
// else "<user>@<host>:<pid>"; "" before al_init with a start text.
const char* al_process_set(void);

// Splits a command line into words after the program's own file name:
// blanks separate words outside quotes; a '"' outside single quotes and a
// '\'' outside double quotes switch quoting and are dropped. buffer holds
// max_words slots of AL_CMD_WORD_SIZE bytes, words max_words + 1 entries
// (ended by NULL). Answers the count (also in *count), or -1 (E2BIG) when
// the words do not fit: more than max_words, or one longer than 59
// characters. Without a text only the program's file name is given.
int split_command_line(const char* text, int* count, char* buffer, char** words, int max_words);

// Windows file and registry virtualization does not exist here: 1.
int disable_uac_virtualization(void);
