// Time zones. Mode byte '0' (even): the rest is a compiled zone file
// (lib/zoneinfo/fuzz below the scratch root). '1' (odd): the rest is a POSIX
// rule text. Either is loaded into the local zone as the zone set-up loads
// it (GMT when the load fails), then times are converted both ways across
// the zone's transitions. The local zone is set back to GMT after each input.
#include <string>

#include "fuzz_support.h"
#include "platform/time/tz.h"
#include "platform/time/tz_internal.h"

namespace {

void convert_around(int32_t t) {
    for (int32_t d : {-86400 * 200, -3601, -1, 0, 1, 3600, 86400 * 200}) {
        int64_t wide = int64_t{t} + d;
        if (wide < INT32_MIN || wide > INT32_MAX) continue;
        int32_t at = static_cast<int32_t>(wide);
        tz_tm local;
        if (!tz_localtime_r(&at, 0, &local)) continue;
        tz_tm copy = local;
        tz_time1(&copy, tz_localtime_r);
        copy = local;
        copy.tm_isdst = -1;
        tz_time1(&copy, tz_localtime_r);
        tz_tm utc;
        tz_gmtime_r(&at, 0, &utc);
    }
}

void exercise() {
    tz_set_names();
    const tz_zone& z = tz_local_zone;
    for (int32_t i = 0; i < z.timecnt && i < 8; ++i) convert_around(z.ats[i]);
    for (int32_t i = 0; i < z.leapcnt && i < 4; ++i) convert_around(z.lsis[i].trans);
    for (int32_t t : {INT32_MIN, 0, 1000000000, 1700000000, INT32_MAX}) convert_around(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    zf::Input in{data, size};
    int mode = in.byte() & 1;
    tz_gmt_ready();
    int loaded;
    if (mode == 0) {
        std::string bytes = in.rest();
        zf::scratch_write("lib/zoneinfo/fuzz", bytes.data(), bytes.size());
        loaded = tz_load_zone(&tz_local_zone, "fuzz");
    } else {
        loaded = tz_parse_rule(in.text().c_str(), &tz_local_zone, 0);
    }
    if (loaded != 0) tz_load_gmt(&tz_local_zone);
    exercise();
    tz_load_gmt(&tz_local_zone);
    return 0;
}
