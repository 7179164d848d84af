// The listing of the driver resources into the driver log.
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"

namespace {

// Prints the driver's resource table into the log, one line for each filled entry, and nothing
// unless DEBUG logging is on. dbs_dump_resources walks the table and prints name and origin
// letters; dump_value then reads the variable through the pointer type that the entry's type bits
// select, and the integer types go on to dump_number, where octal wins over hex and hex over
// decimal.
void dump_number(const resource_desc* d, long value, bool is_long) {
    // Narrowing to unsigned first keeps a negative short or int at 32 bits: -1 in octal prints
    // 037777777777, without the sign bits of a wider long.
    unsigned long bits = is_long ? static_cast<unsigned long>(value) : static_cast<unsigned>(value);
    if (d->flags & RES_OCTAL)
        dbs_log_printf("%#lo (oct)", bits);
    else if (d->flags & RES_HEX)
        dbs_log_printf("%#lx (hex)", bits);
    else if (is_long)
        dbs_log_printf("%ld", value);
    else
        dbs_log_printf("%d", static_cast<int>(value));
}

void dump_value(const resource_desc* d) {
    switch (d->flags & RES_TYPE_MASK) {
        case RES_SHORT: dump_number(d, *static_cast<const short*>(d->variable), false); break;
        case RES_INT: dump_number(d, *static_cast<const int*>(d->variable), false); break;
        case RES_LONG:
        case RES_LONG2: dump_number(d, *static_cast<const long*>(d->variable), true); break;
        case RES_ULONG: dump_number(d, static_cast<long>(*static_cast<const unsigned long*>(d->variable)), true); break;
        case RES_FLOAT: dbs_log_printf("<%8.6f>", static_cast<double>(*static_cast<const float*>(d->variable))); break;
        case RES_DOUBLE: dbs_log_printf("<%17.8f>", *static_cast<const double*>(d->variable)); break;
        case RES_ALLOC: {
            // Here the variable holds a pointer to the text, so it takes one more dereference than
            // RES_ARRAY, whose variable is the characters themselves.
            const char* t = *static_cast<char* const*>(d->variable);
            dbs_log_printf("\"%s\"", t ? t : "");
            break;
        }
        case RES_ARRAY: dbs_log_printf("\"%s\"", static_cast<const char*>(d->variable)); break;
        case RES_CHAR: dbs_log_printf("%d", *static_cast<const char*>(d->variable)); break;
        default: break;
    }
}

}  // namespace

void dbs_dump_resources(void) {
    if (!dbs_log_on(DBS_LOG_DEBUG)) return;
    dbs_log_lock(2);
    dbs_log_printf("\nResources:\t(E = env, P = putenv, D = default )");
    // Free slots and the end entry both have an empty name; RES_RESERVED alone tells them apart,
    // so a slot does not stop the walk.
    for (const resource_desc* d = dbs_resource_table; d->name && (d->name[0] || (d->flags & RES_RESERVED)); ++d) {
        if ((d->flags & RES_RESERVED) || !d->name[0] || !d->variable) continue;
        dbs_log_printf("\n    %-25s ", d->name);
        dbs_log_printf("%c%c%c   ", (d->flags & RES_ENV) ? 'E' : ' ', (d->flags & RES_EXPORT) ? 'P' : ' ',
                       (d->flags & RES_SET) ? ' ' : 'D');
        dump_value(d);
    }
    dbs_log_printf("\n");
    dbs_log_lock(0);
}
