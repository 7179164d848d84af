// The binary trace log: the configuration language and its normal form,
// records written in network order and read back in host order under the
// category settings, timed entries, where and how the file is made; the
// checkpoint log's lines. Each case runs in a fresh process (the state is
// process-wide) with its temporary directory in QHV_TMP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/log/log.h"
#include "platform/res/res.h"
#include "platform/trace/trace.h"
#include "support/fresh.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// Runs TraceFresh.<name> in a fresh process with a temporary directory.
testing::AssertionResult fresh(const char* name, std::vector<std::string> env = {}) {
    zt::TempDir dir;
    env.push_back("QHV_TMP=" + dir.path());
    env.push_back("QHV_LOG=" + dir.path() + "/log");
    mkdir((dir.path() + "/log").c_str(), 0770);
    return zt::fresh_passed(zt::run_fresh(std::string("TraceFresh.") + name, env));
}

std::string tmp() { return getenv("QHV_TMP"); }

std::string default_file() { return tmp() + "/krev." + std::to_string(getpid()); }

// One record of a trace file as it lies on disk.
struct RawRecord {
    uint32_t host;
    int32_t pid;
    uint16_t type;
    std::string payload;
};

std::vector<RawRecord> raw_records(const std::string& path) {
    std::string s = zt::TempDir::read(path);
    std::vector<RawRecord> out;
    size_t p = 0;
    while (p + 12 <= s.size()) {
        RawRecord r;
        uint32_t pid;
        uint16_t len;
        memcpy(&r.host, s.data() + p, 4);
        memcpy(&pid, s.data() + p + 4, 4);
        memcpy(&r.type, s.data() + p + 8, 2);
        memcpy(&len, s.data() + p + 10, 2);
        r.pid = (int32_t)ntohl(pid);
        r.type = ntohs(r.type);
        len = ntohs(len);
        r.payload = s.substr(p + 12, len);
        p += 12 + len;
        out.push_back(r);
    }
    EXPECT_EQ(p, s.size()) << "a record is cut short";
    return out;
}

uint16_t be16(const std::string& s, size_t at) {
    return (uint16_t)((unsigned char)s[at] << 8 | (unsigned char)s[at + 1]);
}
uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t)(unsigned char)s[at] << 24 | (uint32_t)(unsigned char)s[at + 1] << 16 |
           (uint32_t)(unsigned char)s[at + 2] << 8 | (unsigned char)s[at + 3];
}
void put16(unsigned char* p, uint16_t v) { memcpy(p, &v, 2); }
void put32(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }
uint16_t get16(const unsigned char* p) { uint16_t v; memcpy(&v, p, 2); return v; }
uint32_t get32(const unsigned char* p) { uint32_t v; memcpy(&v, p, 4); return v; }

void reset_settings() {
    for (int c = 0; c < KREV_CATEGORIES; ++c) {
        krev_set_level(c, 0);
        krev_set_threshold(-1, c);
    }
}

// --- configuration language ----------------------------------------------------

