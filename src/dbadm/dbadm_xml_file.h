// The document file that a run writes: the output goes to a temporary file
// beside the document, which replaces the document by a rename only when the
// whole write and the close succeeded. Until then the document is left as it
// was; a temporary file still pending when the process exits is removed.
#pragma once

#include <climits>

struct al_stream;

struct dbadmXmlFile {
    char target[PATH_MAX];  // the document (symbolic links resolved when it exists)
    char temp[PATH_MAX];    // the temporary file beside it
    al_stream* stream;      // open on temp; NULL once closed
    int keep_mode;          // 1 when the document existed: its permission bits go to the new file
    unsigned mode;          // those permission bits
};

// Checks that the document may be replaced (it is missing, or a writable
// file that is not a directory) and creates the temporary file exclusively.
// The stream, or NULL with errno set.
al_stream* dbadmXmlFileOpen(dbadmXmlFile* file, const char* document);
// Ends the write: with written non-zero flushes, syncs and closes the
// temporary file and renames it over the document; else, or when any of
// this fails, removes the temporary file. 0 when the document was replaced.
int dbadmXmlFileCommit(dbadmXmlFile* file, int written);
