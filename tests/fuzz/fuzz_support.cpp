// The scratch installation root and the quiet logger of the fuzz harnesses.
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/res/res.h"
#include "platform/res/res_internal.h"
#include "platform/vmc/vmc_init.h"

namespace zf {

namespace {

void drop_message(const char*) {}

void make_dirs(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0770);
}

void write_file(const std::string& path, const void* bytes, size_t size) {
    // A new file each time: a file truncated and written again is flushed
    // to the disk at its close, a new one is not.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0 && errno == ENOENT) {
        make_dirs(path);
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    }
    if (fd < 0) {
        perror("fuzz: scratch file");
        abort();
    }
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) {
            perror("fuzz: scratch write");
            abort();
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    close(fd);
}

std::string root_path;

int remove_one(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// The scratch root goes with the process.
void remove_root() {
    if (!root_path.empty()) nftw(root_path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

std::string make_root() {
    const char* base = getenv("ZELK_FUZZ_SCRATCH");
    if (!base || !*base) base = getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string pattern = std::string(base) + "/zelk-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("fuzz: mkdtemp");
        abort();
    }
    // Everything that the platform finds by installation path, its
    // temporary directory and a remote root stay below the scratch root.
    setenv("QHV", pattern.c_str(), 1);
    setenv("QHV_TMP", (pattern + "/tmp").c_str(), 1);
    unsetenv("QHV_REM");
    setenv("HOME", pattern.c_str(), 1);
    setenv("CORE", "1", 1);  // libFuzzer keeps the crash handlers
    mkdir((pattern + "/tmp").c_str(), 0770);
    mkdir((pattern + "/lib").c_str(), 0770);
    mkdir((pattern + "/log").c_str(), 0770);
    setenv("QHV_LOG", (pattern + "/log").c_str(), 1);  // the allocator's log
    log_set_output_mask(LOG_CALLBACK);
    log_set_callback(drop_message);
    root_path = pattern;
    // The locales a driver server's init sets up.
    char locales[VMC_FILE_NAME_SIZE];
    VMClocale_file(locales);
    write_file(pattern + "/" + locales, "de_DE: ISO88591, C\nen_US: ISO88591, C\n", 38);
    atexit(remove_root);
    return pattern;
}

}  // namespace

const std::string& fuzz_setup() {
    static const std::string root = make_root();
    return root;
}

std::string scratch_file(const std::string& name) { return fuzz_setup() + "/" + name; }

void scratch_write(const std::string& name, const void* bytes, size_t size) {
    write_file(scratch_file(name), bytes, size);
}

namespace {

// The bytes of a resource's variable (a text's pointer).
size_t variable_size(const resource_desc* d) {
    switch (d->flags & RES_TYPE_MASK) {
    case RES_CHAR:
    case RES_BYTE: return 1;
    case RES_SHORT: return sizeof(short);
    case RES_INT: return sizeof(int);
    case RES_LONG:
    case RES_LONG2: return sizeof(long);
    case RES_ULONG: return sizeof(unsigned long);
    case RES_FLOAT: return sizeof(float);
    case RES_DOUBLE: return sizeof(double);
    case RES_ARRAY: return d->max_length > 0 ? static_cast<size_t>(d->max_length) : 0;
    case RES_ALLOC: return sizeof(char*);
    default: return 0;
    }
}

}  // namespace

SavedSettings::SavedSettings(std::initializer_list<resource_desc*> more) {
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    resource_desc* registered[RES_SCOPE_MAX];
    std::vector<resource_desc*> tables(registered, registered + res_scope(registered, false));
    for (resource_desc* t : more)
        if (std::find(tables.begin(), tables.end(), t) == tables.end()) tables.push_back(t);
    for (resource_desc* table : tables) {
        for (resource_desc* d = table; !res_is_end(d); ++d) {
            if (res_is_slot(d)) continue;
            const unsigned char* v = static_cast<const unsigned char*>(d->variable);
            resources.push_back({d, d->flags, v ? std::vector<unsigned char>(v, v + variable_size(d))
                                                : std::vector<unsigned char>()});
        }
    }
}

namespace {

// A text resource whose copies its sets make (tracked blocks of the setter's).
bool copied_text(const resource_desc* d) { return (d->flags & (RES_TYPE_MASK | RES_CONV)) == RES_ALLOC; }

}  // namespace

void SavedSettings::note() {
    for (const Resource& r : resources) {
        if (!copied_text(r.desc) || memcmp(r.desc->variable, r.bytes.data(), r.bytes.size()) == 0) continue;
        char* now = *static_cast<char**>(r.desc->variable);
        if (std::find(copies.begin(), copies.end(), now) == copies.end()) copies.push_back(now);
    }
}

void SavedSettings::restore() {
    note();
    for (const Resource& r : resources) {
        resource_desc* d = r.desc;
        if (!r.bytes.empty()) memcpy(d->variable, r.bytes.data(), r.bytes.size());
        d->flags = r.flags;
    }
    for (char* copy : copies) mal_free(copy);
    copies.clear();
    // The entries as they were: their texts stay (the C library keeps every
    // text it made), so the saved pointers go back in place of the array,
    // with no new text nor array made for them.
    size_t n = 0;
    while (environ[n] && n < environment.size() && environ[n] == environment[n]) ++n;
    if (n == environment.size() && !environ[n]) return;
    static std::vector<char*> entries;
    entries.assign(environment.begin(), environment.end());
    entries.push_back(nullptr);
    environ = entries.data();
}

}  // namespace zf
