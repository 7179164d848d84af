// The script language of dbsclient: a request name and its arguments,
// separated by blanks; "-" for an empty text. A number is read whole, in
// the range of its field (an int32 unless said: a company number and a
// MODE of close 16 and 8 bits): decimal with an optional sign, or 0x and
// hexadecimal digits for the field's bit pattern. A TABLE is at most 8
// bytes. A line with a number that cannot be read so, or with a text
// longer than its field, stops the script with its line number, the field
// and what it takes, and nothing of it is sent.
//
//   init [protocol=N] [spec=S] [root=R] [client=C] [tools=T] [norefs]
//     [langs=CODE:LETTER,...]  (the data languages and their status letters)
//   detach | open NAME | close ID MODE
//   table ID TABLE COMPNR COMMAND [ARG [VALUE]] | trans ID COMMAND [V1 V2 V3]
//     (a commit, COMMAND 1, answers "-1" after its errno: the server keeps
//     no commit list outside its no-references mode, whose commit gives
//     values=A,B,C commits=N instead)
//   session ID COMCODE TEXT | driver ID TEXT
//   sql SELECT ...                a SELECT over a table that a dd line described,
//     as an SQL-packet request on the last opened session (sql_text.h); its
//     rows are printed "sql: row V|V...". The reference counters Refcntd
//     and Refcntu are the server's own, no columns of a SELECT.
//   dub TABLE:COMPNR SEQ ACTION FLAGS FIELD ...   a buffered update for the
//     next update; a FIELD is l:N (int32), sW:TEXT or vW:TEXT; "_" in TEXT is
//     a blank. The letter is the kind of the table's column in the DUB rows:
//     s a fixed-width text (W bytes, blank padded), for a text column of at
//     most 8 bytes or a text array; v a variable text (the same, sent with
//     its length), for a plain text column wider than 8 bytes. A field of
//     the other kind misreads the row: the server refuses the update (102).
//     A TEXT longer than W is refused, never cut. When a dd line described
//     the table, the fields must be its columns', one a column in order,
//     each of the letter and width that the column takes (dub_check.h);
//     a line that does not fit is refused, naming the column.
//   rawdub TABLE:COMPNR SEQ ACTION FLAGS FIELD ...   a dub sent as written,
//     not compared with the dd: a row image that the server must cope with.
//   update ID [TABLE:COMPNR ...]  the DUBs given since the last update, and
//     empty images for the tables named. A failed update stops at the
//     action that failed; what went in before it (of this update and of
//     the transaction's earlier ones) stays in the transaction until it
//     ends: abort it (trans ID 3; 1 commits) to take it back.
//   read ID TABLE COMPNR MODE KEY ...  a keyed read (MODE 1: equal) by the
//     primary index; KEY is the key's image in the fields of a dub, one per
//     key part: "read 1 ttitm001 0 1 s10:I1" for a 10-byte text key (a
//     text key part is blank padded to its width, so sW with the column's
//     width), l:N for a long. A single KEY without ':' is sent as its bytes,
//     "_" a blank: I1________. A dd line's description of the table gives
//     the key's bytes (its first index's parts): a key of other bytes is
//     refused. With a dd line's description of the table
//     the reply prints "read: errno=N" and the row found decoded by it,
//     "read: row V|V..." (every column of the description, the reference
//     counters too, each as sql prints it); without one the row's bytes,
//     "read: row='...'".
//   sqlhex HEX [KINDS]            SQL packets (hexadecimal); the replies decoded,
//     with KINDS (a letter a column: i l d s m, as DecodeSqlRows) the rows too
//   sqlstmt ID TYPE ITEM ...      one statement packet for the next sqlsend; an
//     ITEM is t:N (token), b1:N, b2:N, b4:N, b8:N (integers), d:X (double) or
//     m:TEXT (memory; "_" is a blank, "\0" a NUL byte)
//   sqlsend [KINDS]               the packets given since the last sqlsend as one
//     SQL-packet request; the replies printed as for sqlhex
//   alter TABLE COMPNR MODE ID DATA | blob ID ACTION TABLE COLUMN COMPNR [LENGTH [DATA]]
//   audit MTIME [KEY=LEVEL ...] | roles NAME KEY:LEVEL ...  one role of one group
//   compnr SPEC [KEY=PHYS:LOG,LOG;PHYS:LOG ...]   mappings per table key
//   dd ID FILE                    request 8 from a table description (dd_builder.h).
//     Before the first update, read or sql of the table after it, the
//     description is compared with the table of that company number in the
//     database, when there is one ($QHV/db/<group>.sqlite, the SQLite
//     driver's): each column must be there with the driver's type for it
//     and, for a text, its width, and the table must have no column that the
//     description lacks (but the server's own, t__...). A line through a
//     description that does not fit is refused with the column it names.
//   query ID HANDLE REPLY TOKEN ...   (REPLY 1: a reply block follows the
//     handle; a TOKEN is a byte N, or i16:N, i32:N, text:T, name:T (8 bytes))
//   outcols TYPE:WIDTH[:DEPTH] ...  the out columns of the queries that
//     follow (RDS types: 3 long, 5 double, 6 text): their rows are printed
//   Every reply with a non-zero errno prints the error's text after it:
//   "errno=507 (Table already exists)".
//   In a dub, d:X is a double (8 bytes, low byte first) and mW:T1/T2.. a
//     multi-language value: per data language W bytes, blank padded, and a
//     status byte.
#include "dub_check.h"
#include "row_text.h"
#include "script.h"
#include "script_number.h"
#include "server_log.h"
#include "sql_text.h"
#include "table_check.h"

