// Sanitizer builds: AddressSanitizer sees inside the pools. Reads and writes
// past a block's length, into a freed block or into memory of a reset id are
// reported; use within the lengths handed out is not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/mem/mem.h"
#include "support/child.h"

#if defined(__SANITIZE_ADDRESS__)
#define POOLS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOLS_CHECKED 1
#endif
#endif

// Only a sanitizer build has these tests: a build without one lists none.
#ifdef POOLS_CHECKED

namespace {

void poke(void* p, size_t at) { static_cast<volatile char*>(p)[at] = 'x'; }
char peek(const void* p, size_t at) { return static_cast<const volatile char*>(p)[at]; }

void* tracked16() { return mal_alloc(16, MAL_DEFAULT | MAL_TRACKED); }

struct Case {
    const char* name;
    bool reported;
    void (*run)();
};

const Case cases[] = {
    {"8 bytes past a 16-byte block",
     true,
     [] {
         char* a = static_cast<char*>(tracked16());
         tracked16();
         memset(a + 16, 'x', 8);
     }},
    {"write after free",
     true,
     [] {
         void* a = tracked16();
         tracked16();
         mal_free(a);
         poke(a, 0);
     }},
    {"write after free, the block freed last",
     true,
     [] {
         void* a = tracked16();
         mal_free(a);  // back into the carve area
         poke(a, 8);
     }},
    {"read of the byte after a 13-byte block", true, [] { peek(mal_alloc(13, MAL_DEFAULT | MAL_TRACKED), 13); }},
    {"read past an untracked block", true, [] { peek(mal_alloc(20, MAL_DEFAULT), 20); }},
    {"read past a packed text", true, [] { peek(mal_strdup("abc", MAL_DEFAULT), 4); }},
    {"write after a shrinking realloc",
     true,
     [] {
         void* a = mal_realloc(mal_alloc(200, MAL_DEFAULT | MAL_TRACKED), 40);
         tracked16();
         poke(a, 40);
     }},
    {"write into a reset id",
     true,
     [] {
         int32_t id = mal_new_id(0, 0, nullptr, "reset");
         void* a = mal_alloc(64, MAL_BY_ID, id);
         mal_reset_id(id);
         poke(a, 0);
     }},
    {"write into the global pool's scratch memory after its end",
     true,
     [] {
         mal_global_scratch_begin();
         void* a = mal_alloc(64, MAL_GLOBAL);
         mal_global_scratch_end();
         poke(a, 0);
     }},
    {"use within the lengths",
     false,
     [] {
         char* a = static_cast<char*>(mal_alloc(13, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
         memset(a, 'x', 13);
         a = static_cast<char*>(mal_realloc(a, 3000));
         memset(a, 'y', 3000);
         char* u = static_cast<char*>(mal_alloc(5, MAL_DEFAULT));
         memset(u, 'z', 5);
         char* s = mal_strdup("hello", MAL_DEFAULT);
         char* t = mal_strdup("world", MAL_DEFAULT);
         if (strcmp(s, "hello") || strcmp(t, "world") || peek(a, 2999) != 'y') _exit(2);
         mal_free(a);
         for (int i = 0; i < 50; ++i) mal_free(mal_alloc(40 + i, MAL_DEFAULT | MAL_TRACKED));
     }},
};

}  // namespace

TEST(MemPoison, OverrunsAndWritesAfterFreeAreReported) {
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child(c.run, {"ASAN_OPTIONS=detect_leaks=0"});
        bool reported = r.err.find("AddressSanitizer: use-after-poison") != std::string::npos;
        EXPECT_EQ(reported, c.reported) << c.name << "\n" << r.err;
        if (c.reported) EXPECT_NE(r.exit_code, 0) << c.name;
        else EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
    }
}

// With a quarantine the freed blocks are held back: a stale pointer still
// finds its block poisoned after many allocations of the same size, and the
// blocks that leave the quarantine are served again.
TEST(MemPoison, QuarantineKeepsFreedBlocksPoisoned) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("ZELK_ALLOC_QUARANTINE", "4", 1);  // kilobytes
    EXPECT_EXIT(
        {
            int32_t id = mal_new_id(0, 0, nullptr, "quarantine");
            void* stale = mal_alloc(16, MAL_BY_ID | MAL_TRACKED, id);
            mal_alloc(16, MAL_BY_ID | MAL_TRACKED, id);
            mal_free(stale);
            void* again = nullptr;
            for (int i = 0; i < 2000 && again != stale; ++i) {
                again = mal_alloc(16, MAL_BY_ID | MAL_TRACKED, id);
                if (again != stale) mal_free(again);
            }
            if (again != stale) _exit(3);  // never served again
            poke(stale, 0);
            mal_free(stale);
            for (int i = 0; i < 100; ++i)
                if (mal_alloc(16, MAL_BY_ID | MAL_TRACKED, id) == stale) _exit(4);
            poke(stale, 0);
            _exit(0);
        },
        testing::ExitedWithCode(1), "use-after-poison");
    unsetenv("ZELK_ALLOC_QUARANTINE");
}

#endif  // POOLS_CHECKED
