// Three data languages for the whole program (the language-code table is
// filled once per process) and the capturing SQL logger.
#include <gtest/gtest.h>

#include "platform/lang/data_lang.h"

namespace {
struct Languages : ::testing::Environment {
    void SetUp() override { set_data_langs("en_US:b\nde_DE:a\nfr_FR:a\nit_IT:-\n"); }
};
::testing::Environment* const languages = ::testing::AddGlobalTestEnvironment(new Languages);
}  // namespace
