// The chats' fixture: a remote ANSI caller on the display tests' line, the
// speakers' colours in strings 10 and 11, the chat files' directories, and a
// line that ends a chat waiting for keys nobody will type.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/records/helpers.h"
#include "pc/bus/devices.h"
#include "tests/kit/output_fixture.h"

// Chat tests end through this code when the chat polls on with no key left
// on either side.
constexpr int ChatStalled = -2;

struct ChatLineWatch {
    uint64_t emptyPolls = 0;
    // Runs when the caller's key with this index (from 0) is taken.
    std::function<void(size_t)> onCallerKey;
    size_t callerKeys = 0;
    // The local screen at the chat's last look at the line, before an end
    // that clears it.
    bool keepScreen = false;
    std::string screen;
};

inline ChatLineWatch& Watch() {
    static ChatLineWatch watch;
    return watch;
}

// More empty polls than any test types keys (each turn polls once or twice).
constexpr uint64_t StallPolls = 200000;

// The scripted FOSSIL driver, watched.
inline bus::SoftIntHandler& ScriptedAnswer() {
    static bus::SoftIntHandler answer = nullptr;
    return answer;
}

inline void ChatFossil(bus::Registers& r) {
    ChatLineWatch& watch = Watch();
    uint8_t function = r.ah();
    if (function == 0x03 || function == 0x0C) {
        if (watch.keepScreen)
            watch.screen.assign(reinterpret_cast<const char*>(crt::VideoMemory()),
                                size_t(crt::ScreenRows()) * crt::Columns * 2);
        if (ScriptedFossil::keys.empty()) {
            if (++watch.emptyPolls > StallPolls) throw ProgramEnded{ChatStalled};
        } else {
            watch.emptyPolls = 0;
        }
    }
    if (function == 0x02 && ScriptedFossil::KeyDue() && watch.onCallerKey)
        watch.onCallerKey(watch.callerKeys++);
    ScriptedAnswer()(r);
}

// What a terminal shows of the bytes, without their colour sequences.
inline std::string Shown(const std::string& sent) {
    std::string text;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == 27 && i + 1 < sent.size() && sent[i + 1] == '[') {
            size_t end = sent.find_first_of("ABCDHJKfmsu", i + 2);
            if (end != std::string::npos && sent[end] == 'm') {
                i = end;
                continue;
            }
        }
        text += sent[i];
    }
    return text;
}

inline size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class ChatTest : public DisplayTest {
  protected:
    static constexpr uint8_t Esc = 27;

    void SetUp() override {
        DisplayTest::SetUp();
        Watch() = ChatLineWatch{};
        ScriptedAnswer() = bus::GetSoftInt(0x14);
        bus::SetSoftInt(0x14, ChatFossil);
        BbsConfig.SystemDir = fixture::BbsTree::SystemDirPath;
        BbsConfig.DataDir = fixture::BbsTree::DataDirPath;
        BbsConfig.LanguageTextDirs[0] = fixture::BbsTree::TextDir;
        BbsConfig.SysopName = "Sam Sysop";
        DoorInfo.UserName = "Carla Caller";
        DoorInfo.Language = 1;
        DoorState().CarrierWatch = 1;
        DoorState().PagingOn = 1;
        SetString(10, "@X0E sysop's colour");
        SetString(11, "@X0B caller's colour");
    }

    // A row (from 1) of the kept screen, trailing blanks removed.
    static std::string KeptRow(int row) {
        const std::string& s = Watch().screen;
        std::string text;
        for (int x = 0; x < crt::Columns; ++x) {
            size_t at = (size_t(row - 1) * crt::Columns + size_t(x)) * 2;
            text += at < s.size() ? s[at] : ' ';
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    static uint8_t KeptAttr(int x, int y) {
        return static_cast<uint8_t>(
            Watch().screen.at((size_t(y - 1) * crt::Columns + size_t(x - 1)) * 2 + 1));
    }

    static std::string Extended(uint8_t scanCode) {
        return std::string(1, '\0') + static_cast<char>(scanCode);
    }
    // Keys the chat takes and drops, one a turn: they hold the sysop's ESC back
    // until the caller's keys of as many turns are in.
    static std::string Pause(size_t turns) { return std::string(turns, '\x01'); }

    void WordWrap(const std::vector<std::string>& lines) {
        tree.WriteTextFile(std::string(fixture::BbsTree::SystemDirPath) + "\\WORDWRAP.CFG", lines);
    }

    // Runs the chat; the exit code when it ended the program (ChatStalled
    // when it waited for keys that were not there).
    template <typename F>
    std::optional<int> Chat(F&& chat) {
        std::optional<int> code = EndCode(chat);
        EXPECT_NE(code, std::optional<int>(ChatStalled)) << "the chat waited for keys never typed";
        return code;
    }

    std::string LogFile() {
        return tree.ReadFile(std::string(fixture::BbsTree::DataDirPath) + "\\LOG1.TXT");
    }
};
