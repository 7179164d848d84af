// The shared installation root of the time tests and small helpers.
#include "zone_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/tempdir.h"

namespace tzt {

// Builds a throw-away installation root filled with copies of the system's zone files, and offers
// helpers for writing zone files by hand, switching the process zone and printing its fields. The
// first call of zone_root makes the root and sets QHV; zone_file, put_zone and use_zone go through
// it, so a test may start with whichever it needs. A hand-made zone travels from TzifData through
// tzif, which lays out the bytes, to put_zone, which stores them.
std::string system_zone(const std::string& name) {
    return zt::TempDir::read(std::filesystem::canonical("/usr/share/zoneinfo/" + name).string());
}

const std::string& zone_root() {
    // Removed at the end of the test program (children end with _exit).
    static zt::TempDir dir;
    // The initializer of a function-local static runs once, on the first call, and dir is declared
    // before it so that the folder exists by then.
    static bool made = [] {
        const char* zones[] = {"Europe/Amsterdam", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
                               "Etc/GMT", "right/UTC"};
        for (const char* z : zones) dir.write(std::string("lib/zoneinfo/") + z, system_zone(z));
        dir.write("lib/zoneinfo/GMT", system_zone("Etc/GMT"));
        // Rules without dates, such as EST5EDT, are tested against New York's transitions, which
        // come from this copy.
        dir.write("lib/zoneinfo/posixrules", system_zone("America/New_York"));
        setenv("QHV", dir.path().c_str(), 1);
        return true;
    }();
    (void)made;
    return dir.path();
}

std::string zone_file(const std::string& name) { return zone_root() + "/lib/zoneinfo/" + name; }

// Writes beside the target and renames over it, so a reader finds the old or the new contents and
// not half a file.
void put_zone(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = zone_file(name);
    std::filesystem::create_directories(p.parent_path());
    std::string tmp = p.string() + ".new";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::rename(tmp.c_str(), p.c_str());
}

namespace {
// Appends v with the highest byte first, as the TZif format wants: -3600 becomes ff ff f1 f0.
void put32(std::string& s, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int sh = 24; sh >= 0; sh -= 8) s += static_cast<char>((u >> sh) & 0xff);
}
}  // namespace

std::string tzif_header(int32_t gmtcnt, int32_t stdcnt, int32_t leapcnt, int32_t timecnt, int32_t typecnt,
                        int32_t charcnt) {
    std::string s = "TZif";
    // Sixteen zero bytes, the version byte (zero means version 1) and the reserved ones, bring the
    // header to 4 + 16 + 24 = 44 bytes.
    s.append(16, '\0');
    for (int32_t v : {gmtcnt, stdcnt, leapcnt, timecnt, typecnt, charcnt}) put32(s, v);
    return s;
}

std::string tzif(const TzifData& d) {
    int32_t n = static_cast<int32_t>(d.ttis.size());
    int32_t ind = d.indicators ? n : 0;
    std::string s = tzif_header(ind, ind, static_cast<int32_t>(d.leaps.size()),
                                static_cast<int32_t>(d.times.size()), n, static_cast<int32_t>(d.chars.size()));
    for (int32_t t : d.times) put32(s, t);
    for (uint8_t t : d.types) s += static_cast<char>(t);
    for (const tz_ttinfo& tt : d.ttis) {
        put32(s, tt.gmtoff);
        s += static_cast<char>(tt.isdst);
        s += static_cast<char>(tt.abbrind);
    }
    s += d.chars;
    for (const tz_lsinfo& l : d.leaps) {
        put32(s, l.trans);
        put32(s, l.corr);
    }
    if (d.indicators) {
        for (const tz_ttinfo& tt : d.ttis) s += static_cast<char>(tt.ttisstd);
        for (const tz_ttinfo& tt : d.ttis) s += static_cast<char>(tt.ttisgmt);
    }
    return s;
}

std::string fields_text(const tz_tm& tm) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst);
    return buf;
}

std::string local_text(int32_t t) { return fields_text(*tz_localtime(&t)); }

tz_tm make_tm(int y, int mo, int d, int h, int mi, int s, int isdst) {
    tz_tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = isdst;
    return tm;
}

void use_zone(const char* name) {
    // QHV must name the root before tz_settz looks for the zone's file.
    zone_root();
    tz_set_zone_name(name);
    tz_settz();
}

}  // namespace tzt