TEST(TraceFresh, ConfigLanguage) {
    ZT_FRESH_ONLY();
    struct Case {
        std::vector<const char*> texts;  // parsed one after the other
        int result;                      // of the last
        int32_t level[5];
        int32_t threshold[5];
    } cases[] = {
        {{"sess 1 th 0.5"}, 0, {0, 1, 0, 0, 0}, {-1, 500000, -1, -1, -1}},
        {{"sql 011", "+sql 2"}, 0, {0, 0, 0, 0, 013}, {-1, -1, -1, -1, -1}},
        {{"sql 011", "+sql 2", "- sql 1"}, 0, {0, 0, 0, 0, 012}, {-1, -1, -1, -1, -1}},
        {{"all 3 th 2", "off"}, 0, {0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1}},
        {{"default"}, 0, {0, 1, 0, 0, 011}, {-1, -1, -1, -1, 1000000}},
        {{"trans 4", "+default"}, 0, {0, 1, 0, 4, 011}, {-1, -1, -1, -1, 1000000}},
        {{"proc 1 all 3 th 2"}, 0, {1, 3, 3, 3, 3}, {-1, 2000000, 2000000, 2000000, 2000000}},
        {{"type 2 5 type 7 5"}, 0, {0, 0, 5, 0, 0}, {-1, -1, -1, -1, -1}},
        {{"t 3 state 0x10 s 2"}, 0, {0, 0, 0, 2, 0}, {-1, -1, -1, -1, -1}},
        {{"sql th 0.5", "+sql th 0.2", "+sql th 0.9"}, 0, {0, 0, 0, 0, 0}, {-1, -1, -1, -1, 200000}},
        {{"sql th 0.5", "-sql th 0.9"}, 0, {0, 0, 0, 0, 0}, {-1, -1, -1, -1, 900000}},
        {{"sql th 0.5", "-sql th off"}, 0, {0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1}},
        {{"sql threshold default trans th -1"}, 0, {0, 0, 0, 0, 0}, {-1, -1, -1, -1, 1000000}},
        {{"sessions sess 1"}, 0, {0, 1, 0, 0, 0}, {-1, -1, -1, -1, -1}},
        // Seconds to microseconds, truncated in decimal: each threshold reads back from its normal form.
        {{"sql th 1.00002 sess th 0.000003"}, 0, {0, 0, 0, 0, 0}, {-1, 3, -1, -1, 1000020}},
        {{"sql th 1.0000200221 trans th .5"}, 0, {0, 0, 0, 0, 0}, {-1, -1, -1, 500000, 1000020}},
        {{"sql th -0.0000001 sess th -0.0 trans th 99999999.5"}, 0, {0, 0, 0, 0, 0}, {-1, 0, -1, 2147483647, -1}},
        {{"sess 1 ! sql 2"}, -1, {0, 1, 0, 0, 0}, {-1, -1, -1, -1, -1}},
        {{"sess th"}, -1, {0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        reset_settings();
        int r = 0;
        for (const char* t : c.texts) r = krev_parse_config(t);
        std::string what = c.texts.back();
        EXPECT_EQ(r, c.result) << what;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(krev_get_level(k), c.level[k]) << what << " category " << k;
            EXPECT_EQ(krev_get_threshold(k), c.threshold[k]) << what << " category " << k;
        }
    }
}
TEST(Trace, ConfigLanguage) { EXPECT_TRUE(fresh("ConfigLanguage")); }

TEST(TraceFresh, SeparatorFromEnvironment) {
    ZT_FRESH_ONLY();
    EXPECT_EQ(krev_parse_config("sess,1,sql,011"), 0);
    EXPECT_EQ(krev_get_level(KREV_SESS), 1);
    EXPECT_EQ(krev_get_level(KREV_SQL), 9);
}
TEST(Trace, SeparatorFromEnvironment) { EXPECT_TRUE(fresh("SeparatorFromEnvironment", {"KREVSEP=,"})); }

std::vector<std::string> messages;
int settings_calls;

// Applying: the normal form, category 0 switched on, the settings record
// with the text as given, the hook; quoted texts become message records; a
// log clause names the file.
TEST(TraceFresh, ApplyAndNormalForm) {
    ZT_FRESH_ONLY();
    krev_set_message_hook([](const char* t) { messages.push_back(t); });
    krev_set_settings_hook([] { ++settings_calls; });
    krev_open_changeable();
    EXPECT_EQ(krev_log_file(), default_file());
    EXPECT_EQ(krev_state(), KREV_CLOSED);  // nothing switched on: nothing written
    EXPECT_EQ(settings_calls, 0);

    zt::LogCapture log;
    ASSERT_EQ(update_resources("KREV='sess 1 th 0.5'", nullptr), 0) << log.all();
    // Stored without being applied (krev_open_changeable).
    EXPECT_EQ(krev_get_level(KREV_SESS), 0);
    EXPECT_EQ(krev_apply_settings(), 0);
    EXPECT_EQ(krev_get_level(KREV_SESS), 1);
    EXPECT_EQ(krev_get_threshold(KREV_SESS), 500000);
    EXPECT_EQ(krev_get_level(KREV_PROC), 1);
    EXPECT_STREQ(krev_config_text(), "all 0 sess 01 th 0.5");
    EXPECT_EQ(settings_calls, 1);
    EXPECT_EQ(krev_apply_settings(), 0);  // the normal form again: no change
    EXPECT_EQ(settings_calls, 1);

    EXPECT_EQ(krev_parse_config("sql 011 th 1 trans 2 'it''s' \"say \\\"hi\\\"\""), 0);
    EXPECT_EQ(messages, (std::vector<std::string>{"it", "s", "say \"hi\""}));
    const std::string clause = "log " + tmp() + "/other.krev";
    ASSERT_EQ(krev_parse_config(clause.c_str()), 0);
    EXPECT_EQ(krev_log_file(), tmp() + "/other.krev");

    std::vector<RawRecord> recs = raw_records(default_file());
    ASSERT_GE(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, 0);
    EXPECT_EQ(be16(recs[0].payload, 0), KREV_P_SETTINGS);
    EXPECT_EQ(recs[0].payload.substr(4), std::string("sess 1 th 0.5") + '\0');
    EXPECT_EQ(recs[0].pid, getpid());
    EXPECT_EQ(recs[0].host, krev_host_address());
    // The messages went to the same file before the switch.
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(be16(recs[3].payload, 0), KREV_P_MESSAGE);
    EXPECT_EQ(recs[3].payload.substr(16), std::string("say \"hi\"") + '\0');
}
TEST(Trace, ApplyAndNormalForm) { EXPECT_TRUE(fresh("ApplyAndNormalForm")); }

// --- records ---------------------------------------------------------------------

// Records go out in network order and come back in host order; records of a
// category whose level is 0 are passed over when reading.
TEST(TraceFresh, WriteAndReadBack) {
    ZT_FRESH_ONLY();
    setenv("KREV", "sess 1 trans 1 sql 011", 1);
    krev_open_recorded();
    ASSERT_EQ(krev_state(), KREV_WRITING);

    EXPECT_EQ(krev_host_record("", 0), 0);  // nothing to say: not queued
    EXPECT_EQ(krev_host_record("localhost", 5), 0);
    unsigned char sess[24] = {};
    put16(sess, 0);
    put32(sess + 4, 0x01020304);
    put32(sess + 8, 7);
    put32(sess + 12, 8);
    put16(sess + 16, 0x0a0b);
    put16(sess + 18, 0x0c0d);
    memcpy(sess + 20, "txt", 4);
    unsigned char copy[24];
    memcpy(copy, sess, sizeof sess);
    EXPECT_EQ(krev_write(KREV_SESS, sess, sizeof sess), 12 + 24);
    EXPECT_NE(memcmp(copy, sess, sizeof sess), 0);  // converted in place

    unsigned char sql[64] = {};
    put16(sql, 8);
    for (int i = 0; i < 15; ++i) put32(sql + 4 + 4 * i, 100 + i);
    EXPECT_EQ(krev_write(KREV_SQL, sql, sizeof sql), 12 + 64);
    unsigned char retry[12] = {};
    put16(retry, 1);
    EXPECT_EQ(krev_write(KREV_RETRY, retry, sizeof retry), 24);  // written, never read back (level 0)
    // A timed trans record: escape, elapsed time, then subtype 2 with a 32-bit word.
    unsigned char timed[24] = {};
    put16(timed, KREV_ESCAPE);
    put32(timed + 4, 1234);
    put16(timed + 8, 2);
    put32(timed + 12, 0x11223344);
    put16(timed + 16, 0x5566);  // no field of subtype 2: copied as it stands
    EXPECT_EQ(krev_write(KREV_TRANS, timed, sizeof timed), 36);
    EXPECT_EQ(krev_write(KREV_SESS, nullptr, 0), 0);

    std::vector<unsigned char> big(65534, 0);
    EXPECT_EQ(krev_write(9, big.data(), 65533), 12 + 65533);
    EXPECT_EQ(krev_write(9, big.data(), 65534), -1);
    krev_close();

    std::vector<RawRecord> recs = raw_records(default_file());
    ASSERT_EQ(recs.size(), 8u);
    EXPECT_EQ(be16(recs[0].payload, 0), KREV_P_START);  // queued, written first
    const char* prog = log_get_progname() ? log_get_progname() : "";
    EXPECT_EQ(recs[0].payload.size(), 18 + strlen(recs[0].payload.c_str() + 16) + strlen(prog));
    EXPECT_EQ(be16(recs[1].payload, 0), KREV_P_SETTINGS);
    // The host record, queued, goes out before the next record.
    const std::string& h = recs[2].payload;
    ASSERT_EQ(h.size(), 12u);
    EXPECT_EQ(be16(h, 0), KREV_P_HOST);
    EXPECT_EQ(be32(h, 4), 0x7f000001u);
    EXPECT_EQ(be32(h, 8), 5u);
    recs.erase(recs.begin() + 2);
    const std::string& s = recs[2].payload;
    EXPECT_EQ(recs[2].type, KREV_SESS);
    EXPECT_EQ(be32(s, 4), 0x01020304u);
    EXPECT_EQ(be32(s, 12), 8u);
    EXPECT_EQ(be16(s, 16), 0x0a0b);
    EXPECT_EQ(be16(s, 18), 0x0c0d);
    EXPECT_EQ(s.substr(20), std::string("txt") + '\0');
    EXPECT_EQ(be32(recs[3].payload, 60), 114u);
    const std::string& t = recs[5].payload;
    EXPECT_EQ(be16(t, 0), KREV_ESCAPE);
    EXPECT_EQ(be32(t, 4), 1234u);
    EXPECT_EQ(be16(t, 8), 2);
    EXPECT_EQ(be32(t, 12), 0x11223344u);
    EXPECT_EQ(get16((const unsigned char*)t.data() + 16), 0x5566);
    EXPECT_EQ(recs[6].payload.size(), 65533u);

    // Reading back: sess, sql, trans and the process records; retry and type 9 are passed over.
    int type;
    uint32_t host;
    int32_t pid;
    void* payload;
    int length;
    std::vector<int> types;
    while (krev_read(&type, &host, &pid, &payload, &length) > 0) {
        types.push_back(type);
        unsigned char* p = static_cast<unsigned char*>(payload);
        EXPECT_EQ(pid, getpid());
        EXPECT_EQ(host, krev_host_address());
        if (type == KREV_SESS) {
            EXPECT_EQ(length, 24);
            EXPECT_EQ(memcmp(p, copy, 24), 0);
        }
        if (type == KREV_SQL) {
            EXPECT_EQ(get32(p + 60), 114u);
        }
        if (type == KREV_TRANS) {
            EXPECT_EQ(get16(p), KREV_ESCAPE);
            EXPECT_EQ(get32(p + 4), 1234u);
            EXPECT_EQ(get32(p + 12), 0x11223344u);
        }
    }
    EXPECT_EQ(types, (std::vector<int>{0, 0, 0, 1, 4, 3}));
    EXPECT_EQ(krev_read(&type, &host, &pid, &payload, &length), 0);
    EXPECT_EQ(type, 0xffff);
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(payload, nullptr);
}
TEST(Trace, WriteAndReadBack) { EXPECT_TRUE(fresh("WriteAndReadBack")); }

TEST(TraceFresh, TimedEntries) {
    ZT_FRESH_ONLY();
    krev_open_changeable();
    krev_set_level(KREV_TRANS, 1);
    int32_t k[4] = {0, 1, 2, 3};
    put16(reinterpret_cast<unsigned char*>(k), 5);  // the inner subtype
    // Off: nothing is written.
    ASSERT_NE(krev_timed_begin(3, k, nullptr), nullptr);
    krev_timed_end(3);
    EXPECT_EQ(krev_state(), KREV_CLOSED);
    // A threshold not reached: nothing either.
    krev_set_threshold(60000000, KREV_TRANS);
    ASSERT_NE(krev_timed_begin(0, k, nullptr), nullptr);
    krev_timed_end(0);
    EXPECT_EQ(krev_state(), KREV_CLOSED);
    // Reached: a type-3 record of 24 bytes with the elapsed time.
    krev_set_threshold(0, KREV_TRANS);
    krev_time start = krev_now();
    start.sec -= 2;
    ASSERT_NE(krev_timed_begin(9, k, &start), nullptr);  // grows the slots
    krev_timed_end(9);
    krev_timed_end(9);  // emptied: nothing more
    krev_close();
    std::vector<RawRecord> recs = raw_records(default_file());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, KREV_TRANS);
    ASSERT_EQ(recs[0].payload.size(), 24u);
    EXPECT_EQ(be16(recs[0].payload, 0), KREV_ESCAPE);
    EXPECT_GE(be32(recs[0].payload, 4), 1990000u);
    EXPECT_LE(be32(recs[0].payload, 4), 3000000u);
    EXPECT_EQ(be16(recs[0].payload, 8), 5);
    // Subtype 5: words at 4, 8 and 12 of the inner payload.
    EXPECT_EQ(be32(recs[0].payload, 12), 1u);
    EXPECT_EQ(be32(recs[0].payload, 16), 2u);
    EXPECT_EQ(be32(recs[0].payload, 20), 3u);
}
TEST(Trace, TimedEntries) { EXPECT_TRUE(fresh("TimedEntries")); }

