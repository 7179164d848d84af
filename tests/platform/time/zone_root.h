// The installation root that the time tests share: lib/zoneinfo holds zone
// files copied from the system's zoneinfo, and QHV names the root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/time/tz.h"

namespace tzt {

// Creates the root once (QHV set), returns its path.
const std::string& zone_root();
// The system's copy of a zone file.
std::string system_zone(const std::string& name);
// Path of a file below the root's lib/zoneinfo.
std::string zone_file(const std::string& name);
// Writes (replaces) a file below the root's lib/zoneinfo.
void put_zone(const std::string& name, const std::string& bytes);

// A version-1 zone file with the given counts and data.
struct TzifData {
    std::vector<int32_t> times;
    std::vector<uint8_t> types;
    std::vector<tz_ttinfo> ttis;  // gmtoff, isdst, abbrind (indicators from the two lists below)
    std::string chars;
    std::vector<tz_lsinfo> leaps;
    bool indicators = true;
};
std::string tzif(const TzifData& d);
// The same header with counts that need not match the data that follows.
std::string tzif_header(int32_t gmtcnt, int32_t stdcnt, int32_t leapcnt, int32_t timecnt, int32_t typecnt,
                        int32_t charcnt);

// The local fields of t in the process zone: "YYYY-MM-DD hh:mm:ss dst".
std::string local_text(int32_t t);
std::string fields_text(const tz_tm& tm);
// A record of local (or UTC) fields; month 1-12.
tz_tm make_tm(int y, int mo, int d, int h, int mi, int s, int isdst = -1);
// Makes name the process zone and loads it.
void use_zone(const char* name);

}  // namespace tzt
