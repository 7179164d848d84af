// The exit-handler table: 8 slots, slot order, argument 0, once per process.
#include <string>

#include <gtest/gtest.h>

#include "platform/os/exit_handlers.h"
#include "support/child.h"

namespace {

std::string calls;

template <int N>
void handler(int32_t argument) {
    calls += std::to_string(N) + (argument == 0 ? "" : "!") + " ";
}

TEST(ExitHandlers, SlotsOrderAndOnce) {
    auto r = zt::run_in_child([] {
        const al_exit_handler all[] = {handler<1>, handler<2>, handler<3>, handler<4>,
                                       handler<5>, handler<6>, handler<7>, handler<8>};
        for (al_exit_handler h : all) EXPECT_EQ(register_exit_handler(h), 0);
        EXPECT_EQ(register_exit_handler(handler<9>), 1);  // a ninth: no slot
        EXPECT_EQ(unregister_exit_handler(handler<9>), 1);
        EXPECT_EQ(unregister_exit_handler(handler<3>), 0);
        EXPECT_EQ(unregister_exit_handler(handler<3>), 1);
        EXPECT_EQ(register_exit_handler(handler<9>), 0);  // takes the freed slot 3
        al_exit_routine();
        EXPECT_EQ(calls, "1 2 9 4 5 6 7 8 ");
        al_exit_routine();  // the process is ending: nothing runs twice
        EXPECT_EQ(calls, "1 2 9 4 5 6 7 8 ");
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
