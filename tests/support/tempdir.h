// A temporary directory for one test, removed with everything in it when the
// object goes out of scope.
#pragma once

#include <string>

namespace zt {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + rel
    std::string file(const std::string& rel) const { return path_ + "/" + rel; }
    // Writes a file below the directory, creating missing parent folders.
    void write(const std::string& rel, const std::string& content) const;
    // Reads a whole file; empty when it cannot be read.
    static std::string read(const std::string& path);

private:
    std::string path_;
};

}  // namespace zt
