// Registration of wait objects in the IO table.
#include <gtest/gtest.h>

#include "platform/ipc/ipc_wait.h"

namespace {

void first(int, void*) {}
void second(int, void*) {}

TEST(IpcWaitTest, ObjectsAreRegisteredOnceAndEntriesReused) {
    int arg = 0;
    IpcAddObject(900, first, nullptr);
    IpcAddObject(900, second, &arg);
    const IpcIoEntry* e = IpcFindObject(900);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, IPC_IO_OBJECT);
    EXPECT_EQ(e->callback, &second);
    EXPECT_EQ(e->argument, &arg);
    EXPECT_EQ(e->ready_test, nullptr);

    IpcRemoveObject(900);
    EXPECT_EQ(IpcFindObject(900), nullptr);
    IpcAddObject(901, first, nullptr);
    EXPECT_EQ(IpcFindObject(901), e);  // the freed entry again

    IpcAddObject(-1, first, nullptr);
    EXPECT_EQ(IpcFindObject(-1), nullptr);
    IpcRemoveObject(901);
}

}  // namespace
