// Helpers that the name lookup and the remote-information file share.
#pragma once

struct al_stream;

// The rest of the stream in a new malloc block, followed by two NULs; NULL
// when memory runs out.
char* ipc_read_all(al_stream* s);
// Splits line at blanks and tabs into words (max + 1 entries): the word
// count; above max nothing is stored.
int ipc_split_line(char* line, char** words, int max);
