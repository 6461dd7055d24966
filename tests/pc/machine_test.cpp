// The machine's wiring: the run-time error's line reaches the local screen
// through the hook the machine installs, and a reset puts every part back.
#include "pc/machine/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/video/video.h"

namespace {

// Carries the exit code out of dos::RunError: the halt hook throws it and EndCode catches it, so
// control comes back to the test.
struct Ended {
    int code;
};

class MachineTest : public testing::Test {
  protected:
    void SetUp() override {
        machine::Reset();
        previousHalt_ = dos::SetHaltHook([](int code) { throw Ended{code}; });
    }
    void TearDown() override {
        dos::SetHaltHook(previousHalt_);
        machine::Reset();
    }
    // Returns the code the halt hook was given, or -1 when RunError came back without calling the
    // hook.
    static int EndCode(int error) {
        try {
            dos::RunError(error);
        } catch (const Ended& e) {
            return e.code;
        }
        return -1;
    }
    static bus::Registers Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
        bus::Registers r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        bus::Intr(0x10, r);
        return r;
    }

  private:
    dos::HaltHook previousHalt_ = nullptr;
};

TEST_F(MachineTest, RunErrorWritesItsLineOnTheLocalScreenOnALineOfItsOwn) {
    const struct {
        std::string before;
        std::vector<std::string> rows;
    } cases[] = {
        {"", {"Runtime error 2: file not found", ""}},
        {"half a line", {"half a line", "Runtime error 2: file not found"}},
        {"a whole line\r\n", {"a whole line", "Runtime error 2: file not found"}},
    };
    for (const auto& c : cases) {
        // Clears what the previous case wrote. The halt hook from SetUp has to survive this, since
        // EndCode still relies on it.
        machine::Reset();
        crt::Write(c.before);
        EXPECT_EQ(EndCode(dos::ErrFileNotFound), dos::ErrFileNotFound) << c.before;
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(crt::RowText(int(row) + 1), c.rows[row]) << c.before << " row " << row + 1;
    }
}

TEST_F(MachineTest, WithoutTheConsoleHookDosLeavesTheScreenAlone) {
    dos::ConsoleHook machineHook = dos::SetConsoleHook(nullptr);
    EXPECT_NE(machineHook, nullptr);
    EXPECT_EQ(EndCode(dos::ErrOutOfMemory), dos::ErrOutOfMemory);
    EXPECT_EQ(crt::RowText(1), "");
    EXPECT_EQ(crt::WhereX(), 1);
    EXPECT_EQ(crt::WhereY(), 1);
}

TEST_F(MachineTest, ModeSetAndResetPutTheAdapterBackAtItsDefaults) {
    Video(0x0100, 0, 0x2607);  // cursor hidden
    // The border colour travels in BH, so BX 0400h asks for colour 4.
    Video(0x1001, 0x0400);     // red border
    Video(0x1003, 0x0000);     // bright backgrounds
    Video(0x1201, 0x0036);     // video off
    crt::Write("text");
    Video(0x0002);  // mode 2: the monochrome screen
    EXPECT_TRUE(video::Monochrome());
    EXPECT_EQ(video::CursorStart(), 6);
    EXPECT_EQ(video::CursorEnd(), 7);
    EXPECT_EQ(video::Border(), 0);
    EXPECT_TRUE(video::BlinkEnabled());
    EXPECT_TRUE(video::VideoEnabled());
    // 40:49 in the BIOS data area holds the current video mode.
    EXPECT_EQ(*bus::Mem(0x40, 0x49), 2);
    // A text cell is a character byte followed by its attribute byte; the blank shows that the
    // mode set cleared "text".
    EXPECT_EQ(video::Memory()[0], ' ');
    EXPECT_EQ(video::Memory()[1], 0x07);

    // The mode set has already undone the first border, so the reset needs a new one to undo.
    Video(0x1001, 0x0400);
    machine::Reset();
    EXPECT_FALSE(video::Monochrome());
    EXPECT_EQ(video::Border(), 0);
    EXPECT_EQ(video::Rows(), 25);
    EXPECT_EQ(*bus::Mem(0x40, 0x49), 3);
}

}  // namespace
