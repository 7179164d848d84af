// The XML reader. Mode byte '0' (even): the rest is one document read from a
// buffer and written back. '1' (odd): the rest is a stream of documents read
// one after another, through a platform memory stream and through the
// memory stream object; every read must move the stream on or fail.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/stream/stream.h"
#include "xml/xml.h"

namespace {

enum { MAX_DOCUMENTS = 64 };

void write_back(xmlNode* first) {
    static char out[1 << 16];
    xmlWriteToBuffer(out, sizeof out, first, nullptr, 1);
}

void read_buffer(const std::string& text) {
    xmlContext* ctx = xmlCreateContext();
    char error[XML_ERROR_BUFFER];
    xmlNode* first = xmlReadFromBuffer(text.data(), static_cast<int32_t>(text.size()), ctx, error);
    if (first) write_back(first);
    DeleteContext(ctx);
}

void read_platform_stream(std::string text) {
    al_stream* s = smemopen(text.data(), static_cast<int32_t>(text.size()), "r");
    if (!s) return;
    xmlContext* ctx = xmlCreateContext();
    char error[XML_ERROR_BUFFER];
    int64_t at = stell(s);
    for (int i = 0; i < MAX_DOCUMENTS; ++i) {
        xmlNode* first = xmlReadFromStream(s, ctx, error);
        if (!first) break;
        write_back(first);
        int64_t now = stell(s);
        if (now <= at) abort();  // a document read without a step in the stream
        at = now;
    }
    DeleteContext(ctx);
    sclose(s);
}

void read_memory_object(std::string text) {
    xmlMemStream m = {{&xmlMemStreamOps}, text.data(), static_cast<int32_t>(text.size()), text.data(),
                      static_cast<int32_t>(text.size()), 0};
    xmlContext* ctx = xmlCreateContext();
    char error[XML_ERROR_BUFFER];
    int32_t at = m.total;
    for (int i = 0; i < MAX_DOCUMENTS; ++i) {
        if (!xmlReadFromOps(nullptr, ctx, error, &m.head)) break;
        if (m.total <= at) abort();
        at = m.total;
    }
    DeleteContext(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    zf::Input in{data, size};
    int mode = in.byte() & 1;
    std::string text = in.rest();
    if (mode == 0) {
        read_buffer(text);
    } else {
        read_platform_stream(text);
        read_memory_object(text);
    }
    return 0;
}
