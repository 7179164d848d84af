// SQLTempFile: one temporary file of a row buffer, "sql" followed by letters
// in the platform's temporary directory, created exclusively (0600) and
// removed again by Close. Offsets are 64-bit. Every failed create, seek,
// tell, read or write throws SQLExFileIOError; close and remove failures
// are only logged. A Seek comes between a write and a following read (and
// the other way round), as with every read-write stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class SQLTempFile {
public:
    SQLTempFile() : name(nullptr), stream(nullptr) {}
    SQLTempFile(const SQLTempFile&) = delete;
    SQLTempFile& operator=(const SQLTempFile&) = delete;
    ~SQLTempFile() { Close(); }  // removes a file still open

    // Makes, creates and opens a new file (read and write).
    void Create();
    // Closes and removes the file and frees the name; nothing when none.
    void Close();

    void Seek(int64_t offset);
    int64_t Tell();
    // Reads exactly n bytes (a short read is a failure).
    void Read(void* buffer, size_t n);
    void Write(const void* buffer, size_t n);
    int ReadByte();
    void WriteByte(int byte);

    bool IsOpen() const { return stream != nullptr; }
    const char* Name() const { return name; }  // NULL when none

private:
    char* name;    // owned
    FILE* stream;  // opened on the exclusive descriptor, "wb+"
};