#include "dbsclient/dbsquery.h"
#include "dbsclient/dbssql.h"
#include "dbsclient/dd_builder.h"
#include "dbsclient/dub_image.h"
#include "dbsclient/query_rows.h"
#include "platform/msg/error_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <vector>

namespace {

// Replies that answered an error since the start.
int failures = 0;
std::string server_program;  // the server's path, which names its log
pid_t init_pid = -1;          // the server's process by the init reply

// The sessions that open answered and no close ended.
std::set<int32_t> open_sessions;

// "errno=N", with the error's text from the driver's error table when N
// is not 0 (which counts as a failed request). A request on a session
// that is not open answers 505: that it is not is said after the text.
std::string errno_text(int32_t err, int32_t session = -1) {
    if (err == 0) return "errno=0";
    ++failures;
    std::string t = "errno=" + std::to_string(err) + " (" + zdb_error_text(err) + ")";
    if (err == 505 && session >= 0 && !open_sessions.count(session))
        t += ": no session " + std::to_string(session) + " is open";
    return t;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) w.push_back(x == "-" ? std::string() : x);
    return w;
}

// Word i of a line as an int32 field (script_number.h).
int32_t num(const std::vector<std::string>& w, size_t i, const std::string& field) {
    return script_int32(i < w.size() ? w[i] : std::string(), field);
}
// An optional int32 field: 0 when the line ends before it.
int32_t opt(const std::vector<std::string>& w, size_t i, const std::string& field) {
    return i < w.size() ? num(w, i, field) : 0;
}
// A company number (a 16-bit field) and a table name (8 bytes) of a line.
int compnr_of(const std::string& text, const std::string& field) {
    return static_cast<int>(script_integer(text, field, 16));
}
std::string table_of(const std::string& name, const std::string& field) {
    script_fits(name, 8, field + " '" + name + "'");
    return name;
}
// TABLE:COMPNR as a table name and its company number (0 without ":").
std::pair<std::string, int> table_key(const std::string& text) {
    size_t colon = text.find(':');
    std::string name = table_of(text.substr(0, colon), "the table");
    return {name, colon == std::string::npos ? 0 : compnr_of(text.substr(colon + 1), "the company number of " + text)};
}

std::string missing_text(const std::vector<zt::Missing>& list) {
    std::string t;
    for (const zt::Missing& m : list) t += " " + m.name + ":" + std::to_string(m.compnr);
    return t;
}

// Bytes with the control bytes (and those of also) as \xNN.
std::string escaped(const std::string& bytes, const char* also) {
    std::string t;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && !strchr(also, c)) {
            t.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            t += hex;
        }
    }
    return t;
}

std::string quoted(const std::string& bytes) { return "'" + escaped(bytes, "\\'") + "'"; }

// The query tokens of a script line.
std::string query_tokens(const std::vector<std::string>& w, size_t from) {
    zt::QueryTokens t;
    for (size_t i = from; i < w.size(); ++i) {
        const std::string& x = w[i];
        size_t colon = x.find(':');
        std::string kind = colon == std::string::npos ? std::string() : x.substr(0, colon);
        std::string value = colon == std::string::npos ? x : x.substr(colon + 1);
        const std::string field = "token " + std::to_string(i - from + 1);
        if (kind == "i16") t.i16(static_cast<int>(script_integer(value, field + " i16:", 16)));
        else if (kind == "i32") t.i32(script_int32(value, field + " i32:"));
        else if (kind == "text") t.str(value);
        else if (kind == "name") t.name8(table_of(value, field + " name:"));
        else if (kind.empty()) t.i8(static_cast<int>(script_integer(value, field + " (a byte)", 8)));
        else throw script_error(field + " '" + x + "': a byte N, or i16:N, i32:N, text:T, name:T is expected");
    }
    return t.bytes;
}

// The out columns that query replies are printed in (none: counts only).
std::vector<zt::OutCol> out_layout;

