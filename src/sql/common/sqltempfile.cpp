// Creation, positioning, reading, writing and removal of a row buffer's
// temporary file.
#include "sql/common/sqltempfile.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/log/log.h"
#include "platform/tmpfile/tmpfile.h"
#include "sql/common/sqlexception.h"

namespace {
const char kSource[] = "\\db\\lib\\sql\\common\\sqltempfile";
}

void SQLTempFile::Create() {
    // A file already held is removed first; otherwise its name and stream would be lost below.
    Close();
    char path[PATH_MAX];
    int fd = al_tmpfile_create("sql", path, sizeof path);
    if (fd < 0) throw SQLExFileIOError();
    FILE* f = fdopen(fd, "wb+");
    if (!f) {
        // fdopen failed, so the descriptor still belongs to this function. Once it succeeds,
        // fclose closes the descriptor too, as in the handler below.
        close(fd);
        unlink(path);
        throw SQLExFileIOError();
    }
    size_t len = strlen(path);
    // The members are set only after the last step that can throw, so a failed Create leaves the
    // object empty and no open file behind.
    try {
        name = new char[len + 1];
    } catch (...) {
        fclose(f);
        unlink(path);
        throw;
    }
    memcpy(name, path, len + 1);
    stream = f;
}

void SQLTempFile::Close() {
    if (stream) {
        // Failures are logged, not thrown, because the destructor runs this too.
        if (fclose(stream) != 0) log_mesg(kSource, 130, "SQL", 0, "Failed to close temporary file '%s'", name);
        stream = nullptr;
    }
    if (name) {
        if (unlink(name) != 0) log_mesg(kSource, 133, "SQL", 0, "Failed to remove temporary file '%s'", name);
        // Freed last, since both messages print the name.
        delete[] name;
        name = nullptr;
    }
}

void SQLTempFile::Seek(int64_t offset) {
    // With no open file this throws as well, like the other operations here.
    if (!stream || offset < 0 || fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0)
        throw SQLExFileIOError();
}

int64_t SQLTempFile::Tell() {
    off_t at = stream ? ftello(stream) : -1;
    if (at < 0) throw SQLExFileIOError();
    return static_cast<int64_t>(at);
}

void SQLTempFile::Read(void* buffer, size_t n) {
    // End of file before n bytes throws like a read error. With n 0 an open file succeeds and
    // nothing is read.
    if (!stream || fread(buffer, 1, n, stream) != n) throw SQLExFileIOError();
}

void SQLTempFile::Write(const void* buffer, size_t n) {
    if (!stream || fwrite(buffer, 1, n, stream) != n) throw SQLExFileIOError();
}

int SQLTempFile::ReadByte() {
    int c = stream ? getc(stream) : EOF;
    // End of file throws too, so callers get only values from 0 to 255.
    if (c == EOF) throw SQLExFileIOError();
    return c;
}

void SQLTempFile::WriteByte(int byte) {
    // putc writes the value as an unsigned char: 0x141 is stored as 0x41. A byte 0xFF returns 255,
    // which differs from EOF.
    if (!stream || putc(byte, stream) == EOF) throw SQLExFileIOError();
}
