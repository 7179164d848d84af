// Numbers formatted through a picture mask.
//
// Mask characters: '9' a digit position shown as 0 when no digit is left;
// 'Z' a digit position shown as the fill character; 'D' and 'T' the user's
// decimal and thousands separators; 'V' the decimal point, not printed; '+'
// and '-' sign positions (leading, floating or trailing); '(' and ')'
// negative numbers in parentheses; a leading '*' makes '*' the fill
// character instead of a blank; '.' and ',' literal separators; any other
// character is copied.
#pragma once

// Formats the number text (digits, at most one '.' or ',', a '-' anywhere,
// ended by a blank) through the mask into the evaluator's work area
// (yy_work_pos) and returns it: mask_width(mask) characters and a
// terminator. On overflow the result is overflow characters and the call
// gives null; a malformed number gives one overflow character and null.
// Null, with errno EINVAL, when no work area is set.
char* format_number_mask(const char* number, const char* mask);

// Adds the digit and sign positions before and after the first 'V' to the
// two counters (zeroed by the caller) and returns their sum.
int mask_digits(const char* mask, int* integer, int* fraction);
// The length of the mask without its 'V'.
int mask_width(const char* mask);
