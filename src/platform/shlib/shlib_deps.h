// Services of other layers that the loader calls: logging's suppression.
#pragma once

#include "platform/log/log.h"
