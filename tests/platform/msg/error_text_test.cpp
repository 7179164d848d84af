// errno_text, win_error_text and zdb_error_text.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/msg/error_text.h"
#include "platform/msg/zdb_errno.h"
#include "platform/msg/zdb_error_table.h"

namespace {

// The table fixes three ranges. 1 to 999 give the text found, or "zdb_errno N" when the table has
// none; 1000 and negative codes take that fallback too; above 1000 the text is "database error"
// with 1000 taken off, so 1042 gives 42.
TEST(ZdbErrorText, CodesAndRanges) {
    struct Case {
        int code;
        const char* want;
    } cases[] = {
        {0, ""},
        {100, "Duplicate value"},
        {600, "E_ZDB_REFERENCE_START"},  // the first of two pairs wins
        {850, "E_ZDB_FATAL_START"},
        {217, "Role file corrupt"},      // out of numeric order in the table
        {899, "E_ZDB_FATAL_END"},
        {999, "zdb_errno 999"},
        {1000, "zdb_errno 1000"},
        {-3, "zdb_errno -3"},
        {1001, "database error 1"},
        {1042, "database error 42"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(zdb_error_text(c.code)), c.want) << c.code;
}

TEST(ZdbErrorText, TableEndsWithZeroAndNamesItsMarkers) {
    // The entry with code 0 ends the table and is not counted in the 87.
    int n = 0;
    while (zdb_error_table[n].code != 0) ++n;
    EXPECT_EQ(n, 87);
    EXPECT_EQ(std::string(zdb_error_text(E_ZDB_REFERENCE_END)), "E_ZDB_REFERENCE_END");
    EXPECT_EQ(std::string(zdb_error_text(E_ZDB_TABLE_EXIST)), "Table already exists");
    // The lookups take their code as an argument and leave zdb_errno at 0.
    EXPECT_EQ(zdb_errno, 0);
}

TEST(ErrnoText, KnownAndUnknownNumbers) {
    errno = ENOENT;
    // Cleared first, so that the check below proves errno_text copied errno here.
    al_last_error = 0;
    EXPECT_EQ(std::string(errno_text()), "No such file or directory");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(al_last_error, ENOENT);

    // A number without a system text gives "Error N", and errno still survives the call.
    errno = 98765;
    EXPECT_EQ(std::string(errno_text()), "Error 98765");
    EXPECT_EQ(errno, 98765);
    EXPECT_EQ(al_last_error, 98765);
}

TEST(WinErrorText, SystemTexts) {
    EXPECT_EQ(std::string(win_error_text(EACCES)), "Permission denied");
    EXPECT_EQ(std::string(win_error_text(123456)), "Error 123456");
}

}  // namespace