void print_query(FILE* out, const zt::QueryReply& r) {
    fprintf(out, "query: handle=%d", r.handle);
    switch (r.token) {
    case zt::QR_DD_MISSING: fprintf(out, " missing%s", missing_text(r.missing).c_str()); break;
    case zt::QR_FETCH_CONT: case zt::QR_FETCH_END:
        fprintf(out, " %s rows=%d bytes=%d", r.token == zt::QR_FETCH_CONT ? "more" : "end", r.rows, r.image_bytes);
        break;
    case zt::QR_SUCCESS: fprintf(out, " success"); break;
    case zt::QR_ERROR:
        ++failures;
        fprintf(out, " error=%d text=%s", r.err, quoted(r.text).c_str());
        break;
    default: break;
    }
    fprintf(out, "\n");
    if ((r.token == zt::QR_FETCH_CONT || r.token == zt::QR_FETCH_END) && !out_layout.empty())
        for (const std::string& row : zt::query_rows(r, out_layout, " | ")) fprintf(out, "  row: %s\n", row.c_str());
}

// The replies of an SQL-packet request, one a line; with kinds the rows of
// each result set follow it, "sql: row V|V..." each. A list of missing
// dictionaries (token 27) counts as an error; note follows it.
void print_sql_replies(FILE* out, const std::string& reply, const std::string& kinds, const std::string& note = "") {
    std::vector<zt::SqlReply> replies;
    try {
        replies = zt::DecodeSqlReplies(reply);
    } catch (const std::runtime_error& e) {
        fprintf(out, "sql: undecodable reply (%s)\n", e.what());
        return;
    }
    for (const zt::SqlReply& r : replies) {
        fprintf(out, "sql: token=%d%s stmt=%d", r.token, r.token == 27 ? " (missing dictionaries)" : "", r.stmt);
        if (r.token == 7) fprintf(out, " level=%d", r.level);
        if (r.token == 200 || r.token == 210) fprintf(out, " count=%d", r.count);
        if (r.token == 200 && kinds.empty()) {
            zt::SqlTokens rows;
            rows.bytes = r.rows;
            fprintf(out, " rows=%s", rows.hex().c_str());
        }
        if (r.token == 29) ++failures;
        if (r.token == 29)
            fprintf(out, " state=%d sqlstate=%s code=%d text=%s", r.state, r.sqlstate.c_str(), r.code,
                    quoted(r.text).c_str());
        for (const std::string& t : r.tables) fprintf(out, " table=%s", t.c_str());
        if (r.token == 27) ++failures;
        fprintf(out, "%s\n", r.token == 27 ? note.c_str() : "");
        if (r.token != 200 || kinds.empty()) continue;
        try {
            for (const std::vector<std::string>& row : zt::DecodeSqlRows(r.rows, r.count, kinds)) {
                std::string line;
                for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i];
                fprintf(out, "sql: row %s\n", line.c_str());
            }
        } catch (const std::runtime_error& e) {
            fprintf(out, "sql: undecodable rows (%s)\n", e.what());
        }
    }
}

// The statement packets given since the last sqlsend.
zt::SqlTokens sql_packets;

// One sqlstmt line as a packet: false with a message for a bad item.
bool add_sql_packet(const std::vector<std::string>& w, std::string* error) {
    int32_t id = num(w, 1, "ID"), type = num(w, 2, "TYPE");
    zt::SqlTokens payload;
    for (size_t i = 3; i < w.size(); ++i) {
        const std::string& x = w[i];
        size_t colon = x.find(':');
        std::string kind = colon == std::string::npos ? std::string() : x.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : x.substr(colon + 1);
        const std::string field = "item " + std::to_string(i - 2) + " " + kind + ":";
        if (kind == "t") payload.token(static_cast<int>(script_integer(value, field, 16)));
        else if (kind == "b1") payload.bs1(static_cast<int>(script_integer(value, field, 8)));
        else if (kind == "b2") payload.bs2(static_cast<int>(script_integer(value, field, 16)));
        else if (kind == "b4") payload.bs4(script_int32(value, field));
        else if (kind == "b8") payload.bs8(script_integer(value, field, 64));
        else if (kind == "d") payload.dbl(script_double(value, field));
        else if (kind == "m") {
            std::string text;
            for (size_t k = 0; k < value.size(); ++k) {
                if (value.compare(k, 2, "\\0") == 0) text.push_back('\0'), ++k;
                else text.push_back(value[k] == '_' ? ' ' : value[k]);
            }
            payload.mem(text);
        } else {
            return *error = "bad SQL item '" + x + "'", false;
        }
    }
    sql_packets.add(zt::sqlp::Stmt(id, type, payload));
    return true;
}

// The session that the last open answered (the sql request's).
int32_t session_id = 1;

// The tables that dd lines described, by name.
std::map<std::string, zt::dbsclient::DdTable> described;

// The company-number mappings that the last compnr line sent.
zt::CompnrSet mappings;

