// The display tests' fixture: a remote ANSI caller on the scripted FOSSIL
// port, so the test reads every byte the kit sent and types the caller's
// keys; the local screen is 25 rows without status line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/lifecycle/startup.h"
#include "kit/output/capture.h"
#include "kit/records/records.h"
#include "kit/screen/local_ansi.h"
#include "pc/bus/bus.h"
#include "pc/crt/crt.h"
#include "pc/dos/dos.h"
#include "tests/support/fossil_fake.h"
#include "tests/support/kit_test.h"

// ESC followed by the rest of a sequence.
inline std::string Ansi(std::string_view rest) {
    return "\x1b" + std::string(rest);
}

class DisplayTest : public KitTest {
  protected:
    static constexpr char Esc = 27;

    void SetUp() override {
        KitTest::SetUp();
        ScriptedFossil::Install();
        AllocKitMemory();
        ResetLocalAnsi();
        BbsConfig.ComSpeed = 38400;
        BbsConfig.ComDriver = 1;
        BbsConfig.ComPort = 1;
        BbsConfig.Lines25 = 1;
        DoorInfo.Emulation = "ANS";
        DoorInfo.UserLines = 24;
        DoorInfo.Node = 1;
        // An hour left from the fake clock's start, so no time warning interrupts.
        DoorInfo.LogonTime = "12:00:00";
        DoorState().TimeAllowed = 3600;
        DoorState().ScreenLines = 25;
        DoorState().PageLines = 1;
        SetString(71, "@X0FMore?");
        SetString(72, "@X0EMore (Y/n/ns)?");
        crt::TextMode(3);
    }

    void TearDown() override {
        if (CaptureFile.handle >= 0) dos::CloseText(CaptureFile);
        ScriptedFossil::Remove();
        KitTest::TearDown();
    }

    static void SetString(int n, std::string_view text) {
        int block = n <= 50 ? 0 : n <= 99 ? 1 : n <= 150 ? 2 : 3;
        static constexpr int first[] = {1, 51, 100, 151};
        KitRoot->StringBlocks[block][n - first[block]] = text;
    }

    // What the caller received since the last call.
    static std::string Sent() { return ScriptedFossil::TakeSent(); }
    static void CallerTypes(std::string_view bytes) { ScriptedFossil::CallerTypes(bytes); }

    // The capture file VELCAP.1 opened as the sysop's key would.
    void StartCapture() {
        ASSERT_EQ(
            dos::CreateText(CaptureFile, std::string(fixture::BbsTree::DataDirPath) + "\\VELCAP.1"),
            0);
        DoorInfo.CaptureOn = 1;
    }
    std::string Captured() {
        dos::FlushText(CaptureFile);
        return tree.ReadFile(std::string(fixture::BbsTree::DataDirPath) + "\\VELCAP.1");
    }

    // A screen cell (columns and rows of the screen, from 1).
    static uint8_t Glyph(int x, int y) {
        return crt::VideoMemory()[((y - 1) * crt::Columns + (x - 1)) * 2];
    }
    static uint8_t Attr(int x, int y) {
        return crt::VideoMemory()[((y - 1) * crt::Columns + (x - 1)) * 2 + 1];
    }
};
