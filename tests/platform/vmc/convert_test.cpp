// The binding of the conversion library: the first call of an entry point
// loads and binds it, the forwarders reach the library, unloading starts
// over, and a library that is missing or lacks a name ends the process
// with the specified messages. The binding is once per process, so each
// case runs in a child; the failures run a copy of this program from a
// directory without the library.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vmc/convert_iter.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// A copy of this program started with this variable only binds the library.
const char CHILD_VARIABLE[] = "ZT_VMC_CONVERT_BIND_ONLY";

[[maybe_unused]] const bool bind_only = [] {
    if (!getenv(CHILD_VARIABLE)) return false;
    zt::log_to_stderr();
    VmcConvertInitialize();
    printf("bound %d\n", VmcConvertState());
    exit(0);
}();

std::string utf8_to_vmc_to_utf8(const std::string& text) {
    char vmc[64], back[64];
    int32_t rec[VMC_REC_SIZE] = {static_cast<int32_t>(text.size()), -1, sizeof vmc, 0};
    if (VmcConvertUtf8ToVmc(text.data(), vmc, rec) < 0) return "to Vmc failed";
    int32_t rec2[VMC_REC_SIZE] = {rec[VMC_REC_PRODUCED], -1, sizeof back, 0};
    if (VmcConvertVmcToUtf8(vmc, back, rec2) < 0) return "to UTF-8 failed";
    return std::string(back, static_cast<size_t>(rec2[VMC_REC_PRODUCED]));
}

TEST(VmcConvertBinding, FirstCallBindsAndForwards) {
    auto r = zt::run_in_child([] {
        printf("%d ", VmcConvertState());
        printf("%d ", VmcGetConverterCount() > 0);
        printf("%d ", VmcConvertState());
        printf("%s|", utf8_to_vmc_to_utf8("K\u00f6ln \u65e5\U0001F600").c_str());
        printf("%s|", VmcGetConverterName(VmcFindConverter("iso-8859-15")));
        VmcIterVmcToUtf16 st;
        int32_t rec[VMC_REC_SIZE] = {-1, -1, -1, 0};
        VmcIteratorVmcToUtf16_Initialize(&st, "ab", rec);
        printf("%c", VmcIteratorVmcToUtf16_GetNext(&st));
        printf("%c|", VmcIteratorVmcToUtf16_GetNext(&st));
        VmcConvertUnload();
        printf("%d ", VmcConvertState());
        VmcConvertInitialize();
        printf("%d", VmcConvertState());
    });
    EXPECT_EQ(r.out, "0 1 2 K\u00f6ln \u65e5\U0001F600|ISO885915|ab|0 2");
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Runs a copy of this program from <root>/bin; <root>/shlib holds what
// shlib_file names (nothing when empty).
zt::ChildResult bind_in_copy(const zt::TempDir& root, const std::string& shlib_file) {
    root.write("bin/convert_test", zt::TempDir::read("/proc/self/exe"));
    chmod(root.file("bin/convert_test").c_str(), 0700);
    if (!shlib_file.empty()) root.write("shlib/libVmcConvert.so", zt::TempDir::read(shlib_file));
    return zt::run_program({root.file("bin/convert_test")},
                           {std::string(CHILD_VARIABLE) + "=1", "QHV", "QHV_SHLIB", "QHV_LIB_PATH", "PATH=/usr/bin:/bin"});
}

const std::string fatal = zt::logged("Fatal error: VmcConvertInitialize failed.");

TEST(VmcConvertBinding, MissingLibraryEndsTheProcess) {
    zt::TempDir root;
    auto r = bind_in_copy(root, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(zt::logged("Load of shared library failed 'VmcConvert','-';\n")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(fatal), std::string::npos) << r.err;
}

TEST(VmcConvertBinding, MissingNamesEndTheProcess) {
    // A library of another kind under the name: none of the 71 names binds
    // (the logged text keeps the empty second line, its last newline dropped).
    zt::TempDir root;
    auto r = bind_in_copy(root, std::string(ZELK_BIN_DIR) + "/../lib/libshlib_fixture.so");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    for (const char* name : {"VmcConvertUtf8ToVmc", "VmcIteratorVmcToUtf32_Finalize", "VmcFindVmc"})
        EXPECT_NE(r.err.find(zt::logged(std::string("Load of symbol failed '") + name + "';\n")), std::string::npos)
            << name << "\n" << r.err;
    size_t count = 0;
    for (size_t at = r.err.find("Load of symbol failed"); at != std::string::npos; at = r.err.find("Load of symbol failed", at + 1))
        ++count;
    EXPECT_EQ(count, 71u);
    EXPECT_NE(r.err.find(fatal), std::string::npos);
}

}  // namespace
