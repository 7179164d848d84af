// Date, time and currency formats from lib/datecurr: field lookups by kind
// and code, company defaults, the format lookups and their messages. The
// file is read once per process, so each case runs in a child with its own
// installation root.
#include "platform/lang/datecurr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/res/res.h"
#include "platform/res/res_main.h"
#include "platform/log/log.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

const char FILE_TEXT[] =
    "A|001|EUR|D1|T1|U1\n"
    "A|002|USD||T1|U1\n"
    "C|EUR|x|2|,|.\n"
    "  C|USD|$|2|.|,\r\n"
    "C|EUX|y\n"
    "D|D1|%d-%m-%Y||late\n"
    "\n"
    "Q|bad line\n"
    "T|T1|%H:%M\n"
    "U|U1|%H:%M:%SZ\n";

void show(const std::string& text) { fputs(text.c_str(), stdout); }

// The answer and the text of one lookup.
std::string entry(int kind, int n, const char* code) {
    char out[DATECURR_FIELD_SIZE] = "junk";
    int r = get_format_entry(kind, n, code, out);
    return std::to_string(r) + "[" + out + "]";
}

zt::ChildResult in_root(const std::string& text, const std::function<void()>& body,
                        std::vector<std::string> env = {}) {
    zt::TempDir root;
    if (!text.empty()) root.write("lib/datecurr", text);
    env.push_back("QHV=" + root.path());
    return zt::run_in_child([&] {
        log_set_output_mask(LOG_TO_STDERR);
        body();
    }, env);
}

TEST(Datecurr, FieldsByKindAndCode) {
    zt::ChildResult r = in_root(FILE_TEXT, [] {
        show(entry(UDF_CURRENCY, 0, "EUR") + entry(UDF_CURRENCY, 3, "EUR") + entry(UDF_CURRENCY, 3, "USD") +
             entry(UDF_CURRENCY, 4, "EUR") + "\n");
        show(entry(UDF_DATE, 0, "D1") + entry(UDF_DATE, 1, "D1") + entry(UDF_DATE, 2, "D1") +
             entry(UDF_TIME, 0, "T1") + entry(UDF_UTC_TIME, 0, "U1") + "\n");
        // The last line found is used again; a prefix of a code is not the code.
        show(entry(UDF_CURRENCY, 0, "EUR") + entry(UDF_CURRENCY, 0, "EU") + entry(UDF_TIME, 0, "D1") + "\n");
        show(std::to_string(get_format_entry(UDF_CURRENCY, 1, "USD", nullptr)) + std::string(udf_name(2)) + " " +
             udf_name(UDF_UTC_TIME) + "\n");
    });
    EXPECT_EQ(r.out,
              "0[x]0[.]0[,]1[]\n"
              "0[%d-%m-%Y]1[]0[late]0[%H:%M]0[%H:%M:%SZ]\n"
              "0[x]1[]1[]\n"
              "0UDF_UNKNOWN UDF_UTC_TIME\n")
        << r.err;
    EXPECT_NE(r.err.find("Invalid tag in datecurr (Q)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("get_format_entry pattern 'EU' index 3 entry 0 not found\n"), std::string::npos);
}

TEST(Datecurr, CompanyDefaultsAndFormatLookups) {
    zt::ChildResult r = in_root(FILE_TEXT, [] {
        char a[DATECURR_FIELD_SIZE], b[DATECURR_FIELD_SIZE];
        int n = company_currency_code(1, a);
        show(std::to_string(n) + a);
        n = company_date_code(2, a);
        show(" " + std::to_string(n) + "[" + a + "]");
        n = currency_format(nullptr, 1, 2, a, b);
        show(" " + std::to_string(n) + a + b);
        n = currency_format("USD", 7, 1, nullptr, b);
        show(" " + std::to_string(n) + b);
        n = date_format(nullptr, 2, 0, a, nullptr);
        show(" " + std::to_string(n));
        n = time_format(nullptr, 1, 0, nullptr, nullptr) * 10 + utc_time_format("U9", 1, 0, nullptr, nullptr);
        show(" " + std::to_string(n));
        n = utc_time_format(nullptr, 1, 0, a, nullptr);
        show(" " + std::to_string(n) + a + "\n");
    });
    EXPECT_EQ(r.out, "0EUR 1[] 0x, 02 1 1 0%H:%M:%SZ\n") << r.err;
}

TEST(Datecurr, MissingKindsAndTheHiddenErrors) {
    // Without the file every kind is empty.
    zt::ChildResult r = in_root("", [] { show(entry(UDF_DATE, 0, "D1")); });
    EXPECT_EQ(r.out, "1[]");
    EXPECT_NE(r.err.find("date/currency code UDF_DATE D1 not filled"), std::string::npos) << r.err;

    // With hide_format_errors only a code whose first three characters no
    // currency line shares is reported.
    r = in_root(FILE_TEXT, [] {
        register_resource_table(main_resource_table);
        set_resource_by_name("hide_format_errors", "1", 1);
        show(entry(UDF_CURRENCY, 0, "EURO") + entry(UDF_CURRENCY, 0, "GBP") + entry(UDF_DATE, 0, "D7"));
    });
    EXPECT_EQ(r.out, "1[]1[]1[]");
    EXPECT_EQ(r.err.find("EURO"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("get_format_entry pattern 'GBP' index 3 entry 0, format code GBP not found\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("pattern 'D7' index 5 entry 0, format code D7 not found"), std::string::npos);
}

TEST(Datecurr, LinesOfAKindStandTogether) {
    // A second group of D lines lies in the T section and is not found.
    zt::ChildResult r = in_root("D|D1|a\nT|T1|b\nD|D2|c\n", [] {
        show(entry(UDF_DATE, 0, "D1") + entry(UDF_DATE, 0, "D2") + entry(UDF_TIME, 0, "T1"));
    });
    EXPECT_EQ(r.out, "0[a]1[]0[b]") << r.err;
}

TEST(Datecurr, AFieldTooLongForTheBufferIsRefused) {
    std::string text = "C|EUR|" + std::string(DATECURR_FIELD_SIZE, 'x') + "|ok\n";
    zt::ChildResult r = in_root(text, [] { show(entry(UDF_CURRENCY, 0, "EUR") + entry(UDF_CURRENCY, 1, "EUR")); });
    EXPECT_EQ(r.out, "1[]0[ok]");
    EXPECT_NE(r.err.find("longer than 255 characters"), std::string::npos) << r.err;
}

}  // namespace
