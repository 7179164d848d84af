// Temporary directories for tests.
#include "support/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zt {

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so both give /tmp/zelk-test-XXXXXX.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zelk-test-XXXXXX";
    // mkdtemp overwrites the six X in tmpl itself, so path_ can be set only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With ec a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = file(rel);
    std::filesystem::create_directories(p.parent_path());
    // Opening truncates, so a second write to rel replaces the first.
    std::ofstream f(p, std::ios::binary);
    f << content;
}

std::string TempDir::read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace zt
