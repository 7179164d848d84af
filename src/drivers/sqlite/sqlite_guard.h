// The guard of a database opened for reading only in a folder this server
// cannot write, while no WAL is there (sqlite_guard.cpp). Such a file is
// opened as immutable: SQLite then takes no locks and keeps its pages, and
// would go on serving them after another server (one that can write the
// folder, or writes it through another mount) commits.
//
// So the guard holds a read lock on the database's shared-lock bytes, an
// open-file-description lock of its own descriptor, which SQLite's closes
// of the same file do not drop. A reader's lock, to every other SQLite
// connection: none can then take the exclusive lock that leaving WAL mode
// and removing a WAL need, and a WAL-mode database changes only through its
// WAL. A WAL that appears after the lock is taken thus stays while it is
// held, and a read followed by a look that finds no WAL read the file as it
// was when the guard was taken. Every read of the file is checked so; once
// a WAL is found the connection's reads fail (and sq_errno answers 522).
#pragma once

struct sq_guard {
    int fd;           // the descriptor of the lock, -1 when none is held
    const char* db;   // the database's name as SQLite passed it
    bool changed;     // a WAL was found: no read is trusted from then on
};

// The URI parameter that asks the file layer for the guard.
inline constexpr const char* kGuardParameter = "zdb_guard";

// Takes the lock on the database db (a name SQLite passed to its open):
// SQLITE_OK, SQLITE_BUSY while a writer holds the exclusive lock,
// SQLITE_CANTOPEN or SQLITE_READONLY_CANTLOCK (the cause in the process
// log).
int sq_guard_take(sq_guard* g, const char* db);
// Whether nothing changed the file since the guard was taken: no WAL is
// there. The first time one is found the process log says why the reads
// fail.
bool sq_guard_holds(sq_guard* g);
void sq_guard_drop(sq_guard* g);
