// The integer id table. The table is process-wide and ids depend on what
// was registered before, so every test runs in a fresh child process and
// reports failed checks on its output.
#include "platform/container/idtab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "support/child.h"

namespace {

#define CHECK(cond) \
    do { if (!(cond)) printf("line %d: %s\n", __LINE__, #cond); } while (0)

void run_fresh(const std::function<void()>& body) {
    zt::ChildResult r = zt::run_in_child(body);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

void* ptr(uintptr_t k) { return reinterpret_cast<void*>(k * 16 + 16); }

TEST(Idtab, FirstIdsLookupAndReuse) {
    run_fresh([] {
        uint32_t a = 0, b = 0, c = 0;
        void* p = nullptr;
        CHECK(idtab_add(ptr(1), 5, &a) == 0 && a == 0x7FFFFFFE);
        CHECK(idtab_add(ptr(2), 5, &b) == 0 && b == 0x7FFFFFFD);
        CHECK(idtab_lookup(a, &p) == 0 && p == ptr(1));
        CHECK(idtab_lookup(b, &p) == 0 && p == ptr(2));
        // the placeholder, id 0 and unregistered ids are refused
        p = ptr(9);
        CHECK(idtab_lookup(0x7FFFFFFF, &p) == -1 && p == nullptr);
        CHECK(idtab_lookup(0, &p) == -1);
        CHECK(idtab_lookup(0x7FFFFFFC, &p) == -1);   // in a page, never handed out
        CHECK(idtab_lookup(0x7FFF0000, &p) == -1);   // beyond every page
        CHECK(idtab_remove(0x7FFFFFFF) == -1);
        CHECK(idtab_remove(0x7FFFFFFC) == -1);
        // released ids come back last-released-first
        CHECK(idtab_remove(a) == 0);
        CHECK(idtab_remove(a) == -1);
        CHECK(idtab_lookup(a, &p) == -1);
        CHECK(idtab_remove(b) == 0);
        CHECK(idtab_add(ptr(3), 5, &c) == 0 && c == b);
        CHECK(idtab_add(ptr(4), 5, &c) == 0 && c == a);
        CHECK(idtab_add(ptr(5), 5, &c) == 0 && c == 0x7FFFFFFC);
        CHECK(idtab_lookup(a, &p) == 0 && p == ptr(4));
    });
}

TEST(Idtab, MarkFreedKeepsTheIdRegistered) {
    run_fresh([] {
        uint32_t a = 0, b = 0;
        void* p = nullptr;
        CHECK(idtab_add(ptr(1), 7, &a) == 0);
        CHECK(idtab_mark_freed(a) == 0);
        CHECK(idtab_lookup(a, &p) == 0 && p == idtab_freed_marker);
        CHECK(idtab_add(ptr(2), 7, &b) == 0 && b != a);
        CHECK(idtab_mark_freed(0x7FFFFFFF) == -1);
        CHECK(idtab_mark_freed(b - 1) == -1);
        CHECK(idtab_remove(a) == 0);
        const unsigned char* marker = static_cast<const unsigned char*>(idtab_freed_marker);
        for (int i = 0; i < IDTAB_FREED_MARKER_SIZE; ++i) CHECK(marker[i] == 0);
    });
}

TEST(Idtab, ReleaseOwner) {
    run_fresh([] {
        idtab_release_owner(3);  // empty table
        uint32_t id[6];
        const intptr_t owner[6] = {3, 4, 3, 0, 3, 4};
        for (int k = 0; k < 6; ++k) CHECK(idtab_add(ptr(k), owner[k], &id[k]) == 0);
        idtab_release_owner(0);
        idtab_release_owner(3);
        void* p = nullptr;
        for (int k = 0; k < 6; ++k) CHECK((idtab_lookup(id[k], &p) == 0) == (owner[k] != 3));
        // reused lowest slot first
        uint32_t again[3];
        for (uint32_t& i : again) CHECK(idtab_add(ptr(9), 8, &i) == 0);
        CHECK(again[0] == id[0] && again[1] == id[2] && again[2] == id[4]);
    });
}

TEST(Idtab, GrowsToALevelTwoRoot) {
    run_fresh([] {
        // the placeholder and 65,535 registrations fill the level-1 root
        const uint32_t n = 70000;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t id = 0;
            if (k == 65535) CHECK(idtab_slot(0x10000) == nullptr);
            CHECK(idtab_add(ptr(k), 1 + k % 2, &id) == 0);
            CHECK(id == 0x7FFFFFFE - k);
        }
        CHECK(idtab_slot(0x10000) != nullptr);
        CHECK(idtab_slot(0x10000)->index == 0x10000);
        CHECK(idtab_slot(0x20000) == nullptr);
        for (uint32_t k = 0; k < n; ++k) {
            void* p = nullptr;
            CHECK(idtab_lookup(0x7FFFFFFE - k, &p) == 0 && p == ptr(k));
        }
        // release across both subtrees; the lowest slot comes back first
        idtab_release_owner(1);
        uint32_t id = 0;
        CHECK(idtab_add(ptr(0), 9, &id) == 0 && id == 0x7FFFFFFE);
        void* p = nullptr;
        CHECK(idtab_lookup(0x7FFFFFFE - (n - 1), &p) == 0 && p == ptr(n - 1));  // owner 2
        CHECK(idtab_lookup(0x7FFFFFFE - (n - 2), &p) == -1);                    // owner 1
    });
}

}  // namespace
