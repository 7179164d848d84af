// Date, time and currency formats by code, and the default codes per
// company, from lib/datecurr under the installation root. A line is a tag
// letter, '|', a code, '|', then fields separated by '|'; the lines of one
// kind stand together. An A line's code is a company number in three digits
// and its fields are the company's default currency, date, time and UTC
// time codes. The file is read on first use and kept.
#pragma once

// Kinds and their tag letters.
enum {
    UDF_COMPANY_DEF = 1,  // A
    UDF_CURRENCY = 3,     // C
    UDF_DATE = 5,         // D
    UDF_TIME = 7,         // T
    UDF_UTC_TIME = 9,     // U
};

// Bytes of a buffer that receives a field (a longer field is refused).
enum { DATECURR_FIELD_SIZE = 256 };

// Copies field number entry (0: the first after the code) of the line of
// that kind and code into out (DATECURR_FIELD_SIZE bytes, or NULL to test
// for it): 0 when a non-empty field was there, else 1 with out empty.
int get_format_entry(int kind, int entry, const char* code, char* out);
// "UDF_COMPANY_DEF", "UDF_CURRENCY", ... and "UDF_UNKNOWN" for other kinds.
const char* udf_name(int kind);

// A company's default codes (company number as "%03d"): 0 or 1.
int company_currency_code(int company, char* out);
int company_date_code(int company, char* out);
int company_time_code(int company, char* out);
int company_utc_time_code(int company, char* out);

// Format lookups. A NULL code stands for the company's default code of the
// kind (1 when it has none). With first, field 0 of the code's line is
// copied; with field_out, field number field; with neither, the line must
// exist. 0 when every lookup asked for succeeds, else 1.
int currency_format(const char* code, int company, int field, char* first, char* field_out);
int date_format(const char* code, int company, int field, char* first, char* field_out);
int time_format(const char* code, int company, int field, char* first, char* field_out);
int utc_time_format(const char* code, int company, int field, char* first, char* field_out);
