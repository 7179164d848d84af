// The store mode read once from lib/vmc_mbstore6.2 with its factor and
// character set, and the high-ASCII tolerance. Both are read once per
// process, so every case runs in a child with its own installation root.
#include <gtest/gtest.h>

#include <string>

#include "platform/res/res.h"
#include "platform/res/res_main.h"
#include "platform/vmc/vmc_init.h"
#include "vmc_init_fixture.h"

namespace {

using vmct::show;

// Mode, factor, character set and the two factors (read in this order).
std::string store_state(void) {
    std::string out = std::to_string(VMCget_store_mode());
    out += " " + std::to_string(VMCstore_factor());
    out += std::string(" ") + VMCstore_charset();
    out += " " + std::to_string(VMCinternal_factor());
    return out + "/" + std::to_string(VMCdatabase_factor());
}

TEST(VmcStore, FirstLineOfTheStoreFile) {
    struct Case {
        const char* file;  // nullptr: no store file
        const char* expected;
    } cases[] = {
        {"UTF-T:3:ISO-8859-15\nsecond line\n", "2 3 ISO-8859-15 16/16"},
        {"UTF-T:10:X\r\n", "2 6 ISO-8859-1 28/28"},  // no ':' after a one-digit factor
        {"UTF-T\n", "2 0 ISO-8859-1 4/4"},
        {"UTF-T:-3:CP1252\n", "2 0 ISO-8859-1 4/4"},  // '-3' is two characters
        {"UTF-T:2:\n", "2 2 ISO-8859-1 12/12"},       // an empty set is no set
        {"*:9\n", "1 6 ISO-8859-1 1/1"},
        {"*:-4", "1 0 ISO-8859-1 1/1"},
        {"classic:3\n", "1 0 ISO-8859-1 1/1"},
        {"\nUTF-T:3\n", "1 0 ISO-8859-1 1/1"},  // only the first line counts
        {nullptr, "1 0 ISO-8859-1 1/1"},
    };
    for (const Case& c : cases) {
        vmct::Root root;
        if (c.file) root.lib("vmc_mbstore6.2", c.file);
        zt::ChildResult r = root.run([] { show(store_state()); });
        EXPECT_EQ(r.out, c.expected) << (c.file ? c.file : "(no file)") << r.err;
    }
}

TEST(VmcStore, ReadOnceThenChangedOnlyBySetters) {
    vmct::Root root;
    root.lib("vmc_mbstore6.2", "UTF-T:1:CP1252\n");
    zt::ChildResult r = root.run([&] {
        show(std::to_string(VMCread_mbstore()) + " ");
        root.lib("vmc_mbstore6.2", "*:5\n");  // not read again
        show(store_state() + " | ");
        show(std::to_string(VMCset_store_mode(1)) + " ");
        show(std::to_string(VMCget_store_mode()) + " ");
        show(std::string(VMCset_store_charset("CP932")) + " ");
        show(std::string(VMCstore_charset()) + " | ");
        // A new read publishes the file's values again.
        show(std::to_string(VMCread_mbstore()) + " ");
        show(VMCstore_charset());
    });
    EXPECT_EQ(r.out, "2 2 1 CP1252 8/8 | 2 1 CP1252 CP932 | 1 CP1252") << r.err;
}

TEST(VmcStore, ModeSetBeforeTheFirstReadKeepsTheFileUnread) {
    vmct::Root root;
    root.lib("vmc_mbstore6.2", "*:3\n");
    zt::ChildResult r = root.run([] {
        show(std::to_string(VMCset_store_mode(2)) + " ");
        show(store_state());
    });
    EXPECT_EQ(r.out, "0 2 0 ISO-8859-1 4/4") << r.err;
}

TEST(VmcStore, HighAsciiTolerance) {
    struct Case {
        const char* store;     // store file line
        const char* resource;  // value given to high_ascii_tolerance, or nullptr
        int expected;
    } cases[] = {
        {"*:0", nullptr, 1}, {"UTF-T:1", nullptr, 0}, {"*:0", "0", 0},   {"UTF-T:1", "1", 1},
        {"*:0", "2", 1},     {"UTF-T:1", "7", 0},     {"*:0", "yes", 1},
    };
    for (const Case& c : cases) {
        vmct::Root root;
        root.lib("vmc_mbstore6.2", std::string(c.store) + "\n");
        zt::ChildResult r = root.run([&] {
            register_resource_table(user_resource_table);
            if (c.resource) set_resource_by_name("high_ascii_tolerance", c.resource, 1);
            int first = VMChigh_ascii_tolerance();
            set_resource_by_name("high_ascii_tolerance", first ? "0" : "1", 1);  // remembered
            show(std::to_string(first) + " " + std::to_string(VMChigh_ascii_tolerance()) + " ");
            show(std::to_string(VMCset_high_ascii_tolerance(5)) + " ");
            show(std::to_string(VMChigh_ascii_tolerance()));
        });
        EXPECT_EQ(r.out, std::to_string(c.expected) + " " + std::to_string(c.expected) + " " +
                             std::to_string(c.expected) + " 5")
            << c.store << " " << (c.resource ? c.resource : "-") << r.err;
    }
}

TEST(VmcStore, NormalisationHook) {
    char text[8] = "abc";
    int needed = -1;
    EXPECT_EQ(VMCnormalize(text, 3, 8, &needed), 3);
    VMCset_normalize_hook([](char*, int length, int capacity, int* out) {
        *out = length * 2;
        return length * 2 > capacity ? -2 : length * 2;
    });
    EXPECT_EQ(VMCnormalize(text, 3, 5, &needed), -2);
    EXPECT_EQ(needed, 6);
    VMCset_normalize_hook(nullptr);
    EXPECT_EQ(VMCnormalize(text, 3, 5, &needed), 3);
}

}  // namespace
