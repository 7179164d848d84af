// The steps of the tool's entry (dbadmMain), one file each: the option
// scan, the two modes, and the action loop of the processing mode.
#pragma once

struct al_stream;
struct dbadmXmlFile;

// The command line: the mode letter ('x' discovery, 'C' processing, 0 none
// yet) and the document's name (NULL when none was given).
struct dbadmCommandLine {
    int mode;
    const char* file;
};

// Scans the options into line; 0, or the exit code after the usage line
// (DBADM_EXIT_BAD_OPTION, DBADM_EXIT_NO_FILE).
int dbadmMainScanOptions(int argc, char** argv, dbadmCommandLine* line);
// Prints the usage line with the program's name.
void dbadmMainUsage(const char* program);
// Prints the usage line and what the options and exit codes are (--help).
void dbadmMainHelp(const char* program);

// -x: builds the fresh document, runs the discovery and writes the document
// into out (open on its temporary file); the exit code.
int dbadmMainDiscover(dbadmXmlFile* out);
// -C: reads the document from in (which it closes), runs its actions and
// writes it back; the exit code.
int dbadmMainProcess(const char* file, al_stream* in);

// Takes the document's actions one after another until none is left, an
// unknown one is met (both 0) or one fails (its result).
int dbadmActionLoop(int option_set_number);
