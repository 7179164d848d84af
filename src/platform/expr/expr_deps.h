// Services of other parts of the platform layer that the expression and
// pattern module calls. Each has a weak stand-in in expr_deps.cpp that the
// owning part's definition replaces.
#pragma once

// 1 when the development tools are of level 7.6 or later (stand-in: 1), so
// a reversed range in a set is an error rather than a warning.
int DT_has_7_6(void);
