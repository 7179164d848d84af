// The message table of vmc_error: one printf format per error code 0 to 53.
#include "platform/vmc/vmc.h"

namespace {

// The error code is the index, so the order of the entries is part of the interface: code 21 picks
// "*** Error in %s:\n", the one the conversion error handler passes its text to. vmc_verror hands
// the entry and the caller's variable arguments to vsnprintf, where the compiler can't match them
// against the format. Changing a conversion here therefore means changing each caller that reports
// that code; code 16, for example, needs an int followed by a string.
const char* const messages[VMC_ERR_MAX + 1] = {
    "Error 0",
    "Set number 0 is reserved for ISO Latin 1.\n",
    "Illegal character value for set 0 (ISO Latin 1).\n",
    "Bad token: %s.\n",
    "syntax error.\n",
    "Bad escape character: %s.\n",
    "Bad character set specification.\n",
    "%s: Too many sort items.\n",
    "%s: Too many case items.\n",
    "%s: Too many digit items.\n",
    "%s: Too many space items.\n",
    "Bad allocation syntax\n",
    "Bad expression construct\n",
    "Bad header\n",
    "Bad allocation syntax error\n",
    "%d : bad set number; must be between 0 and %d\n",
    "set %d already used by %s\n",
    "Expression error\n",
    "Range 0x%x-0x%x overlaps 0x%x-0x%x (%s)\n",
    "Range 0x%x-0x%x overlaps 0x%x-0x%x after conversion (%s)\n",
    "*** Error at line %d:\n",
    "*** Error in %s:\n",
    "Write error %d\n",
    "Can't open %s\n",
    "Can't open or read %s\n",
    "Can't find VMC characterset '%s' for locale '%s'\n",
    "Can't set NLS locale '%s'\n",
    "Bad line in %s (%s)\n",
    "Can't find locale '%s' in %s\n",
    "Can't convert EXT character 0x%x\n",
    "Can't convert VMC character 0x%x\n",
    "Can't convert intrinsic character 0x%x (set %d)\n",
    "Error in locale '%s'\n",
    "Can't open or read %s\n",
    "Error at line %d of %s\n",
    "Seek error\n",
    "Set number %d referenced in %s not available in %s\n",
    "Bad set number: %d\n",
    "Illegal switch value: %d\n",
    "Partial multibyte character at end of string\n",
    "Incomplete multibyte character\n",
    "Target string (%d) not big enough (source %d)\n",
    "Incomplete multibyte string detected\n",
    "Scanner: %s\n",
    "Can't determine weight of character 0x%x\n",
    "Too many code features (>%d)\n",
    "Bad range\n",
    "Unexpected end of string detected during conversion\n",
    "Invalid internal factor: %d\n",
    "Invalid external factor: %d\n",
    "Characterset '%s' defined but empty (locale = '%s')\n",
    "Couldn't link shared memory\n",
    "IMPLEMENTATION ERROR (%s[%d])\n",
    "Database error %d while opening ttqad110 in company 000\n",
};

}  // namespace

const char* VMCerror_text(int code) {
    // Both ends are checked because the code indexes the array directly: 53 still reaches the last
    // entry, while -1 and 54 get the fallback. The fallback holds no conversions, so whatever
    // arguments come with an unknown code are left unread.
    if (code < 0 || code > VMC_ERR_MAX) return "Unknown error code\n";
    return messages[code];
}
