// Reading lib/audit_cols: lines of table:companies:flag[:columns] into the
// audit table. A line that does not parse fails the whole read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dbs/audit/audit_cols.h"
#include "dbs/audit/audit_internal.h"
#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/text/snprintf.h"

namespace {

// Loads the rules of lib/audit_cols into the audit table. audit_cols_read takes the whole file
// into memory and passes each line to parse_line, which combines each listed company with each
// listed column; check_fields tests a combination and store files it under its key. A file that
// does not exist means that nothing is audited, but a bad line ends the load with -1. Entries of
// earlier lines then remain in the table, and the loaded mark is set only after the last line.
const char* const READ_CTX = "Read audit_cols";
const char* const LINE_CTX = "Reading audit_cols file";

// Keeps empty pieces: 'a,,b' gives three strings and an empty text gives one empty string, so the
// field checks get to see and refuse them.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

bool valid_company(const std::string& c) {
    if (c == "*") return true;
    // Exactly three digits, because lookups write the number with %03d: '007' can be found, '7'
    // could not.
    return c.size() == 3 && c[0] >= '0' && c[0] <= '9' && c[1] >= '0' && c[1] <= '9' && c[2] >= '0' && c[2] <= '9';
}

// Returns false so that a check can log and fail in one statement. The format must take one
// string.
bool warn(const char* fmt, const char* text) {
    log_mesg(__FILE__, __LINE__, LINE_CTX, 0, fmt, text);
    return false;
}

bool check_fields(const std::string& table, const std::string& company, const std::string* column) {
    if (table.size() > AUDIT_NAME_MAX) return warn("Warning tablename '%s' invalid", table.c_str());
    if (!valid_company(company)) return warn("Warning company number '%s' invalid", company.c_str());
    if (column) {
        if (column->empty() || column->size() > AUDIT_NAME_MAX)
            return warn("Warning columnname '%s' invalid", column->c_str());
        // Column lookups use the full table name, never a 5 or 2 character prefix, so a column
        // rule under a prefix would not be found.
        if (table.size() < AUDIT_NAME_MAX) return warn("Warning no columns allowed with partial table specification%s", "");
    }
    return true;
}

bool store(const std::string& table, const std::string& company, const std::string* column, int32_t level) {
    std::string table_key = table + ":" + company;
    // The column * is stored as a rule for the whole table. A named column also leaves a mark on
    // the table: ttabc123:007:C:abc stores ttabc123:007 with level 1, unless that key exists, and
    // ttabc123:007:abc with level 2. audit_cols_table_audited depends on that mark.
    if (column && *column != "*") {
        if (!audit_table_has(table_key.c_str()) && audit_table_add(table_key.c_str(), AUDIT_SOME_COLUMN) != 0)
            return false;
        std::string key = table_key + ":" + *column;
        return audit_table_raise(key.c_str(), level) == 0;
    }
    return audit_table_raise(table_key.c_str(), level) == 0;
}

// One line; false when it does not parse or a field is invalid.
bool parse_line(const std::string& line) {
    size_t c1 = line.find(':');
    if (c1 == std::string::npos || c1 == 0) return false;
    size_t c2 = line.find(':', c1 + 1);
    if (c2 == std::string::npos || c2 == c1 + 1) return false;
    size_t c3 = line.find(':', c2 + 1);
    std::string table = line.substr(0, c1);
    std::string companies = line.substr(c1 + 1, c2 - c1 - 1);
    std::string flag = line.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);
    // An empty flag is allowed and means the same as C.
    if (flag.size() > 1 || (flag.size() == 1 && flag != "A" && flag != "C")) return false;
    int32_t level = flag == "A" ? AUDIT_ALWAYS : AUDIT_CHANGED;
    bool with_columns = c3 != std::string::npos;
    // A third colon with nothing after it yields one empty column name, which check_fields
    // refuses; only a line without that colon is a rule for the whole table.
    std::vector<std::string> columns = with_columns ? split_list(line.substr(c3 + 1)) : std::vector<std::string>{};
    for (const std::string& company : split_list(companies)) {
        if (!with_columns) {
            if (!check_fields(table, company, nullptr) || !store(table, company, nullptr, level)) return false;
            continue;
        }
        for (const std::string& column : columns)
            if (!check_fields(table, company, &column) || !store(table, company, &column, level)) return false;
    }
    return true;
}

// Formats without a number to show end in %.0d, which prints nothing for the default value 0.
int read_fail(const char* fmt, int value = 0) {
    log_mesg(__FILE__, __LINE__, READ_CTX, 0, fmt, value);
    return -1;
}

}  // namespace

int audit_cols_read(void) {
    const char* root = get_qhv_dir();
    std::string path = std::string(root ? root : ".") + "/lib/audit_cols";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist counts as 'no rules'; one that cannot be opened for
        // another reason is an error.
        if (errno != ENOENT) return read_fail("Cannot open $QHV/lib/audit_cols%.0d");
        if (audit_table_make() != 0) return read_fail("Cannot create hash structure%.0d");
        audit_table_set_loaded();  // nothing is audited
        return 0;
    }
    struct stat st;
    // Asks the open descriptor, not the path, so time and size belong to the very file that is
    // read.
    if (fstat(fd, &st) != 0) {
        close(fd);
        return read_fail("Cannot determine last modification time of $QHV/lib/audit_cols%.0d");
    }
    audit_table_set_mtime(static_cast<int32_t>(st.st_mtime));
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return read_fail("Cannot determine size of $QHV/lib/audit_cols file%.0d");
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    // One read may deliver less than asked for, and a signal may interrupt it. A file that has
    // shrunk since fstat ends the loop early and fails the size comparison below.
    while (got < text.size()) {
        ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != text.size())
        return read_fail("Error in reading %d bytes from $QHV/lib/audit_cols file", static_cast<int>(text.size()));
    // Makes sure the last line has an end too, so the search for a newline below cannot fail.
    text += '\n';
    if (audit_table_make() != 0) return read_fail("Cannot create hash structure%.0d");
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counts blank and comment lines as well, so the number in the message is the line's place
        // in the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!parse_line(line)) {
            log_mesg(__FILE__, __LINE__, READ_CTX, 0, "Error in processing $QHV/lib/audit_cols file at line #%d [%s]",
                     number, line.c_str());
            return -1;
        }
    }
    audit_table_set_loaded();
    return 0;
}
