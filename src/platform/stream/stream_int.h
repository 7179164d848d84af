// Helpers shared by the stream sources; not for callers of the streams.
#pragma once

#include <cerrno>

#include "platform/stream/stream.h"

// The error flag; -1. For callback failures, which set errno themselves.
inline int s_error(al_stream* s) {
    s->flags |= AL_S_ERR;
    return -1;
}

// errno and last error err, the error flag; -1.
int s_fail(al_stream* s, int err);

// errno and last error 9, the error flag; -1. For a stream not open for the
// direction asked.
inline int s_bad_direction(al_stream* s) { return s_fail(s, EBADF); }

// Gives a buffered stream its buffer: true, or false (ENOMEM, error flag).
bool s_need_buffer(al_stream* s);

// Writes all n bytes through the write callback, repeating it after short
// writes. 0, or -1 (error flag set) when the callback fails or makes no
// progress.
int s_write_all(al_stream* s, const unsigned char* src, int32_t n);

// Writes the buffer's pending bytes and then the n bytes at src in one call
// of the pair callback; the buffer is empty afterwards, as after sflush.
// 0, or -1 (error flag set).
int s_write_pair(al_stream* s, const unsigned char* src, int32_t n);

// Ends write mode: flushes, clears the mode and takes the file position from
// the seek callback where there is one. 0 or -1 (the flush failed).
int s_end_write(al_stream* s);

// Ends read mode before a write: unread buffered bytes are given back by
// seeking to the logical position. 0, or -1 when that seek fails.
int s_abandon_read(al_stream* s);

// True when the stream can seek (not IPC, has a seek callback).
inline bool s_can_seek(const al_stream* s) { return !(s->flags & AL_S_IPC) && s->seek; }
