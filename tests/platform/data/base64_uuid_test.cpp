// Base64 blocks and UUIDs in their Base64 and text forms.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/data/base64.h"
#include "platform/data/uuid.h"
#include "support/child.h"
#include "support/log_capture.h"

namespace {

// The text in a heap block of exactly its size, so that reading past the
// terminator is caught.
std::unique_ptr<char[]> exact_copy(const char* text) {
    size_t n = strlen(text) + 1;
    std::unique_ptr<char[]> p(new char[n]);
    memcpy(p.get(), text, n);
    return p;
}

// All sixteen bytes differ, so a swapped or misplaced byte shows in every form.
const AlUuid SAMPLE = {0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};

bool same(const AlUuid& a, const AlUuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           memcmp(a.data4, b.data4, 8) == 0;
}

}  // namespace

TEST(Base64, EncodesSixteenBytes) {
    unsigned char in[16];
    for (int i = 0; i < 16; i++) in[i] = uint8_t(i);
    char out[25];
    memset(out, '#', sizeof out);
    // Sixteen bytes make six groups of four characters. The result is 25, one more than the 24
    // characters written.
    EXPECT_EQ(base64_encode(out, in, 25), 25);
    EXPECT_EQ(std::string(out, 24), "AAECAwQFBgcICQoLDA0ODw==");
    EXPECT_EQ(out[24], '#');  // no terminator
    EXPECT_EQ(base64_encode(out, in, 23), -1);
}

TEST(Base64, DecodeCases) {
    struct Case {
        const char* text;
        int count;
        // A std::string with an explicit length, because the first case begins with a zero byte
        // that would end a C string.
        std::string bytes;
    } cases[] = {
        {"AAECAwQFBgcICQoLDA0ODw==", 16, std::string("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17", 16)},
        {"TWFu", 3, "Man"},
        {"TWE=", 2, "Ma"},
        {"TQ==", 1, "M"},
        {"T\nW-F u", 3, "Man"},   // characters outside the alphabet are skipped
        {"==TWFu", 3, "Man"},     // '=' in the first two places is skipped
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        auto text = exact_copy(c.text);
        unsigned char out[16] = {};
        EXPECT_EQ(base64_decode(out, text.get()), c.count) << c.text;
        // Compares only the count reported by the decoder, so "TWE=" must give exactly the two
        // bytes of "Ma".
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(c.count)), c.bytes) << c.text;
    }
}

