// The libxml2 peer: the same document read into libxml2's tree and saved.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "document.h"

namespace {

void libxml2(benchmark::State& state) {
    const std::string& doc = bench_document();
    for (auto _ : state) {
        xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!tree) {
            state.SkipWithError("libxml2 failed");
            break;
        }
        xmlChar* saved = nullptr;
        int size = 0;
        xmlDocDumpMemory(tree, &saved, &size);
        benchmark::DoNotOptimize(size);
        xmlFree(saved);
        xmlFreeDoc(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}  // namespace

BENCHMARK(libxml2)->Name("base_vs_libxml2")->Unit(benchmark::kMillisecond);
