// Writing the whole request tree into an open stream in the document's
// written form (the XML library's indented writer), then deleting the tree.
// The kernel is asked to start writing the file back every few MiB, so that
// the sync before the document is replaced has little left to wait for.
#include <fcntl.h>

#include <cstddef>
#include <cstdio>

#include "dbadm/dbadm.h"
#include "platform/stream/stream.h"
#include "xml/xml.h"

namespace {

enum { WRITEBACK_STEP = 4 << 20 };

// A file stream object that starts the write-back behind itself.
struct WritebackStream {
    xmlFileStream file;
    int64_t unsynced;  // bytes written since the last start of write-back
};

int32_t WritebackWrite(void* self, const void* bytes, int32_t length) {
    auto* w = static_cast<WritebackStream*>(self);
    int32_t n = xmlFileStreamOps.write(&w->file, bytes, length);
    if (n > 0 && (w->unsynced += n) >= WRITEBACK_STEP) {
        w->unsynced = 0;
        int fd = sfileno(w->file.stream);
        if (fd >= 0) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: its failure changes nothing
    }
    return n;
}

int64_t WritebackTell(void* self) { return xmlFileStreamOps.tell(&static_cast<WritebackStream*>(self)->file); }
int64_t WritebackSeek(void* self, int64_t position) {
    return xmlFileStreamOps.seek(&static_cast<WritebackStream*>(self)->file, position);
}
int32_t WritebackRead(void* self, void* buffer, int32_t length) {
    return xmlFileStreamOps.read(&static_cast<WritebackStream*>(self)->file, buffer, length);
}
int WritebackIsBinary(void* self) { return xmlFileStreamOps.is_binary(&static_cast<WritebackStream*>(self)->file); }

const xmlStreamOps kWritebackOps = {WritebackRead, WritebackWrite, WritebackTell, WritebackSeek, WritebackIsBinary};

}  // namespace

int dbadmXmlFlushToFile(xmlNode* first, al_stream* stream) {
    printf(">>dbadmXmlFlushToFile\n");
    int result = 1;
    if (first && stream) {
        WritebackStream out = {{{&kWritebackOps}, stream}, 0};
        static_assert(offsetof(WritebackStream, file) == 0, "the stream object starts with its head");
        int32_t written = xmlWriteToOps(&out.file.head, first, 1, nullptr);
        printf("\tWrote %d bytes\n", written);
        result = written < 0 ? 1 : 0;
        xmlDeleteList(first, nullptr, dbadmXmlContext);
        xmlIdRoot = nullptr;
        xmlIdOsActive = nullptr;
    }
    printf("<<dbadmXmlFlushToFile\n");
    return result;
}
