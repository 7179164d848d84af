// What the socket files share.
#pragma once

#include <climits>

// A time-out in whole seconds as milliseconds for a wait: -1 (none) for a
// negative one; one too long to count in milliseconds waits the longest
// time that can be counted.
inline int sock_timeout_ms(int seconds) {
    if (seconds < 0) return -1;
    return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}
