// The call log: one line per library call, the ordinal and then its
// arguments separated by " | ", passwords shown as "***", line ends inside
// a text shown as blanks. Written to the file that DBADM_INF_SIM_LOG names
// (appended; none when unset). The same argument text is what failure
// rules match their pattern against.
#pragma once

#include <cstdint>
#include <string>

struct infConnection;

// The arguments of one call as they are logged.
struct SimArgs {
    std::string text;      // "a | b | c"
    size_t own_from = 0;   // where the part that failure rules match begins
};

void sim_args_text(SimArgs* args, const char* text);  // "(null)" for NULL
void sim_args_int(SimArgs* args, int64_t value);
void sim_args_secret(SimArgs* args);                   // "***"
// The connection's five texts, the password masked; failure rules match
// what follows them.
void sim_args_conn(SimArgs* args, const infConnection* conn);
// Failure rules match only what is added from here on.
void sim_args_own_from_here(SimArgs* args);
// The part of the arguments that failure rules match.
std::string sim_args_own(const SimArgs* args);

// Appends "<ordinal> | <arguments>" (or "<ordinal>" alone) to the call log.
void sim_call_log(int32_t ordinal, const SimArgs* args);
