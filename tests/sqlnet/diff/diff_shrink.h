// Shrinking a failing case to a smallest one that still fails.
#pragma once

#include <functional>

#include "diff_model.h"

namespace zd {

enum Road { SQL_ROAD, QUERY_ROAD };

// The smallest case found from failing within budget tries: each round
// takes the first smaller candidate for which fails answers true.
Case Shrink(const Case& failing, Road road, const std::function<bool(const Case&)>& fails, int budget);

}  // namespace zd