// The physical company number of a table under a logical one: the mapping
// whose key is the name cut to 8, 5 or 2 characters, else the number.
int physical_compnr(const std::string& table, int compnr) {
    for (size_t cut : {8, 5, 2})
        for (const auto& [key, groups] : mappings) {
            if (key != table.substr(0, cut)) continue;
            for (const auto& [phys, logicals] : groups)
                for (int l : logicals)
                    if (l == compnr) return phys;
            return compnr;
        }
    return compnr;
}

// The tables (name:physical company number) whose description was found
// to fit the table in the database, since their last dd line.
std::set<std::string> fitted;

// Forgets what was found of a table's fit (a dd line, a table action or
// an alter may change either side).
void forget_fit(const std::string& table) {
    for (auto at = fitted.begin(); at != fitted.end();)
        at = at->rfind(table + ":", 0) == 0 ? fitted.erase(at) : std::next(at);
}

// Refuses a line that would go through a description that does not fit
// the table in the database (table_check.h). A table that is not there
// yet is looked at again by the next line.
void check_fits(const std::string& table, int compnr) {
    auto dd = described.find(table);
    if (dd == described.end()) return;
    int phys = physical_compnr(table, compnr);
    std::string key = table + ":" + std::to_string(phys);
    if (fitted.count(key)) return;
    bool found = false;
    std::string misfit = dd_table_misfit(dd->second, phys, &found);
    if (!misfit.empty()) throw script_error(misfit + "; nothing of the line was sent");
    if (found) fitted.insert(key);
}

// The sql request: the SELECT as a statement, prepared, run and fetched to
// its end on the session, then destroyed; its replies and rows printed.
bool run_select(zt::DbsClient& c, const std::string& text, FILE* out, std::string* error) {
    sql_select select;
    if (!sql_select_parse(text, described, &select, error)) return false;
    check_fits(select.table, select.compnr);
    namespace p = zt::sqlp;
    const int32_t id = 1;
    zt::SqlTokens packets;
    packets.add(p::Prepare(id, select.tree)).add(p::Attach(id, session_id)).add(p::Exec(id)).add(p::Fetch(id, 100));
    std::string reply = c.sql_packet(packets.bytes);
    const std::string note = open_sessions.count(session_id) ? ""
                             : ": no session " + std::to_string(session_id) + " is open";
    int64_t rows = 0;
    bool failed = false;
    for (int more = 0; more < 100000; ++more) {
        print_sql_replies(out, reply, select.kinds, note);
        std::vector<zt::SqlReply> replies;
        try {
            replies = zt::DecodeSqlReplies(reply);
        } catch (const std::runtime_error&) {
            break;
        }
        bool go_on = false;
        for (const zt::SqlReply& r : replies) go_on = go_on || r.token == 200;
        for (const zt::SqlReply& r : replies) {
            go_on = go_on && r.token != 201 && r.token != 29;
            rows += r.token == 200 ? r.count : 0;
            failed = failed || r.token == 29 || r.token == 27;
        }
        if (!go_on || c.eof()) break;
        reply = c.sql_packet(p::Fetch(id, 100).bytes);
    }
    // A result without rows has no reply that counts them.
    if (rows == 0 && !failed && !c.eof()) fprintf(out, "sql: count=0\n");
    if (!c.eof()) print_sql_replies(out, c.sql_packet(p::Stmt(id, 20).bytes), "");
    return true;
}

// The DUBs given since the last update, per table: layout and rows.
struct pending_dubs {
    zt::DubLayout layout;
    std::vector<std::string> rows;
};
std::map<std::string, pending_dubs> dubs;

