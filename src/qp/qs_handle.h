// The query processor's entry of the query request (type 17): it reads the
// query tokens that follow the query handle and the session id from the
// input, does the request's work, and later writes the query reply.
#pragma once

#include <cstdint>

struct al_stream;

enum { QS_STREAM_LOST = -2 };

// Reads the tokens and works on the query of *handle (0: a new one, whose
// handle it stores). 0, -1 for a failure the reply reports, or
// QS_STREAM_LOST when the tokens could not be read (the stream is out of
// step and the connection must end after the reply).
int qs_handle_request(int32_t* handle, int32_t session_id, al_stream* in);
// Writes the query reply after the handle.
void qs_send_reply(int32_t handle, al_stream* out);
