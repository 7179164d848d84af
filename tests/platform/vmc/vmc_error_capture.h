// Test helpers for the character layer: collecting vmc_error reports through
// an installed callback, and Vmc strings written as byte lists.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"

namespace vt {

// The meta-maximum character as its four bytes.
inline const std::string META = "\x9B\xBF\xFF\xF8";

struct Report {
    int severity;
    std::string text;
    bool operator==(const Report&) const = default;
};

inline std::vector<Report>& reports() {
    static std::vector<Report> list;
    return list;
}

// Keeps the report without its "(locale) " prefix, which depends on the
// locale that other tests of the process may have made current.
inline int collect(int severity, const char* text) {
    std::string t = text;
    size_t end = t.find(") ");
    if (t[0] == '(' && end != std::string::npos) t.erase(0, end + 2);
    reports().push_back({severity, t});
    return 7;  // seen as vmc_error's result
}

// Installs the collecting callback for the life of a test.
class VmcTest : public ::testing::Test {
protected:
    void SetUp() override {
        reports().clear();
        VMCset_error_callback(collect);
    }
    void TearDown() override { VMCset_error_callback(nullptr); }

    // The texts reported since the test began.
    static std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (const Report& r : reports()) t.push_back(r.text);
        return t;
    }
};

// The "(locale) " prefix of a report given to a callback now, with the
// locale name when another test has made one current.
inline std::string prefix(const char* fallback = "Unknown locale") {
    const char* name = VMCcurrent_locale()->name;
    return std::string("(") + (name ? name : fallback) + ") ";
}

// A report as collect keeps it.
inline std::string report_text(const char* fname, const char* message) {
    return std::string("*** Error in ") + fname + ":\n" + message;
}

inline std::vector<VmcChar> wide(const std::string& s) {
    std::vector<VmcChar> a(s.size() + 1, 0xDEAD);
    int n = VMCmbstowcs(a.data(), s.c_str());
    a.resize(static_cast<size_t>(n) + 1);
    return a;
}

}  // namespace vt
