// Writes execution trees of the differential test's generator as inputs of
// the sqltree harness, for scripts/fuzz to start from:
//   fuzz_tree_seeds DIR [count, default 6000] [first seed, default 1]
// Each table is named for the in-memory leaf by its columns' types (l an
// integer, R a real, s a text, then T the record time that ends every row
// of a table leaf), so that the trees' references and types hold there.
// In place of every tenth tree comes a correlated subquery over a nest of
// joins, as in the differential test.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../sqlnet/diff/diff_model.h"

namespace {

std::string LeafName(const zd::Table& t) {
    std::string name;
    for (const zd::Column& c : t.columns) name += c.kind == "double" ? 'R' : c.kind == "string" ? 's' : 'l';
    return name + 'T';
}

long Number(const char* text, const char* what) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0) {
        fprintf(stderr, "fuzz_tree_seeds: %s '%s' is no number\n", what, text);
        exit(2);
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: fuzz_tree_seeds DIR [count] [first seed]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long count = argc > 2 ? Number(argv[2], "count") : 6000;
    const long first = argc > 3 ? Number(argv[3], "first seed") : 1;
    if (mkdir(dir.c_str(), 0775) != 0 && errno != EEXIST) {
        perror(dir.c_str());
        return 1;
    }
    const int perSeed = 20;
    for (long n = 0, seed = first; n < count; seed++) {
        zd::Random r(static_cast<uint64_t>(seed));
        std::vector<zd::Table> tables = zd::MakeTables(r, false);
        for (zd::Table& t : tables) t.name = LeafName(t);
        for (int i = 0; i < perSeed && n < count; i++, n++) {
            std::vector<zd::Param> params;
            zd::Node tree = i % 10 == 9 ? zd::MakeCorrelatedNest(r, tables, params) : zd::MakeTree(r, tables, params);
            const std::string bytes = zd::TreeBytes(tree, tables, params);
            const std::string path = dir + "/gen-" + std::to_string(seed) + "-" + std::to_string(i);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                fprintf(stderr, "fuzz_tree_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
