// The machine as every other test finds it after a reset: what the kit and
// the door take for granted at program start.
#include <gtest/gtest.h>

#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/support/reset_kit.h"

namespace {

TEST(MachineStart, ResetGivesThePowerOnState) {
    // Leave traces first, so that the reset has something to undo.
    crt::SetScreenRows(50);
    crt::Window(5, 5, 20, 10);
    crt::TextColor(14);
    crt::Write("x");
    crt::PushKeys("k");
    dos::SetFileMode(66);
    void* block = dos::GetMem(1000);
    ASSERT_NE(block, nullptr);
    bus::SetIntVec(0x0C, [] {});

    ResetKit();
    EXPECT_EQ(crt::ScreenRows(), 25);
    EXPECT_EQ(crt::WindowLeft(), 1);
    EXPECT_EQ(crt::WindowTop(), 1);
    EXPECT_EQ(crt::WindowRight(), crt::Columns);
    EXPECT_EQ(crt::WindowBottom(), 25);
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 1);
    EXPECT_EQ(crt::TextAttr(), 0x07);
    const uint8_t* video = crt::VideoMemory();
    for (int i = 0; i < 25 * crt::Columns; ++i) {
        ASSERT_EQ(video[2 * i], ' ') << i;
        ASSERT_EQ(video[2 * i + 1], 0x07) << i;
    }
    EXPECT_FALSE(crt::KeyPressed());
    EXPECT_EQ(dos::FileMode(), 2);
    EXPECT_EQ(dos::MemAvail(), dos::DefaultHeapSize);
    EXPECT_EQ(dos::ExitCode(), 0);
    EXPECT_EQ(bus::GetIntVec(0x0C), nullptr);
}

}  // namespace
