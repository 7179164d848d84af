// Trace files and the trace configuration language. Mode byte '0' (even):
// the next byte is a level mask per category (bit c switches category c
// on), the rest is a trace file that is read to its end as the log, each
// record's time stamp looked up. '1' (odd): the rest is a configuration text,
// parsed, then applied as the resource "krev" is; its normal form, parsed
// again from the default settings, must give the same levels and thresholds.
// The log writes to a copy of the standard output (the null device) unless a
// text names another file; every file the log made is removed after each
// input, and the log is closed.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/trace/trace.h"
#include "platform/trace/trace_internal.h"

namespace {

enum { MAX_RECORDS = 4096 };

void clear_settings() {
    for (int c = 0; c < KREV_CATEGORIES; ++c) {
        krev_set_level(c, 0);
        krev_set_threshold(-1, c);
    }
}

// Files that a log clause made in the temporary or the log directory.
void remove_made(const char* dir) {
    std::string path = zf::scratch_file(dir);
    DIR* d = opendir(path.c_str());
    if (!d) return;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') unlink((path + "/" + e->d_name).c_str());
    closedir(d);
}

void finish() {
    krev_close();
    krev_set_log_file("");
    krev_close();
    if (krev_log.created) {
        krev_log.created = false;
        remove_made("tmp");
        remove_made("log");
    }
}

void read_file(unsigned levels, const std::string& bytes) {
    clear_settings();
    for (int c = 0; c < KREV_CATEGORIES; ++c) krev_set_level(c, (levels >> c) & 1);
    zf::scratch_write("trace.krev", bytes.data(), bytes.size());
    krev_close();
    krev_set_log_file(zf::scratch_file("trace.krev").c_str());
    int type, length;
    uint32_t host;
    int32_t pid;
    void* payload;
    for (int n = 0; n < MAX_RECORDS && krev_read(&type, &host, &pid, &payload, &length) > 0; ++n) {
        if (type < 0 || type >= KREV_CATEGORIES || length <= 0 || !payload || krev_get_level(type) == 0) abort();
        // A whole record holds its time stamp wherever its layout puts it.
        if (length < 24) continue;
        if (krev_time* t = krev_record_time(type, payload)) {
            const char* at = reinterpret_cast<const char*>(t);
            if (at < static_cast<const char*>(payload) || at + sizeof *t > static_cast<const char*>(payload) + length)
                abort();
            krev_format_time(nullptr, t);
        }
    }
}

struct settings {
    int32_t level[KREV_CATEGORIES];
    int32_t threshold[KREV_CATEGORIES];
};

settings current() {
    settings s;
    for (int c = 0; c < KREV_CATEGORIES; ++c) {
        s.level[c] = krev_get_level(c);
        s.threshold[c] = krev_get_threshold(c);
    }
    return s;
}

void configure(const std::string& text) {
    clear_settings();
    krev_parse_config(text.c_str());
    clear_settings();
    snprintf(krev_config, sizeof krev_config, "%s", text.c_str());
    krev_apply_settings();
    const settings applied = current();
    const std::string normal = krev_config_text();
    clear_settings();
    if (krev_parse_config(normal.c_str()) != 0) {
        fprintf(stderr, "fuzz_trace: the normal form '%s' does not parse\n", normal.c_str());
        abort();
    }
    const settings again = current();
    // The normal form names the categories 1 to 4 that are on.
    for (int c = 1; c < KREV_CATEGORIES; ++c) {
        if (again.level[c] != applied.level[c] ||
            (applied.level[c] != 0 && again.threshold[c] != applied.threshold[c])) {
            fprintf(stderr, "fuzz_trace: '%s' gives category %d level %d threshold %d, its normal form '%s' %d %d\n",
                    text.c_str(), c, applied.level[c], applied.threshold[c], normal.c_str(), again.level[c],
                    again.threshold[c]);
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    // Records written to the standard output go to the null device.
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr && (finish(), true);
    (void)quiet;
    zf::Input in{data, size};
    if ((in.byte() & 1) == 0) {
        unsigned levels = in.byte();
        read_file(levels, in.rest());
    } else {
        configure(in.text());
    }
    finish();
    return 0;
}