// The fields of a line from its word first on, as a row image and its
// layout: false with a message for a bad field. A number is read whole,
// a text must fit its width.
bool encode_fields(const std::vector<std::string>& w, size_t first, zt::RowImage* image, zt::DubLayout* fields,
                   std::vector<dub_field>* written, std::string* error) {
    zt::RowImage& row = *image;
    zt::DubLayout& layout = *fields;
    for (size_t i = first; i < w.size(); ++i) {
        const std::string& f = w[i];
        const std::string shown = f.size() > 40 ? f.substr(0, 40) + "..." : f;
        const std::string field = "field " + std::to_string(i - first + 1) + " (" + shown + ")";
        size_t colon = f.find(':');
        if (colon == std::string::npos || colon == 0) return *error = "bad field '" + f + "'", false;
        std::string value = f.substr(colon + 1);
        for (char& ch : value)
            if (ch == '_') ch = ' ';
        auto width_of = [&]() {
            int width = static_cast<int>(script_integer(f.substr(1, colon - 1), field + ": the width", 16));
            if (width <= 0) throw script_error(field + ": the width must be 1 or more");
            return width;
        };
        if (f[0] == 'l' && colon == 1) {
            row.i32(script_int32(value, field + ": the value"));
            layout.push_back({4, false});
            written->push_back({'l', 4, 1, shown});
        } else if (f[0] == 'd' && colon == 1) {
            double d = script_double(value, field + ": the value");
            char b[8];
            memcpy(b, &d, 8);  // IEEE, low byte first on this host
            row.bytes.append(b, 8);
            layout.push_back({8, false});
            written->push_back({'d', 8, 1, shown});
        } else if (f[0] == 'm') {
            // One slot per data language: the text and its status byte.
            int width = width_of();
            int slots = 0;
            for (size_t at = 0;; ++slots) {
                size_t slash = value.find('/', at);
                std::string text = value.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
                script_fits(text, static_cast<size_t>(width), field + ": language " + std::to_string(slots + 1));
                row.str(text, width);
                row.bytes.push_back(static_cast<char>(0x40 + slots));
                if (slash == std::string::npos) break;
                at = slash + 1;
            }
            layout.push_back({(width + 1) * (slots + 1), false});
            written->push_back({'m', width, slots + 1, shown});
        } else if (f[0] == 's' || f[0] == 'v') {
            int width = width_of();
            script_fits(value, static_cast<size_t>(width), field);
            row.str(value, width);
            layout.push_back({width, f[0] == 'v'});
            written->push_back({f[0], width, 1, shown});
        } else {
            return *error = "bad field '" + f + "'", false;
        }
        assert(written->size() == layout.size());
    }
    return true;
}

// The number of data languages that the last init named (0: none named).
int init_langs = 0;

// One DUB line: false with a message for a bad field. Unless raw, the
// fields must be those of the table's dd when a dd line described it.
bool add_dub(const std::vector<std::string>& w, bool raw, std::string* error) {
    const std::string table = table_key(w[1]).first;
    int32_t seq = num(w, 2, "SEQ"), action = num(w, 3, "ACTION"), flags = num(w, 4, "FLAGS");
    zt::DubLayout layout;
    zt::RowImage row;
    std::vector<dub_field> written;
    if (!encode_fields(w, 5, &row, &layout, &written, error)) return false;
    if (auto dd = described.find(table); !raw && dd != described.end()) {
        std::string misfit = dub_fields_misfit(dd->second, written, init_langs);
        if (!misfit.empty()) throw script_error(misfit + "; nothing of the line was sent");
    }
    pending_dubs& p = dubs[w[1]];
    if (!p.rows.empty() && p.layout.size() != layout.size()) return *error = "DUBs of " + w[1] + " differ in their fields", false;
    p.layout = layout;
    p.rows.push_back(zt::dub(seq, action, static_cast<uint32_t>(flags), row.bytes));
    return true;
}

