// The libxml2 peer: the same document read into libxml2's tree and saved.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "document.h"

namespace {

// libxml2 reads the document into its tree and saves it; false when the
// read fails.
bool read_save(const std::string& doc) {
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!tree) return false;
    xmlChar* saved = nullptr;
    int size = 0;
    xmlDocDumpMemory(tree, &saved, &size);
    benchmark::DoNotOptimize(size);
    xmlFree(saved);
    xmlFreeDoc(tree);
    return true;
}

void libxml2(benchmark::State& state) {
    const std::string& doc = bench_document();
    static const bool warm_up = read_save(doc);  // as for ours: no first use of memory in a run
    if (!warm_up) return state.SkipWithError("libxml2 failed");
    for (auto _ : state) {
        if (!read_save(doc)) {
            state.SkipWithError("libxml2 failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}  // namespace

BENCHMARK(libxml2)->Name("base_vs_libxml2")->Unit(benchmark::kMillisecond);
