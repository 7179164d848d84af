// al_getdate now lives with the time zones; kept for old includes.
#pragma once

#include "platform/time/getdate.h"
