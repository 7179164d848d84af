// The input converter: document UTF-8 to the in-memory Vmc form, then the
// multibyte layer's normalisation hook.
#include <cassert>
#include <cstring>

#include "platform/log/log.h"
#include "platform/vmc/convert.h"
#include "platform/vmc/vmc_init.h"
#include "xml/xml.h"
#include "xml/xml_ascii.h"

// Holds the converter installed by the read calls and supplies the default one. Text that
// xml_copy_ascii accepts is copied directly, other text goes through VmcConvertUtf8ToVmc, and both
// then pass VMCnormalize in place. The caller gets the normaliser's result or a conversion code.
xmlConverterFn xmlInputConverter = nullptr;

int xmlUtf8ToVmcConverter(char* destination, const char* source, int32_t size) {
    assert(destination && source && size > 0);
    int32_t length = static_cast<int32_t>(strlen(source));
    int r = length;
    if (!xml_copy_ascii(destination, source, length, size)) {
        // One byte stays free for the NUL.
        int32_t record[VMC_REC_SIZE] = {length, -1, size - 1, VMC_OPT_TEXT, 0, 0, 0};
        r = VmcConvertUtf8ToVmc(source, destination, record);
        // These two results leave before the NUL is written, so the caller must not use
        // destination as text.
        if (r == VMC_CONV_ERROR || r == VMC_CONV_NO_ROOM) return r;
        length = record[VMC_REC_PRODUCED];
    }
    assert(length >= 0 && length < size);
    destination[length] = 0;
    if (r == VMC_CONV_UNCONVERTIBLE)
        log_mesg(__FILE__, __LINE__, "xmlUtf8ToVmcConverter", LOG_WARNING,
                 "Could not map one or more characters to Vmc\n(resulting in %s)", destination);
    int needed = 0;
    int n = VMCnormalize(destination, length, size, &needed);
    if (n == VMC_CONV_NO_ROOM)
        log_mesg(__FILE__, __LINE__, "xmlUtf8ToVmcConverter", LOG_WARNING,
                 "Could not Normalize due to buffer overflow (max size %d, needed %d)", size, needed);
    if (n >= 0 && n < size) destination[n] = 0;
    // An unconvertible character takes precedence over the normaliser's result, although
    // destination has been terminated and normalised by then.
    return r == VMC_CONV_UNCONVERTIBLE ? r : n;
}