// One line whose words are w; a field that cannot be read throws
// script_error before anything of the line is sent.
bool run_line(zt::DbsClient& c, const std::string& line, const std::vector<std::string>& w, FILE* out,
              std::string* error) {
    const std::string& op = w[0];
    auto need = [&](size_t n) {
        if (w.size() >= n + 1) return true;
        *error = "'" + op + "' needs " + std::to_string(n) + " arguments";
        return false;
    };
    auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    if (op == "init") {
        zt::InitArgs a;
        for (size_t i = 1; i < w.size(); ++i) {
            const std::string& x = w[i];
            std::string value = x.substr(x.find('=') + 1);
            if (x.rfind("protocol=", 0) == 0) a.protocol = script_int32(value, "protocol=");
            else if (x.rfind("spec=", 0) == 0) a.compnr_spec = value;
            else if (x.rfind("root=", 0) == 0) a.root = value;
            else if (x.rfind("client=", 0) == 0) a.client_name = value;
            else if (x.rfind("tools=", 0) == 0) a.tools_version = value;
            else if (x == "norefs") a.no_refs = true;
            else if (x.rfind("langs=", 0) == 0) {
                // langs=en:b,de:a: each data language with its status letter.
                std::istringstream list(value);
                for (std::string item; std::getline(list, item, ',');) {
                    if (item.size() < 3 || item[item.size() - 2] != ':')
                        return *error = "bad language '" + item + "'", false;
                    a.langs.emplace_back(item.substr(0, item.size() - 2), item.back());
                }
            }
            else return *error = "unknown init argument '" + x + "'", false;
        }
        init_langs = static_cast<int>(a.langs.size());
        zt::InitReply r = c.init(a);
        if (r.err == 0 && r.pid > 0) init_pid = r.pid;
        fprintf(out, "init: max_sessions=%d pid=%d flags=%#x protocol=%d schedule=%d %s\n", r.max_sessions,
                r.pid, static_cast<unsigned>(r.flags), r.protocol, r.schedule, errno_text(r.err).c_str());
    } else if (op == "detach") {
        fprintf(out, "detach: %s\n", errno_text(c.detach()).c_str());
    } else if (op == "open") {
        const std::string log = server_log_path(server_program);
        const off_t mark = server_log_size(log);
        zt::SessionReply r = c.open_session(arg(1));
        if (r.err == 0) session_id = r.id, open_sessions.insert(r.id);
        std::string why = r.err == 514 ? logon_problem() : std::string();
        // The open's reply is its code alone: the server's log says why.
        if (why.empty() && r.err > 0) {
            for (const std::string& text : server_log_messages(log, mark, dbsclient_server_pid(c)))
                why += (why.empty() ? "" : "; ") + text;
            if (why.empty() && log.empty() && r.err == 514)
                why = "the server's reason is in " + server_log_place(server_program);
        }
        fprintf(out, "open: session=%d %s%s%s\n", r.id, errno_text(r.err).c_str(), why.empty() ? "" : ": ", why.c_str());
    } else if (op == "close") {
        if (!need(2)) return false;
        int32_t session = num(w, 1, "ID");
        int mode = static_cast<int>(script_integer(w[2], "MODE", 8));
        int32_t err = c.close_session(session, mode);
        fprintf(out, "close: %s\n", errno_text(err, session).c_str());
        if (err == 0) open_sessions.erase(session);
    } else if (op == "table") {
        if (!need(4)) return false;
        int32_t session = num(w, 1, "ID");
        std::string table = table_of(w[2], "TABLE");
        int compnr = compnr_of(w[3], "COMPNR");
        int32_t command = num(w, 4, "COMMAND"), argument = opt(w, 5, "ARG"), value = opt(w, 6, "VALUE");
        forget_fit(table);
        zt::TableReply r = c.table(session, table, compnr, command, argument, value);
        fprintf(out, "table: argument=%d %s%s%s\n", r.argument, errno_text(r.err, session).c_str(), r.missing.empty() ? "" : " missing",
                missing_text(r.missing).c_str());
    } else if (op == "trans") {
        if (!need(2)) return false;
        int32_t session = num(w, 1, "ID"), command = num(w, 2, "COMMAND");
        int32_t v1 = opt(w, 3, "V1"), v2 = opt(w, 4, "V2"), v3 = opt(w, 5, "V3");
        zt::TransactionReply r = c.transaction(session, command, v1, v2, v3);
        fprintf(out, "trans: %s", errno_text(r.err, session).c_str());
        if (r.minus_one) fprintf(out, " -1");
        if (r.has_values) fprintf(out, " values=%d,%d,%d commits=%zu", r.values[0], r.values[1], r.values[2],
                                  r.commit_list.size());
        fprintf(out, "\n");
    } else if (op == "session") {
        if (!need(3)) return false;
        int32_t session = num(w, 1, "ID"), code = num(w, 2, "COMCODE");
        zt::CommandReply r = c.exec_session(session, code, w[3]);
        fprintf(out, "session: bytes=%s %s\n", quoted(r.bytes).c_str(), errno_text(r.err, session).c_str());
    } else if (op == "driver") {
        if (!need(2)) return false;
        int32_t session = num(w, 1, "ID");
        zt::CommandReply r = c.driver_command(session, w[2]);
        fprintf(out, "driver: bytes=%s %s\n", quoted(r.bytes).c_str(), errno_text(r.err, session).c_str());
    } else if (op == "sql") {
        if (!need(1)) return false;
        if (!run_select(c, line.substr(line.find(op) + op.size()), out, error)) return *error = "sql: " + *error, false;
    } else if (op == "roles") {
        if (!need(2)) return false;
        std::vector<zt::RoleEntry> entries;
        for (size_t i = 2; i < w.size(); ++i) {
            size_t colon = w[i].rfind(':');
            if (colon == std::string::npos) return *error = "bad role entry '" + w[i] + "'", false;
            entries.push_back({w[i].substr(0, colon),
                               static_cast<int>(script_integer(w[i].substr(colon + 1), "the level of " + w[i], 16)), ""});
        }
        fprintf(out, "roles: %s\n", errno_text(c.errno_only(zt::encode_roles({zt::Role{w[1], {entries}}}))).c_str());
    } else if (op == "dub" || op == "rawdub") {
        if (!need(4)) return false;
        return add_dub(w, op == "rawdub", error);
    } else if (op == "sqlhex") {
        if (!need(1)) return false;
        print_sql_replies(out, c.sql_packet(zt::SqlTokens::FromHex(w[1]).bytes), arg(2));
    } else if (op == "sqlstmt") {
        if (!need(2)) return false;
        return add_sql_packet(w, error);
    } else if (op == "sqlsend") {
        std::string request = sql_packets.bytes;
        sql_packets = zt::SqlTokens();
        print_sql_replies(out, c.sql_packet(request), arg(1));
    } else if (op == "update") {
        if (!need(1)) return false;
        std::vector<zt::UpdateTable> tables;
        int32_t session = num(w, 1, "ID");
        for (auto& [key, p] : dubs) {
            auto [name, compnr] = table_key(key);
            check_fits(name, compnr);
            tables.push_back({name, compnr, zt::dub_image(p.layout, p.rows), static_cast<int32_t>(p.rows.size())});
        }
        for (size_t i = 2; i < w.size(); ++i) {
            auto [name, compnr] = table_key(w[i]);
            tables.push_back({name, compnr, "", 0});
        }
        dubs.clear();
        zt::UpdateReply r = c.update(session, tables);
        fprintf(out, "update: %s%s%s", errno_text(r.err, session).c_str(), r.missing.empty() ? "" : " missing", missing_text(r.missing).c_str());
        if (r.err == 520)
            fprintf(out, " action=%d (%s) table=%s compnr=%d text=%s", r.action_err, zdb_error_text(r.action_err), r.table.c_str(), r.compnr,
                    quoted(r.detail).c_str());
        fprintf(out, "\n");
    } else if (op == "read") {
        if (!need(5)) return false;
        int32_t session = num(w, 1, "ID");
        std::string table = table_of(w[2], "TABLE");
        int compnr = compnr_of(w[3], "COMPNR");
        int32_t mode = num(w, 4, "MODE");
        zt::RowImage key;
        zt::DubLayout layout;
        std::vector<dub_field> written;
        if (w.size() == 6 && w[5].find(':') == std::string::npos) {
            key.bytes = w[5];  // the key's bytes as they are, "_" a blank
            for (char& ch : key.bytes)
                if (ch == '_') ch = ' ';
        } else if (!encode_fields(w, 5, &key, &layout, &written, error)) {
            return false;
        }
        check_fits(table, compnr);
        if (auto dd = described.find(table); dd != described.end()) {
            std::string misfit = read_key_misfit(dd->second, written, key.bytes);
            if (!misfit.empty()) throw script_error(misfit + "; nothing of the line was sent");
        }
        zt::ReadReply r = c.read_eq(session, table, compnr, mode, key.bytes);
        auto dd = described.find(w[2]);
        if (dd == described.end()) {
            // No description to decode the row by: its bytes.
            fprintf(out, "read: row=%s %s%s%s\n", quoted(r.row).c_str(), errno_text(r.err, session).c_str(),
                    r.missing.empty() ? "" : " missing", missing_text(r.missing).c_str());
        } else {
            fprintf(out, "read: %s%s%s\n", errno_text(r.err, session).c_str(), r.missing.empty() ? "" : " missing",
                    missing_text(r.missing).c_str());
            if (!r.row.empty()) fprintf(out, "read: row %s\n", dd_row_text(dd->second, r.row).c_str());
        }
    } else if (op == "alter") {
        if (!need(5)) return false;
        std::string table = table_of(w[1], "TABLE");
        int32_t compnr = num(w, 2, "COMPNR"), mode = num(w, 3, "MODE"), session = num(w, 4, "ID");
        forget_fit(table);
        zt::AlterReply r = c.alter_table(table, compnr, mode, session, w[5]);
        r.missing.resize(static_cast<size_t>(r.count < 0 ? 0 : r.count < 2 ? r.count : 2));
        fprintf(out, "alter: %s missing=%d%s result=%d\n", errno_text(r.err, session).c_str(), r.count, missing_text(r.missing).c_str(), r.result);
    } else if (op == "blob") {
        if (!need(5)) return false;
        zt::BlobArgs a;
        a.session = num(w, 1, "ID");
        a.action = num(w, 2, "ACTION");
        a.table = table_of(w[3], "TABLE");
        a.column = w[4];
        a.compnr = compnr_of(w[5], "COMPNR");
        a.length = opt(w, 6, "LENGTH");
        a.data = arg(7);
        if (a.length < 0) throw script_error("LENGTH '" + w[6] + "' must not be negative");
        script_fits(a.data, static_cast<size_t>(a.length), "DATA");
        a.data.resize(static_cast<size_t>(a.length), ' ');
        zt::BlobReply r = c.blob(a);
        fprintf(out, "blob: %s", errno_text(r.err, a.session).c_str());
        if (a.action == 110) fprintf(out, " flag=%d size=%d data=%s", r.flag, r.size, quoted(r.data).c_str());
        if (a.action == 113) fprintf(out, " size=%d", r.size);
        fprintf(out, "\n");
    } else if (op == "audit") {
        if (!need(1)) return false;
        int32_t mtime = num(w, 1, "MTIME");
        std::vector<std::pair<std::string, int32_t>> entries;
        for (size_t i = 2; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            if (eq == std::string::npos) throw script_error("'" + w[i] + "': KEY=LEVEL is expected");
            entries.push_back({w[i].substr(0, eq), script_int32(w[i].substr(eq + 1), "the level of " + w[i])});
        }
        fprintf(out, "audit: %s\n", errno_text(c.errno_only(zt::encode_auditcols(mtime, entries))).c_str());
    } else if (op == "dd") {
        if (!need(2)) return false;
        int32_t session = num(w, 1, "ID");
        std::string text;
        if (std::string why = read_text_file(w[2], &text); !why.empty())
            return *error = "cannot read " + w[2] + ": " + why, false;
        std::string request;
        try {
            request = zt::dbsclient::dd_encode_request8(text, session);
        } catch (const std::invalid_argument& e) {
            return *error = w[2] + ": " + e.what(), false;
        }
        zt::dbsclient::DdTable table;
        std::string ignored;
        if (zt::dbsclient::dd_parse(text, table, ignored)) {
            described[table.name] = table;
            forget_fit(table.name);
        }
        fprintf(out, "dd: %s\n", errno_text(c.errno_only(request), session).c_str());
    } else if (op == "query") {
        if (!need(3)) return false;
        int32_t session = num(w, 1, "ID"), handle = num(w, 2, "HANDLE"), reply = num(w, 3, "REPLY");
        std::string tokens = query_tokens(w, 4);
        print_query(out, c.query(handle, session, tokens, reply != 0));
    } else if (op == "outcols") {
        std::vector<zt::OutCol> columns;
        for (size_t i = 1; i < w.size(); ++i) {
            zt::OutCol col;
            std::vector<std::string> parts;
            std::istringstream in(w[i]);
            for (std::string p; std::getline(in, p, ':');) parts.push_back(p);
            if (parts.size() < 2 || parts.size() > 3) return *error = "bad out column '" + w[i] + "': TYPE:WIDTH[:DEPTH]", false;
            col.type = script_int32(parts[0], "the type of " + w[i]);
            col.width = script_int32(parts[1], "the width of " + w[i]);
            if (parts.size() == 3) col.depth = script_int32(parts[2], "the depth of " + w[i]);
            if (col.width <= 0 || col.depth <= 0) return *error = "bad out column '" + w[i] + "'", false;
            columns.push_back(col);
        }
        out_layout = columns;
        return true;
    } else if (op == "compnr") {
        zt::CompnrSet set;
        for (size_t i = 2; i < w.size(); ++i)
            if (!zt::compnr_entry_parse(w[i], &set, error)) return false;
        mappings = set;
        fprintf(out, "compnr: %s\n", errno_text(c.errno_only(zt::encode_compnr(arg(1), set))).c_str());
    } else {
        *error = "unknown request '" + (op.size() > 40 ? op.substr(0, 40) + "..." : op) + "'";
        return false;
    }
    fflush(out);
    if (c.eof()) {
        *error = "the server has gone: no reply to the line";
        return false;
    }
    return true;
}

}  // namespace

