// Services of other layers that the path code calls: the resource compnr
// (main_res), pacc and language and the product user name from the user
// environment, strm_trace and stream_mkdir from the openers.
#pragma once

#include "platform/res/res_main.h"
#include "platform/stream/sopen.h"
#include "platform/user/user.h"
