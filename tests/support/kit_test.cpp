// The kit tests' fixture.
#include "tests/support/kit_test.h"

#include <cstdlib>

#include "kit/drivers/uart_driver.h"
#include "kit/lifecycle/startup.h"
#include "kit/records/records.h"
#include "kit/screen/console_helpers.h"
#include "kit/screen/local_ansi.h"
#include "pc/bios/bios.h"
#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "pc/timer/timer.h"

// The variables are remembered before SetEnvironment runs, so that TearDown can bring back the
// values from before the test.
void KitTest::SetUp() {
    ResetKit();
    timer::UseFakeClock(1996, 3, 7, 12, 0, 0);
    Remember("DOS_DRIVE_C");
    Remember("VELDAN");
    tree.SetEnvironment();
}

void KitTest::TearDown() {
    ResetKit();
    for (auto& [name, value] : savedEnv_) {
        // An empty optional means the variable did not exist, so it is removed rather than set to
        // an empty text.
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void KitTest::Remember(const std::string& name) {
    // Only the first call saves. A second SetEnv of the same name would otherwise record the
    // test's own value as the original.
    if (savedEnv_.count(name)) return;
    const char* value = std::getenv(name.c_str());
    savedEnv_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void KitTest::SetEnv(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void KitTest::UnsetEnv(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
}

void KitTest::SetParams(const std::vector<std::string>& params) {
    // The argv pointers lead into these strings, so the member keeps them alive after this call
    // returns.
    params_ = params;
    std::vector<char*> argv;
    static char program[] = "FILTRACE.EXE";
    argv.push_back(program);
    for (std::string& p : params_)
        argv.push_back(p.data());
    dos::SetCommandLine(int(argv.size()), argv.data());
}

void KitTest::StartTestDoor(const std::vector<std::string>& params) {
    tree.WriteConfig("1");
    tree.WriteDoorInfo("1");
    SetParams(params);
    // EndCode yields no value when StartDoor returns normally, and the exit code when it ends the
    // program.
    std::optional<int> code = EndCode(StartDoor);
    ASSERT_EQ(code, std::nullopt) << "StartDoor ended the program";
}

std::string KitTest::ScreenRow(int row) {
    // Rows count from 1 and a cell is two bytes, character then attribute, so row 2 starts Columns
    // * 2 bytes in.
    const uint8_t* video = crt::VideoMemory() + (row - 1) * crt::Columns * 2;
    std::string text;
    for (int x = 0; x < crt::Columns; ++x)
        text += video[x * 2] == 0 ? ' ' : char(video[x * 2]);
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}
