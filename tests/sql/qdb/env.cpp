// Three data languages for the whole program (the language table is filled
// once per process): multi-language columns have three values.
#include <gtest/gtest.h>

#include "platform/lang/data_lang.h"

namespace {
struct Languages : ::testing::Environment {
    void SetUp() override { set_data_langs("en_US:b\nde_DE:a\nfr_FR:a\n"); }
};
::testing::Environment* const languages = ::testing::AddGlobalTestEnvironment(new Languages);
}  // namespace
