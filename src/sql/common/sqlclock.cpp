// The deadline clock over the platform's millisecond wall clock.
#include "sql/common/sqlclock.h"

#include "platform/time/clock.h"

int64_t SQLCurrentSeconds(void) {
    al_time_pair now;
    al_coarse_time(&now);
    return now.sec;
}
