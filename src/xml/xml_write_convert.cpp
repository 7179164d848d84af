// The output converter: in-memory Vmc text to UTF-8 through the conversion
// library, quietly while xmlTextIsValid asks.
#include <cassert>
#include <cstring>

#include "platform/log/log.h"
#include "platform/vmc/convert.h"
#include "xml/xml_ascii.h"
#include "xml/xml_write_int.h"

// Converts in-memory text to NUL-ended UTF-8 and returns the length without the NUL, or the
// library's negative code. The ASCII copy gets the first try, and the conversion library runs only
// for text it declines.
xmlConverterFn xmlOutputConverter = nullptr;
uint8_t xmlQuietConversion = 0;

int xmlVmcToUtf8Converter(char* destination, const char* source, int32_t size) {
    assert(destination && source && size > 0);
    int32_t length = static_cast<int32_t>(strlen(source));
    if (xml_copy_ascii(destination, source, length, size)) return length;
    // One byte stays free for the NUL.
    int32_t record[VMC_REC_SIZE] = {length, -1, size - 1, VMC_OPT_TEXT, 0, 0, 0};
    vmc_conv_error_fn saved = nullptr;
    // The handler belongs to the library, not to this call, so it is put back right after the
    // conversion, before any return.
    if (xmlQuietConversion) saved = VmcSetConversionErrorHandler(nullptr);
    int r = VmcConvertVmcToUtf8(source, destination, record);
    if (xmlQuietConversion) VmcSetConversionErrorHandler(saved);
    if (r == VMC_CONV_UNCONVERTIBLE && !xmlQuietConversion)
        log_mesg(__FILE__, __LINE__, "xmlVmcToUtf8Converter", LOG_WARNING,
                 "Could not map one or more characters to UTF8\n(from %s)", source);
    if (r < 0) return r;
    length = record[VMC_REC_PRODUCED];
    // The library was offered size - 1 bytes, so the NUL at destination[length] still lands inside
    // the buffer.
    assert(length >= 0 && length < size);
    destination[length] = 0;
    return length;
}