// At a normal exit, once something was switched on: the stop record.
TEST(TraceFresh, StopRecordAtExit) {
    ZT_FRESH_ONLY();
    setenv("KREV", "sess 1", 1);
    krev_open_recorded();
    EXPECT_EQ(krev_state(), KREV_WRITING);
}
TEST(Trace, StopRecordAtExit) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_fresh("TraceFresh.StopRecordAtExit", {"QHV_TMP=" + dir.path()});
    ASSERT_TRUE(zt::fresh_passed(r));
    std::string file;
    if (DIR* d = opendir(dir.path().c_str())) {
        while (dirent* e = readdir(d))
            if (strncmp(e->d_name, "krev.", 5) == 0) file = dir.file(e->d_name);
        closedir(d);
    }
    ASSERT_FALSE(file.empty());
    std::vector<RawRecord> recs = raw_records(file);
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(be16(recs.back().payload, 0), KREV_P_STOP);
    EXPECT_EQ(recs.back().payload.size(), 12u);
}

// --- the file ----------------------------------------------------------------------

TEST(TraceFresh, FileIsMadeNewAndPrivate) {
    ZT_FRESH_ONLY();
    zt::LogCapture log;
    krev_open_changeable();
    krev_set_level(KREV_SESS, 1);
    unsigned char p[12] = {};
    // A link in the file's place is not followed.
    ASSERT_EQ(symlink((tmp() + "/target").c_str(), default_file().c_str()), 0);
    EXPECT_EQ(krev_write(KREV_SESS, p, sizeof p), -1);
    EXPECT_EQ(krev_state(), KREV_FAILED);
    EXPECT_NE(access((tmp() + "/target").c_str(), F_OK), 0);
    // A file that someone else made is not appended to.
    FILE* f = fopen((tmp() + "/theirs").c_str(), "w");
    fclose(f);
    EXPECT_EQ(krev_set_log_file((tmp() + "/theirs").c_str()), 0);
    EXPECT_EQ(krev_write(KREV_SESS, p, sizeof p), -1);
    // Outside the temporary and log directories: refused, with a warning.
    EXPECT_EQ(krev_set_log_file("/var/tmp/elsewhere.krev"), 0);
    EXPECT_EQ(krev_write(KREV_SESS, p, sizeof p), -1);
    EXPECT_TRUE(log.has("not in the temporary or the log directory")) << log.all();
    ASSERT_EQ(mkdir((tmp() + "/sub").c_str(), 0700), 0);
    EXPECT_EQ(krev_set_log_file((tmp() + "/sub/x.krev").c_str()), 0);
    EXPECT_EQ(krev_write(KREV_SESS, p, sizeof p), -1);  // below the temporary directory: refused
    EXPECT_EQ(krev_set_log_file((tmp() + "/sub/../x.krev").c_str()), 0);
    EXPECT_EQ(krev_write(KREV_SESS, p, sizeof p), 24);  // resolved into the temporary directory
    // The log directory is allowed; the file is new, owner and group only; a
    // reopen appends to it.
    const std::string in_log = std::string(getenv("QHV_LOG")) + "/t.krev";
    EXPECT_EQ(krev_set_log_file(in_log.c_str()), 0);
    EXPECT_EQ(krev_write(KREV_SESS, p, sizeof p), 24);
    EXPECT_EQ(krev_reset(), 0);
    EXPECT_EQ(krev_write(KREV_SESS, p, sizeof p), 24);
    struct stat st;
    ASSERT_EQ(stat(in_log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
    EXPECT_EQ(st.st_size, 48);
}
TEST(Trace, FileIsMadeNewAndPrivate) { EXPECT_TRUE(fresh("FileIsMadeNewAndPrivate")); }

TEST(Trace, FormatTime) {
    const krev_time t = {1000000000, 123456789};
    EXPECT_STREQ(krev_format_time("%s|%6s|%2s|%%s", &t), "123|123456|12|%s");
    std::string d = krev_format_time(nullptr, &t);
    EXPECT_TRUE(std::regex_match(d, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.123)"))) << d;
}

TEST(Trace, HostNames) {
    EXPECT_NE(krev_host_address(), 0u);
    EXPECT_EQ(krev_resolve("localhost"), htonl(0x7f000001));
    EXPECT_EQ(krev_resolve("no-such-host.invalid"), 0u);
    char b[64];
    EXPECT_STREQ(krev_host_name(htonl(0x7f000001), b, sizeof b), "localhost");
}

TEST(Trace, PayloadConversionStaysInsideTheLength) {
    // A type-4 subtype-8 payload cut to 10 bytes: only the fields inside move.
    unsigned char p[16];
    memset(p, 0xee, sizeof p);
    put16(p, 8);
    put32(p + 4, 0x01020304);
    krev_payload_to_network(4, p, 10);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 8);
    EXPECT_EQ(p[4], 1);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(p[i], 0xee) << i;
    krev_payload_from_network(4, p, 10);
    EXPECT_EQ(get16(p), 8);
    EXPECT_EQ(get32(p + 4), 0x01020304u);
    EXPECT_EQ(krev_record_time(4, p), nullptr);  // subtype 8 has no time stamp
    put16(p, 9);
    EXPECT_EQ(krev_record_time(4, p), reinterpret_cast<krev_time*>(p + 4));
    put16(p, KREV_ESCAPE);
    put16(p + 8, 0);
    EXPECT_EQ(krev_record_time(0, p), reinterpret_cast<krev_time*>(p + 16));
}

// The file format's table of numeric fields: for every type and subtype the
// converter swaps exactly these 16- and 32-bit fields and copies every
// other byte; a subtype missing from the table converts only its subtype.
struct Fields {
    std::vector<int> s16, s32;
};

Fields table_fields(int type, int sub) {
    auto in = [sub](std::initializer_list<int> l) { return std::find(l.begin(), l.end(), sub) != l.end(); };
    auto range = [sub](int a, int b) { return sub >= a && sub <= b; };
    switch (type) {
    case 0:
        if (sub == 0) return {{0, 2, 4}, {8, 12}};
        if (sub == 1) return {{0}, {4, 8}};
        if (sub == 2) return {{0}, {8}};
        break;
    case 1:
        if (in({0, 1})) return {{0, 16, 18}, {4, 8, 12}};
        if (in({2, 5, 6, 7})) return {{0}, {4, 8, 12}};
        if (in({3, 4})) return {{0}, {12, 20, 24}};
        break;
    case 2:
        if (sub == 0) return {{0, 20}, {4, 8, 12, 16, 24}};
        if (sub == 1) return {{0, 16}, {4, 8, 12, 20}};
        break;
    case 3:
        if (in({0, 1})) return {{0, 16}, {4, 8, 12}};
        if (sub == 2) return {{0}, {4}};
        if (in({3, 4})) return {{0}, {4, 8, 12, 20, 24}};
        if (in({5, 6})) return {{0}, {4, 8, 12}};
        break;
    case 4:
        if (sub == 0) return {{0, 12, 14}, {4, 8}};
        if (range(1, 5) || sub == 9 || range(101, 105)) return {{0}, {4, 8, 12}};
        if (in({8, 108})) {
            Fields f{{0}, {4}};
            for (int at = 8; at <= 60; at += 4) f.s32.push_back(at);
            return f;
        }
        if (in({10, 208})) return {{0}, {4, 8}};
        if (sub == 100) return {{0, 16}, {4, 8, 12}};
        break;
    default: break;
    }
    return {{0}, {}};
}

TEST(Trace, PayloadConversionFollowsTheTableExactly) {
    if (htons(1) == 1) GTEST_SKIP() << "big-endian host: payloads are written unchanged";
    enum { N = 68 };
    for (int type = 0; type <= 5; ++type) {
        for (int sub = 0; sub <= 300; ++sub) {
            unsigned char p[N], want[N];
            for (int i = 0; i < N; ++i) p[i] = static_cast<unsigned char>(i + 1);
            put16(p, static_cast<uint16_t>(sub));
            memcpy(want, p, N);
            Fields f = table_fields(type, sub);
            for (int at : f.s16) std::swap(want[at], want[at + 1]);
            for (int at : f.s32) std::reverse(want + at, want + at + 4);
            krev_payload_to_network(type, p, N);
            ASSERT_EQ(memcmp(p, want, N), 0) << "type " << type << " subtype " << sub;
            krev_payload_from_network(type, p, N);
            EXPECT_EQ(get16(p), sub);
            // The time stamp is found only where the table gives the word at 4.
            if (type == 4) {
                bool stamped = f.s32.size() == 3 && f.s32[0] == 4 && f.s16.size() == 1;
                EXPECT_EQ(krev_record_time(4, p) != nullptr, stamped) << "subtype " << sub;
            }
        }
    }
}

// --- checkpoint log ----------------------------------------------------------------

TEST(TraceFresh, CheckpointLines) {
    ZT_FRESH_ONLY();
    ChkpntSample outer, inner;
    chkpnt_sample(&outer);
    chkpnt_sample(&inner);
    EXPECT_EQ(chkpnt_log(&inner, "inner", "x=%d\n\n", 5), 1);
    EXPECT_EQ(chkpnt_log(&outer, "outer", "done"), 0);
    const std::string file = tmp() + "/chkpnt" + std::to_string(getpid()) + ".log";
    std::string text = zt::TempDir::read(file);
    std::vector<std::string> lines;
    size_t p = 0;
    for (size_t n; (n = text.find('\n', p)) != std::string::npos; p = n + 1)
        lines.push_back(text.substr(p, n - p));
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0],
              "DATE  :TIME .msec:LVL:deltaTim:deltaUsr:deltaSys:totalUsr:totalSys:tag                 :message");
    const std::string t = R"(\d{6}:\d{6}\.\d{3}:)", n = R"(\d{4}\.\d{3}:)";
    const std::string nums = n + n + n + n + n;
    const std::string start = t + "001:" + nums + "Start:progname=.*, pid=" + std::to_string(getpid());
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(start))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(t + "002:" + nums + "inner:x=5"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(t + "001:" + nums + "outer:done"))) << lines[3];
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
}
TEST(Trace, CheckpointLines) { EXPECT_TRUE(fresh("CheckpointLines", {"CHKPNT=1", "CHKPNT_FILE"})); }

TEST(TraceFresh, CheckpointOff) {
    ZT_FRESH_ONLY();
    ChkpntSample s = {};
    chkpnt_sample(&s);
    EXPECT_EQ(chkpnt_log(&s, "tag", "nothing"), 0);
    EXPECT_EQ(chkpnt_enabled(), 0);
    EXPECT_NE(access((tmp() + "/chkpnt" + std::to_string(getpid()) + ".log").c_str(), F_OK), 0);
}
TEST(Trace, CheckpointOff) { EXPECT_TRUE(fresh("CheckpointOff", {"CHKPNT=0"})); }

TEST(TraceFresh, CheckpointFileOutsideIsRefused) {
    ZT_FRESH_ONLY();
    zt::LogCapture log;
    EXPECT_EQ(chkpnt_enabled(), 0);
    EXPECT_TRUE(log.has("Failed to open file '/var/tmp/chk.log'")) << log.all();
}
TEST(Trace, CheckpointFileOutsideIsRefused) {
    EXPECT_TRUE(fresh("CheckpointFileOutsideIsRefused", {"CHKPNT=1", "CHKPNT_FILE=/var/tmp/chk.log"}));
}

}  // namespace
