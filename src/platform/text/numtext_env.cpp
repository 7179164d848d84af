// Storage of the separators, the overflow character and the evaluator's
// work position that the number formatting reads.
#include "platform/text/numtext_env.h"

char user_decimal_sep = '.';
char user_thousands_sep = ',';
char overflow_ch = '!';
char* yy_work_pos = nullptr;
