// Filling the seven-int conversion record that goes with every call of the
// conversion library.
#pragma once

#include <cstdint>

#include "platform/vmc/convert.h"

namespace vmc {

// source: bytes to read (-1 to the NUL); chars: characters (-1 none);
// capacity: destination bytes (-1 none); the written-back fields zeroed.
inline void set_record(int32_t* rec, int32_t source, int32_t chars, int32_t capacity, int32_t options) {
    rec[VMC_REC_SOURCE_LENGTH] = source;
    rec[VMC_REC_CHAR_LIMIT] = chars;
    rec[VMC_REC_DEST_CAPACITY] = capacity;
    rec[VMC_REC_OPTIONS] = options;
    rec[VMC_REC_CONSUMED] = rec[VMC_REC_UNREAD] = rec[VMC_REC_PRODUCED] = 0;
}

}  // namespace vmc
