// What the number formatting reads from the rest of the process: the
// user's separators, the overflow character, and where a formatted mask
// result goes. Plain storage; the user environment, the resource table and
// the expression evaluator set them.
#pragma once

extern char user_decimal_sep;    // the user's decimal separator, default '.'
extern char user_thousands_sep;  // the user's thousands separator, default ','
extern char overflow_ch;         // resource overflow_ch, default '!'

// The current position of the expression evaluator's work area, where
// format_number_mask writes its result; null while no evaluation runs.
extern char* yy_work_pos;