bool dbsclient_run_line(zt::DbsClient& c, const std::string& line, FILE* out, std::string* error) {
    std::vector<std::string> w = words(line);
    if (w.empty() || w[0][0] == '#') return true;
    // The line's output is held until its replies are in: a server that
    // went away answered nothing, and no reply is printed for it.
    char* held = nullptr;
    size_t held_size = 0;
    FILE* mem = open_memstream(&held, &held_size);
    FILE* to = mem ? mem : out;
    bool ok = false;
    try {
        ok = run_line(c, line, w, to, error);
    } catch (const script_error& e) {
        *error = w[0] + ": " + e.what();
    } catch (const std::length_error& e) {
        // a block longer than its field carries: nothing was sent
        *error = w[0] + ": " + e.what();
    }
    if (mem) {
        fclose(mem);
        if (!c.eof()) fwrite(held, 1, held_size, out);
        fflush(out);
        free(held);
    }
    // A line of a binary file is named, never echoed as it is.
    if (!ok) *error = escaped(*error, "");
    return ok;
}

std::string file_problem(const std::string& path) {
    // A folder opens as a stream that reads nothing: it is named as what it is.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return strerror(errno);
    if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
    if (access(path.c_str(), R_OK) != 0) return strerror(errno);
    return "";
}

std::string read_text_file(const std::string& path, std::string* text) {
    if (std::string why = file_problem(path); !why.empty()) return why;
    std::ifstream file(path);
    if (!file) return strerror(errno ? errno : EACCES);
    std::stringstream all;
    all << file.rdbuf();
    if (file.bad()) return strerror(errno ? errno : EIO);
    *text = all.str();
    return "";
}

int dbsclient_failed_requests(void) { return failures; }

void dbsclient_set_server(const std::string& server) { server_program = server; }

pid_t dbsclient_server_pid(const zt::DbsClient& client) { return client.pid() > 0 ? client.pid() : init_pid; }
