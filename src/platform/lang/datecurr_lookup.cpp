// Lookups in the date and currency table: a kind's line by code, one field
// of it, a company's default codes and the format lookups built on them.
#include <cassert>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/lang/datecurr.h"
#include "platform/lang/datecurr_internal.h"
#include "platform/res/res_main.h"
#include "platform/text/snprintf.h"

namespace {

const char TAGS[] = "ACDTU";  // by slot

bool line_end(char c) { return c == 0 || c == '\n' || c == '\r'; }

// The code of a line (after the tag and its '|') when it is code: the
// first field after it, else null.
const char* fields_after(const char* line, const char* code) {
    size_t n = strlen(code);
    const char* p = line + 2;
    return strncmp(p, code, n) == 0 && p[n] == '|' ? p + n + 1 : nullptr;
}

// The first three characters (fewer when the code is shorter) of a code
// that ends at '|', a line end or a NUL.
void prefix3(const char* code, char* out) {
    size_t n = 0;
    while (n < 3 && !line_end(code[n]) && code[n] != '|') ++n;
    memcpy(out, code, n);
    out[n] = 0;
}

// Whether a line is a currency line whose code shares code's first three
// characters.
bool shares_currency_prefix(const char* line, const char* code) {
    if (line[0] != 'C') return false;
    char a[4], b[4];
    prefix3(line + 2, a);
    prefix3(code, b);
    return strcmp(a, b) == 0;
}

// The line of that kind and code, its first field in *fields; or null, with
// the message that names the entry asked for.
const char* find_line(int kind, int entry, const char* code, const char** fields) {
    int slot = datecurr_slot(kind);
    datecurr_index* t = datecurr_table();
    if (slot < 0 || !t || !t->first[slot]) {
        al_hook_log(__FILE__, __LINE__, "datecurr", 0, "date/currency code %s %s not filled", udf_name(kind), code);
        return nullptr;
    }
    bool prefix_known = false;  // a currency line shares the code's first three characters
    if (const char* last = __atomic_load_n(&t->last[slot], __ATOMIC_RELAXED)) {
        if ((*fields = fields_after(last, code))) return last;
        prefix_known = shares_currency_prefix(last, code);
    }
    for (char* line = t->first[slot]; line && *line;) {
        line += strspn(line, " \t");
        if (line[0] == TAGS[slot] && line[1] == '|') {
            if ((*fields = fields_after(line, code))) {
                __atomic_store_n(&t->last[slot], line, __ATOMIC_RELAXED);
                return line;
            }
            prefix_known = prefix_known || shares_currency_prefix(line, code);
        }
        char* end = strchr(line, '\n');
        line = end ? end + 1 : nullptr;
    }
    if (!main_res.hide_format_errors)
        al_hook_log(__FILE__, __LINE__, "get_format_entry", 0,
                    "get_format_entry pattern '%s' index %d entry %d not found\n",
                    code, kind, entry);
    else if (!prefix_known)
        al_hook_log(__FILE__, __LINE__, "get_format_entry", 0,
                    "get_format_entry pattern '%s' index %d entry %d, format code %.3s not found\n", code, kind, entry,
                    code);
    return nullptr;
}

// Copies field number entry from the fields of a line: 0 when it is not empty.
int copy_field(const char* p, int entry, char* out) {
    for (int i = 0; i < entry; ++i) {
        while (!line_end(*p) && *p != '|') ++p;
        if (*p != '|') return 1;
        ++p;
    }
    size_t n = 0;
    while (!line_end(p[n]) && p[n] != '|') ++n;
    if (n >= DATECURR_FIELD_SIZE) {
        al_hook_log(__FILE__, __LINE__, "get_format_entry", 0, "date/currency field longer than %d characters",
                    DATECURR_FIELD_SIZE - 1);
        return 1;
    }
    if (out) {
        memcpy(out, p, n);
        out[n] = 0;
    }
    return n ? 0 : 1;
}

// A company's default code of one kind.
int company_code(int company, int entry, char* out) {
    char number[16];
    al_snprintf(number, sizeof number, "%03d", company);
    return get_format_entry(UDF_COMPANY_DEF, entry, number, out);
}

// The lookups of one kind; entry is the kind's field of a company line.
int format_lookup(int kind, int company_entry, const char* code, int company, int field, char* first, char* out) {
    char default_code[DATECURR_FIELD_SIZE];
    if (!code) {
        if (company_code(company, company_entry, default_code) != 0) return 1;
        code = default_code;
    }
    int r = 0;
    if (first && get_format_entry(kind, 0, code, first) != 0) r = 1;
    if (out && get_format_entry(kind, field, code, out) != 0) r = 1;
    const char* fields;
    if (!first && !out && !find_line(kind, field, code, &fields)) r = 1;
    return r;
}

}  // namespace

int get_format_entry(int kind, int entry, const char* code, char* out) {
    assert(code);
    if (out) out[0] = 0;
    const char* fields = nullptr;
    if (!find_line(kind, entry, code, &fields)) return 1;
    return entry < 0 ? 1 : copy_field(fields, entry, out);
}

const char* udf_name(int kind) {
    switch (kind) {
        case UDF_COMPANY_DEF: return "UDF_COMPANY_DEF";
        case UDF_CURRENCY: return "UDF_CURRENCY";
        case UDF_DATE: return "UDF_DATE";
        case UDF_TIME: return "UDF_TIME";
        case UDF_UTC_TIME: return "UDF_UTC_TIME";
        default: return "UDF_UNKNOWN";
    }
}

int company_currency_code(int company, char* out) { return company_code(company, 0, out); }
int company_date_code(int company, char* out) { return company_code(company, 1, out); }
int company_time_code(int company, char* out) { return company_code(company, 2, out); }
int company_utc_time_code(int company, char* out) { return company_code(company, 3, out); }

int currency_format(const char* code, int company, int field, char* first, char* field_out) {
    return format_lookup(UDF_CURRENCY, 0, code, company, field, first, field_out);
}
int date_format(const char* code, int company, int field, char* first, char* field_out) {
    return format_lookup(UDF_DATE, 1, code, company, field, first, field_out);
}
int time_format(const char* code, int company, int field, char* first, char* field_out) {
    return format_lookup(UDF_TIME, 2, code, company, field, first, field_out);
}
int utc_time_format(const char* code, int company, int field, char* first, char* field_out) {
    return format_lookup(UDF_UTC_TIME, 3, code, company, field, first, field_out);
}
