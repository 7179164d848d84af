// Reading a 20 MiB request-style document into a tree and writing it back
// indented, against expat parsing the same bytes with handlers that touch
// its data (the floor under any expat-based reader) and against libxml2
// reading it into its tree and saving it (libxml2.cpp: its names clash with
// ours).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document.h"
#include "xml/xml.h"

// Option sets with parameters, multi-line descriptions and mixed text.
const std::string& bench_document() {
    static std::string doc;
    if (!doc.empty()) return doc;
    doc.reserve(DOC_SIZE + 4096);
    doc = "<?xml version=\"1.0\"?>\n"
          "<RDBMS_INSTALLATION QHV=\"/opt/zelk\" RDBMS=\"informix\" LOCALE=\"en_US.819\" MULTI_BYTE=\"FALSE\">\n"
          "\t<ACTION DBADM_DATABASE_ADD=\"\"/>\n";
    char piece[1024];
    for (int set = 0; doc.size() < DOC_SIZE; set++) {
        snprintf(piece, sizeof piece, "\t<OPTION_SET ID=\"%d\" CURRENT=\"%s\" NAME=\"Option set %d\">\n", set,
                 set % 7 ? "FALSE" : "TRUE", set);
        doc += piece;
        for (int p = 0; p < 12; p++) {
            snprintf(piece, sizeof piece,
                     "\t\t<PARAMETER NAME=\"DBSPACE_%d_%d\" VALUE=\"/data/chunk%d &amp; spare\" TYPE=\"string\" "
                     "dt=\"%s\" VALID=\"TRUE\"/>\n",
                     set, p, p, p % 3 ? "string" : "i4");
            doc += piece;
        }
        snprintf(piece, sizeof piece,
                 "\t\t<DESCRIPTION>Storage layout %d for the database server\n"
                 "\t\t  with &lt;%d&gt; chunks, mirrored &amp; \"checked\"</DESCRIPTION>\n"
                 "\t\t<MESSAGE>Chunk <B>%d</B> is ready; size 2048 MB</MESSAGE>\n"
                 "\t</OPTION_SET>\n",
                 set, set % 16, set);
        doc += piece;
    }
    doc += "</RDBMS_INSTALLATION>\n";
    return doc;
}

namespace {

std::vector<char>& output() {
    static std::vector<char> area(2 * DOC_SIZE);
    return area;
}

// One read and indented write of the document in a context of its own, as
// the administration tool has; NULL, or the failure.
const char* read_write(const std::string& doc) {
    static char error[XML_ERROR_BUFFER];
    xmlContext* ctx = xmlCreateContext();
    xmlNode* first = xmlReadFromBuffer(doc.data(), static_cast<int32_t>(doc.size()), ctx, error);
    const char* failure = first ? nullptr : error;
    if (first) {
        int32_t n = xmlWriteToMemory(output().data(), static_cast<int32_t>(output().size()), first, nullptr, 1);
        benchmark::DoNotOptimize(n);
        if (n <= 0) failure = "write failed";
    }
    DeleteContext(ctx);
    return failure;
}

void ours(benchmark::State& state) {
    const std::string& doc = bench_document();
    // One round first, so that no run pays for the process's first use of
    // its memory (each peer gets such a round too).
    static const char* warm_up = read_write(doc);
    if (warm_up) return state.SkipWithError(warm_up);
    for (auto _ : state) {
        if (const char* failure = read_write(doc)) {
            state.SkipWithError(failure);
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// The least that any reader does with what expat hands over: it finds the
// end of every name and value (they come NUL-terminated, without lengths)
// and looks at each piece of character data; the end tag needs nothing.
void XMLCALL TouchStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    size_t bytes = strlen(name);
    for (; *attributes; attributes++) bytes += strlen(*attributes);
    *static_cast<size_t*>(data) += bytes;
}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL TouchText(void* data, const XML_Char* bytes, int length) {
    *static_cast<size_t*>(data) += static_cast<size_t>(length) + static_cast<unsigned char>(bytes[0]);
}
void XMLCALL TouchPi(void* data, const XML_Char* target, const XML_Char* text) {
    *static_cast<size_t*>(data) += strlen(target) + strlen(text);
}

// expat over the document with handlers that touch its data; false when it fails.
bool expat_parse(const std::string& doc) {
    size_t touched = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &touched);
    XML_SetElementHandler(parser, TouchStart, NoEnd);
    XML_SetCharacterDataHandler(parser, TouchText);
    XML_SetProcessingInstructionHandler(parser, TouchPi);
    bool ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(touched);
    return ok;
}

void expat_floor(benchmark::State& state) {
    const std::string& doc = bench_document();
    static const bool warm_up = expat_parse(doc);
    if (!warm_up) return state.SkipWithError("expat failed");
    for (auto _ : state) {
        if (!expat_parse(doc)) {
            state.SkipWithError("expat failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}  // namespace

BENCHMARK(ours)->Name("ours_vs_floor")->Unit(benchmark::kMillisecond);
BENCHMARK(expat_floor)->Name("base_vs_floor")->Unit(benchmark::kMillisecond);
BENCHMARK(ours)->Name("ours_vs_libxml2")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