TEST(Base64, DecodeCountsPastSixteenAndStopsAfterTwentyFour) {
    // guard lies directly behind out, so a 17th stored byte would overwrite its 0x5A.
    struct {
        unsigned char out[16];
        unsigned char guard[4];
    } b;
    memset(&b, 0x5A, sizeof b);
    // 24 characters without padding give 18 bytes; 16 are stored
    EXPECT_EQ(base64_decode(b.out, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 18);
    EXPECT_EQ(b.guard[0], 0x5A);
    EXPECT_EQ(b.out[15], 0);
}

TEST(Uuid, Base64RoundTrip) {
    // Zeroed beforehand, so the text is terminated whether or not the call writes a terminator.
    char text[25] = {};
    EXPECT_EQ(uuid_to_base64(text, &SAMPLE), 24);
    EXPECT_EQ(strlen(text), 24u);
    EXPECT_EQ(std::string(text + 22), "==");
    // the numbers go most significant byte first
    EXPECT_EQ(std::string(text, 4), "ASNF");
    AlUuid back = {};
    EXPECT_EQ(uuid_from_base64(&back, text), 1);
    EXPECT_TRUE(same(back, SAMPLE));
}

TEST(Uuid, Base64NotSixteenBytesLeavesUuid) {
    AlUuid u = SAMPLE;
    // Twenty characters without padding decode to 15 bytes, one too few; the next text gives two
    // too many. Both must be refused before the UUID is written.
    auto twenty = exact_copy("AAECAwQFBgcICQoLDA0O");
    EXPECT_EQ(uuid_from_base64(&u, twenty.get()), 0);
    EXPECT_EQ(uuid_from_base64(&u, "AAECAwQFBgcICQoLDA0ODw0O"), 0);  // 18 bytes
    EXPECT_TRUE(same(u, SAMPLE));
}

TEST(Uuid, TextForm) {
    char text[UUID_TEXT_SIZE];
    // 32 hexadecimal digits and 4 hyphens; the terminator is not counted. Output is lower case,
    // while reading accepts either case.
    EXPECT_EQ(uuid_to_text(&SAMPLE, text), 36);
    EXPECT_STREQ(text, "01234567-89ab-cdef-1032-547698badcfe");
    AlUuid back = {};
    EXPECT_EQ(uuid_from_text(text, &back), 1);
    EXPECT_TRUE(same(back, SAMPLE));
    EXPECT_EQ(uuid_from_text("01234567-89AB-CDEF-1032-547698BADCFE", &back), 1);
    EXPECT_TRUE(same(back, SAMPLE));
}

TEST(Uuid, TextRefusals) {
    const char* bad[] = {
        "01234567-89ab-cdef-1032-547698badc",    // only 10 fields
        "01234567-89ab-cdef-1032547698badcfe",   // a hyphen missing
        "0123456-789ab-cdef-1032-547698badcfe",  // a hyphen in the wrong place
        "01234567-89ab-cdeg-1032-547698badcfe",  // not hexadecimal
        "",
    };
    for (const char* t : bad) {
        // Starts from a known value to show that a refused text leaves no half-parsed fields
        // behind.
        AlUuid u = SAMPLE;
        auto text = exact_copy(t);
        EXPECT_EQ(uuid_from_text(text.get(), &u), 0) << t;
        EXPECT_TRUE(same(u, SAMPLE)) << t;
    }
}

TEST(Uuid, CreateGivesDistinctVersionFourUuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; i++) {
        AlUuid u;
        ASSERT_EQ(uuid_create(&u), 0);
        // The top four bits of data3 hold the version, and the top two bits of data4[0] must be
        // binary 10, the variant. The other 122 bits are random, so a repeat among 64 is
        // practically impossible.
        EXPECT_EQ(u.data3 >> 12, 4);
        EXPECT_EQ(u.data4[0] & 0xC0, 0x80);
        char text[UUID_TEXT_SIZE];
        uuid_to_text(&u, text);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

namespace {

// Makes getrandom fail with ENOSYS in this process (seccomp filter).
bool deny_getrandom() {
    // Loads the system call number and compares it: on a match the jump skips nothing and reaches
    // the ENOSYS return, otherwise it skips one instruction and reaches the allow.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = {sizeof code / sizeof code[0], code};
    // An unprivileged process may install a filter only after giving up new privileges, so the
    // order of the two calls matters.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

}  // namespace

TEST(Uuid, CreateFailsLoudlyWithoutRandomSource) {
    // An installed filter cannot be removed again, so it goes into a child process. The child
    // reports by printing, and the parent does the checking.
    zt::ChildResult r = zt::run_in_child([] {
        if (!deny_getrandom()) {
            printf("no seccomp");
            return;
        }
        zt::log_to_stderr();
        AlUuid u = SAMPLE;
        int rc = uuid_create(&u);
        // Prints the result, errno and whether the UUID is unchanged. errno must still be ENOSYS
        // here, even though the failure has been logged in between.
        printf("%d %d %d", rc, errno, int(same(u, SAMPLE)));
    });
    if (r.out == "no seccomp") GTEST_SKIP() << "seccomp filters are not available";
    EXPECT_EQ(r.out, "-1 " + std::to_string(ENOSYS) + " 1");
    EXPECT_NE(r.err.find(zt::logged("Cannot create a UUID: getrandom failed (errno " + std::to_string(ENOSYS) + ")")),
              std::string::npos)
        << r.err;
}
