// Inside the date and currency formats: the in-memory table of lib/datecurr
// and where it is kept.
#pragma once

#include <cstdint>

enum { DATECURR_KINDS = 5 };  // A, C, D, T, U in this order

// The index over the text of lib/datecurr.
struct datecurr_index {
    int64_t mtime;                // modification time of the file that was read
    char* text;                   // the whole file and a NUL; the newline before each
                                  // kind's first line is a NUL too, ending the kind before it
    char* first[DATECURR_KINDS];  // first line of each kind, null when the kind has none
    char* last[DATECURR_KINDS];   // the line found last for each kind, null until found;
                                  // shared copies: relaxed atomic loads and stores
};

// The slot of a kind (1 A, 3 C, 5 D, 7 T, 9 U), or -1.
int datecurr_slot(int kind);
// The table, read on first use; null when lib/datecurr cannot be read.
datecurr_index* datecurr_table(void);
// An index for a file of that modification time and size, its text holding
// size + 1 bytes; *fresh is true when the text must be read and indexed.
// The shared copy of the attached processes when it is current or the slot
// is free, else a private copy (global pool). Null without memory.
datecurr_index* datecurr_place(int64_t mtime, int64_t size, bool* fresh);
// Ends the filling of a fresh index: a new shared one is recorded in its
// slot when filled is set, and the segment lock is released.
void datecurr_publish(datecurr_index* index, bool filled);
// Forgets the table read (left to its pool), so that the next use reads
// lib/datecurr again: for a harness that reads one file after another in a
// process.
void datecurr_reset(void);
