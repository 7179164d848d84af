// The type pairs that the value operations take: a tree is validated with
// these before it runs, so an unchecked pair never reaches an internal-error
// stop.
#pragma once

// CopyAndCast from -> to.
bool SQLValueCanCast(int from, int to);
// Compare of a and b (ARRAY only against ARRAY).
bool SQLValueCanCompare(int a, int b);
// Add of left and right.
bool SQLValueCanAdd(int left, int right);
