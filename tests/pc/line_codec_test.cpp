// The telnet and UTF-8 codecs of host lines, as tables: bytes in, bytes out,
// fed whole and again one byte at a time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc/host/line/codecs.h"
#include "pc/host/line/telnet.h"
#include "pc/host/line/terminal_probe.h"
#include "pc/host/line/utf8.h"

namespace {

// Checks what a host line does to bytes in both directions: telnet commands and their answers,
// UTF-8 to and from CP437, and the LineCodecs encoder that combines the output side. Telnet rows
// run whole and then byte by byte, each time with a new codec, so the parser's state has to
// survive any split. The encoder's run form has no table of expected bytes; it is held to what its
// single-byte form gives for the same text.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

constexpr int Iac = 255, Will = 251, Wont = 252, Do = 253, Dont = 254, Sb = 250, Se = 240;
// The first four are option numbers, which follow Will, Wont, Do, Dont or Sb. Nop, Ayt and Ga are
// commands and stand alone after Iac.
constexpr int Echo = 1, Sga = 3, Naws = 31, Ttype = 24, Nop = 241, Ayt = 246, Ga = 249;

// data is what is left for the door, and reply is what goes back to the caller, without the
// opening offer.
struct TelnetCase {
    const char* name;
    std::string in;
    std::string data;
    std::string reply;
};

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

// The rows assume that Echo and Sga have been offered, so a Do for either is an acknowledgement.
// In the row that breaks off a subnegotiation, Will Echo ends it and is answered with Dont Echo,
// Nop is dropped, y passes, the Iac Se that is now stray is dropped, and c passes: "yc".
const TelnetCase telnetCases[] = {
    {"plain text passes", "hello\x1b[0m", "hello\x1b[0m", ""},
    {"doubled IAC is one 255", Bytes({'a', Iac, Iac, 'b'}), Bytes({'a', 255, 'b'}), ""},
    {"acknowledged offers need no answer", Bytes({Iac, Do, Echo, Iac, Do, Sga, 'x'}), "x", ""},
    {"unknown request refused", Bytes({Iac, Do, Naws}), "", Bytes({Iac, Wont, Naws})},
    {"caller's unknown option refused", Bytes({Iac, Will, Ttype}), "", Bytes({Iac, Dont, Ttype})},
    {"caller's suppress-go-ahead accepted once", Bytes({Iac, Will, Sga, Iac, Will, Sga}), "",
     Bytes({Iac, Do, Sga})},
    {"refused offer, then asked for", Bytes({Iac, Dont, Echo, Iac, Do, Echo}), "",
     Bytes({Iac, Will, Echo})},
    {"commands without option dropped", Bytes({'a', Iac, Nop, Iac, Ayt, Iac, Ga, 'b'}), "ab", ""},
    {"subnegotiation removed", Bytes({'a', Iac, Sb, Naws, 0, 80, 0, 24, Iac, Se, 'b'}), "ab", ""},
    {"escaped IAC inside subnegotiation", Bytes({Iac, Sb, Ttype, Iac, Iac, 'x', Iac, Se, 'c'}), "c",
     ""},
    // However long, none of it reaches the door: nothing is kept meanwhile.
    {"long subnegotiation removed",
     Bytes({Iac, Sb, Ttype}) + Repeat('x', 5000) + Bytes({Iac, Se}) + "tail", "tail", ""},
    {"unended subnegotiation holds what follows without a command",
     Bytes({Iac, Sb, Ttype}) + Repeat('x', 600) + "tail", "", ""},
    // A command inside it is a protocol error: the subnegotiation is dropped
    // and the command taken, so the caller's later keys arrive.
    {"command breaks off a subnegotiation",
     Bytes({Iac, Sb, Ttype, Iac, Will, Echo, Iac, Nop, 'y', Iac, Se, 'c'}), "yc",
     Bytes({Iac, Dont, Echo})},
    {"request inside an unended subnegotiation answered",
     Bytes({Iac, Sb, Naws, 0, 80, Iac, Do, Naws, 'k'}), "k", Bytes({Iac, Wont, Naws})},
    {"new subnegotiation inside one", Bytes({Iac, Sb, Ttype, 'x', Iac, Sb, Naws, 1, Iac, Se, 'z'}),
     "z", ""},
    {"plain command ends it", Bytes({Iac, Sb, Ttype}) + Repeat('x', 100) + Bytes({Iac, Nop}) + "ok",
     "ok", ""},
    {"CR NUL arrives as CR", Bytes({'a', 13, 0, 'b'}), "a\rb", ""},
    {"CR LF arrives as CR", "a\r\nb", "a\rb", ""},
    {"CR before other bytes stays", "a\rb\r\r\n", "a\rb\r\r", ""},
    {"lone LF stays", "a\nb", "a\nb", ""},
};

class TelnetTable : public testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetTable, WholeAndByteByByte) {
    const TelnetCase& c = GetParam();
    for (bool split : {false, true}) {
        // A new codec for each pass, because option state lasts: the row that accepts
        // suppress-go-ahead once would get no reply at all the second time.
        host::TelnetCodec codec;
        // The offer has to come before any input, and its bytes are dropped here so that reply
        // holds answers only.
        codec.Offer();
        std::string data, reply;
        const auto* p = reinterpret_cast<const uint8_t*>(c.in.data());
        if (split) {
            for (size_t i = 0; i < c.in.size(); ++i)
                codec.Receive(p + i, 1, data, reply);
        } else {
            codec.Receive(p, c.in.size(), data, reply);
        }
        EXPECT_EQ(data, c.data) << (split ? "byte by byte" : "whole");
        EXPECT_EQ(reply, c.reply) << (split ? "byte by byte" : "whole");
    }
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetTable, testing::ValuesIn(telnetCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// A line whose key codecs fold line ends gets them from telnet as they came.
TEST(Telnet, LineEndsUnfoldedWhenAsked) {
    host::TelnetCodec codec(false);
    std::string in = Bytes({'a', 13, 10, 10, 13, 0, Iac, Nop, 13}), data, reply;
    codec.Receive(reinterpret_cast<const uint8_t*>(in.data()), in.size(), data, reply);
    EXPECT_EQ(data, Bytes({'a', 13, 10, 10, 13, 0, 13}));
    EXPECT_EQ(reply, "");
}

TEST(Telnet, OfferIsEchoAndSuppressGoAheadOnce) {
    host::TelnetCodec codec;
    EXPECT_EQ(codec.Offer(), Bytes({Iac, Will, Echo, Iac, Will, Sga}));
    EXPECT_EQ(codec.Offer(), "");
}

// A single 255 would be read as the start of a command by the other end. Nothing else changes: the
// 13 gets no NUL behind it, and 254 is harmless without an Iac in front.
TEST(Telnet, OutputDoublesIacOnly) {
    std::string wire;
    for (int b : {0x41, 255, 0, 13, 254})
        host::TelnetCodec::Send(static_cast<uint8_t>(b), wire);
    EXPECT_EQ(wire, Bytes({'A', 255, 255, 0, 13, 254}));
}

// A codec that asks for the terminal: its type and window are kept, the
// type asked for once the client agrees; nothing of it reaches the door.
struct AskCase {
    const char* name;
    std::string in;
    std::string reply;
    std::string type;
    int columns, rows;
    bool awaitingType;
};

const std::string sendType = Bytes({Iac, Sb, Ttype, 1, Iac, Se});

const AskCase askCases[] = {
    {"type asked for once the client agrees", Bytes({Iac, Will, Ttype}), sendType, "", 0, 0, true},
    {"type kept",
     Bytes({Iac, Will, Ttype, Iac, Sb, Ttype, 0}) + "XTERM-256COLOR" + Bytes({Iac, Se}), sendType,
     "XTERM-256COLOR", 0, 0, false},
    {"first type only",
     Bytes({Iac, Will, Ttype, Iac, Sb, Ttype, 0, 'a', Iac, Se, Iac, Sb, Ttype, 0, 'b', Iac, Se}),
     sendType, "a", 0, 0, false},
    {"type without the client's agreement not taken", Bytes({Iac, Sb, Ttype, 0, 'v', 't', Iac, Se}),
     "", "", 0, 0, false},
    {"only printable ASCII of the type, cut to its length",
     Bytes({Iac, Will, Ttype, Iac, Sb, Ttype, 0, 'a', 27, '[', '2', 'J', ' ', 0xC4, 'b'}) +
         Repeat('c', 60) + Bytes({Iac, Se}),
     sendType, "a[2Jb" + Repeat('c', 35), 0, 0, false},
    {"refused type awaited no more", Bytes({Iac, Will, Ttype, Iac, Wont, Ttype}),
     sendType + Bytes({Iac, Dont, Ttype}), "", 0, 0, false},
    {"window size", Bytes({Iac, Will, Naws, Iac, Sb, Naws, 0, 80, 0, 24, Iac, Se, 'k'}), "", "", 80,
     24, false},
    {"window size with doubled IAC and a resize",
     Bytes({Iac, Sb, Naws, 0, Iac, Iac, 0, 50, Iac, Se, Iac, Sb, Naws, 1, 4, 0, 60, Iac, Se}), "",
     "", 260, 60, false},
    {"short window size not taken", Bytes({Iac, Sb, Naws, 0, 80, 0, Iac, Se}), "", "", 0, 0, false},
};

class AskTable : public testing::TestWithParam<AskCase> {};

TEST_P(AskTable, WholeAndByteByByte) {
    const AskCase& c = GetParam();
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "byte by byte" : "whole");
        host::TelnetCodec codec(true, true);
        EXPECT_EQ(codec.Offer(),
                  Bytes({Iac, Will, Echo, Iac, Will, Sga, Iac, Do, Ttype, Iac, Do, Naws}));
        std::string data, reply;
        const auto* p = reinterpret_cast<const uint8_t*>(c.in.data());
        if (split) {
            for (size_t i = 0; i < c.in.size(); ++i)
                codec.Receive(p + i, 1, data, reply);
        } else {
            codec.Receive(p, c.in.size(), data, reply);
        }
        EXPECT_EQ(data, c.in.back() == 'k' ? "k" : "");
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(codec.Terminal().type, c.type);
        EXPECT_EQ(codec.Terminal().columns, c.columns);
        EXPECT_EQ(codec.Terminal().rows, c.rows);
        EXPECT_EQ(codec.AwaitingType(), c.awaitingType);
    }
}

INSTANTIATE_TEST_SUITE_P(TelnetAsks, AskTable, testing::ValuesIn(askCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// The cursor probe's answer taken out of the caller's bytes, whole or split;
// everything else goes on in its order.
TEST(TerminalProbe, TakesTheFirstAnswerAndPassesTheRest) {
    struct Case {
        std::string in, out;
        int column;
    };
    const Case cases[] = {
        {"\x1b[5;2R", "", 2},
        {"\x1b[5;3R", "", 3},
        {"ab\x1b[12;2Rcd", "abcd", 2},
        {"\x1b[A\x1b[1;3R", "\x1b[A", 3},        // a cursor key before it
        {"\x1b\x1b[1;2R", "\x1b", 2},            // a lone ESC before it
        {"\x1b[1;2R\x1b[1;3R", "\x1b[1;3R", 2},  // a second one is the caller's
        {"\x1b[12345;2R", "\x1b[12345;2R", 0},   // too long for a row
        {"\x1b[;2R", "\x1b[;2R", 0},
        {"\x1b[1;0R", "\x1b[1;0R", 0},
        {"\x1b[1;2", "", 0},  // held: the rest may come in the next read
        {"\x1b[2J", "\x1b[2J", 0},
    };
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.in << (split ? " byte by byte" : " whole"));
            host::TerminalProbe probe;
            std::string out;
            for (char b : c.in)
                probe.Feed(static_cast<uint8_t>(b), out);
            EXPECT_EQ(out, c.out);
            EXPECT_EQ(probe.Column(), c.column);
            EXPECT_EQ(probe.Answered(), c.column > 0);
            EXPECT_EQ(probe.Utf8(), c.column == 2);
        }
    }
    // At the end of a read, what is held goes on.
    host::TerminalProbe probe;
    std::string out;
    for (char b : std::string("k\x1b[4"))
        probe.Feed(static_cast<uint8_t>(b), out);
    probe.EndOfRead(out);
    EXPECT_EQ(out, "k\x1b[4");
}

// An `,auto` line's codecs: the opening asks, the caller's keys wait until
// the decision and then take the encoding found, as the door's output does.
TEST(LineCodecs, AutoDecidesTheEncodingFromTheProbe) {
    struct Case {
        bool telnet;
        std::string answer;
        bool utf8;
    };
    const Case cases[] = {
        {false, "\x1b[3;2R", true},
        {false, "\x1b[3;3R", false},
        {false, "", false},
        {true, "\x1b[9;2R", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.telnet << " " << c.answer);
        host::LineCodecs codecs(c.telnet, false, true, true);
        std::string opening = codecs.Opening();
        const std::string question = host::TerminalProbe::Question;
        ASSERT_GE(opening.size(), question.size());
        EXPECT_EQ(opening.substr(opening.size() - question.size()), question);
        EXPECT_EQ(opening.size() > question.size(), c.telnet);
        EXPECT_TRUE(codecs.Detecting());
        std::string typed = "k\xC3\xA9" + c.answer + "\x7f";
        std::string data, reply;
        codecs.Decode(reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), data, reply);
        EXPECT_EQ(data, "");
        EXPECT_EQ(codecs.Settled(), !c.answer.empty());
        std::string wire;
        codecs.Decide(data, wire);
        EXPECT_FALSE(codecs.Detecting());
        EXPECT_EQ(wire, host::TerminalProbe::Blank);
        EXPECT_EQ(data, c.utf8 ? "k\x82\b" : "k\xC3\xA9\b");
        host::OutBuffer out;
        uint8_t rule = 0xC4;
        codecs.Encode(&rule, 1, out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Size()),
                  c.utf8 ? "\xE2\x94\x80" : "\xC4");
        host::CallerTerminal caller = codecs.Caller();
        EXPECT_TRUE(caller.found);
        EXPECT_EQ(caller.utf8, c.utf8);
        EXPECT_EQ(caller.answered, !c.answer.empty());
    }
    // Before its call began (the opening) a line has found nothing.
    host::LineCodecs waiting(false, false, true, true);
    EXPECT_FALSE(waiting.Detecting());
    EXPECT_FALSE(waiting.Caller().found);
    // A line that does not look finds nothing, and sends no probe.
    host::LineCodecs plain(false, true, true);
    EXPECT_EQ(plain.Opening(), "");
    EXPECT_FALSE(plain.Caller().found);
}

TEST(LineCodecs, CallerDescribedForTheSysop) {
    host::CallerTerminal c;
    EXPECT_EQ(host::DescribeCaller(c), "");
    c.found = true;
    EXPECT_EQ(host::DescribeCaller(c), "CP437 (no answer to the probe)");
    c.answered = c.utf8 = true;
    c.type = "xterm";
    c.columns = 132;
    c.rows = 43;
    EXPECT_EQ(host::DescribeCaller(c), "UTF-8, xterm, 132x43");
}

struct Utf8Case {
    std::string in;
    std::string out;
};

// Bad input gives a question mark, and the byte that cut a character short is still decoded
// itself: C3 C3 A9 gives one mark and then 82. The row with E2 94 and A is written as two literals
// because A is a hex digit and would join the escape before it. No row ends inside a character, as
// nothing flushes the decoder.
const Utf8Case decodeCases[] = {
    {"plain\x1b[1;31m\r\n", "plain\x1b[1;31m\r\n"},
    {"\xE2\x94\x80", "\xC4"},     // box rule
    {"caf\xC3\xA9", "caf\x82"},   // e acute
    {"\xC2\xA0", "\xFF"},         // no-break space
    {"\xCE\xB2", "\xE1"},         // beta for the sharp s
    {"\xE2\x82\xAC", "?"},        // euro: not in CP437
    {"\xF0\x9F\x98\x80!", "?!"},  // emoji
    {"\xC0\xAF", "??"},           // overlong start bytes
    {"\xE0\x80\xAF", "?"},        // overlong three-byte form
    {"\xED\xA0\x80", "?"},        // surrogate
    {"\xE2\x94"
     "A",
     "?A"},                     // cut short by ASCII
    {"\x80x", "?x"},            // lone continuation
    {"\xC3\xC3\xA9", "?\x82"},  // cut short by a new start
};

TEST(Utf8, DecodesWholeAndByteByByte) {
    for (const Utf8Case& c : decodeCases) {
        host::Utf8Decoder whole;
        std::string out;
        for (char b : c.in)
            whole.Feed(static_cast<uint8_t>(b), out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Utf8, EncodesGlyphsAndPassesTheRest) {
    std::string out;
    for (int b : {0x41, 0x1B, 0x07, 0x7F, 0xC4, 0x80, 0xFF, 0xFE, 0x10, 0x0D})
        host::EncodeCp437AsUtf8(static_cast<uint8_t>(b), out);
    EXPECT_EQ(out, "A\x1b\x07\xE2\x8C\x82\xE2\x94\x80\xC3\x87\xC2\xA0\xE2\x96\xA0\xE2\x96\xBA\x0d");
}

// The whole table: the controls that a terminal acts on pass as they are,
// every other byte leaves as its CP437 glyph (the arrows that screens draw
// with among them), and each glyph comes back as its byte, but those of the
// controls and DEL, which come back as '?'.
TEST(Utf8, WholeTableOutAndBack) {
    struct Row {
        int byte;
        const char* wire;  // null: the byte itself
    };
    const Row rows[] = {
        {0x00, nullptr},  {0x01, "\u263A"}, {0x06, "\u2660"}, {0x07, nullptr},  {0x08, nullptr},
        {0x09, nullptr},  {0x0A, nullptr},  {0x0B, nullptr},  {0x0C, nullptr},  {0x0D, nullptr},
        {0x0E, "\u266B"}, {0x0F, "\u263C"}, {0x10, "\u25BA"}, {0x11, "\u25C4"}, {0x13, "\u203C"},
        {0x18, "\u2191"}, {0x1A, "\u2192"}, {0x1B, nullptr},  {0x1C, "\u221F"}, {0x1E, "\u25B2"},
        {0x1F, "\u25BC"}, {0x20, " "},      {0x7E, "~"},      {0x7F, "\u2302"}, {0xB3, "\u2502"},
        {0xC4, "\u2500"}, {0xDB, "\u2588"}, {0xFF, "\u00A0"},
    };
    for (const Row& r : rows) {
        std::string out;
        host::EncodeCp437AsUtf8(static_cast<uint8_t>(r.byte), out);
        EXPECT_EQ(out, r.wire ? std::string(r.wire) : std::string(1, static_cast<char>(r.byte)))
            << r.byte;
    }
    int kept = 0;
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        std::string wire, back;
        host::EncodeCp437AsUtf8(byte, wire);
        host::Utf8Decoder d;
        for (char c : wire)
            d.Feed(static_cast<uint8_t>(c), back);
        if (host::KeptAsControl(byte)) {
            ++kept;
            EXPECT_EQ(wire, std::string(1, static_cast<char>(b))) << b;
        } else {
            EXPECT_EQ(host::DrawnAsUtf8(byte), b < 0x20 || b >= 0x7F) << b;
            EXPECT_EQ(wire.size() > 1, host::DrawnAsUtf8(byte)) << b;
        }
        bool control = b < 0x20 || b == 0x7F;
        EXPECT_EQ(back, control && !host::KeptAsControl(byte) ? "?" : std::string(1, char(b))) << b;
    }
    EXPECT_EQ(kept, 9);
}

TEST(LineCodecs, EveryByteLeavesAsTheUtf8Codec) {
    for (bool telnet : {false, true}) {
        for (int b = 0; b < 0x100; ++b) {
            host::LineCodecs codecs(telnet, true, true);
            host::OutBuffer out;
            uint8_t byte = static_cast<uint8_t>(b);
            codecs.Encode(&byte, 1, out);
            std::string want;
            host::EncodeCp437AsUtf8(byte, want);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Size()), want)
                << b;
        }
    }
}

// The door's output in runs: whatever the pieces and however little room
// the buffer has, the wire gets what the codecs give a byte at a time.
TEST(LineCodecs, OutputInRunsIsOutputByteByByte) {
    std::string plain(100, 'x');
    std::vector<std::string> texts = {
        "",
        plain,
        "ab\x1b[2Jcd" + plain + "\x1b[2J",
        "1234567\x1b[2J\x1b[1;1H\x1b[12J\x1b[?2J\x1b[02Jz",
        "\x1b\x1b[2J\x1b[\x1b[2J" + plain + "\x1b",
        "\xFF\xFFtext\xC4\xB3" + plain + "\x80\xFF\x1b[2J\xDB",
        "abcdefg\xFFhijklmno\x1bpqrstuvw\xC4xyz0123456789",
        "\x1b[1;33;44mA\x1b[0m\x1b[00000002J\x1b[000000002J\x1b[2;J\x1b[J\x1b[2\x1b[2J",
        "\x1b[2\xFF\x1b[\xC4\x1b[2J\x1b[3\x1b\x1b[=2J\x1b[2 J\x1b[123456789J\x1b[2",
        [] {
            std::string clears;
            for (int i = 0; i < 40; ++i)
                clears += i % 3 ? "\x1b[2J" : "\x1b[0;37;40mab\x1b[2J";
            return clears;
        }(),
    };
    // And texts made of the bytes that matter to some codec, at random.
    std::mt19937 random(7);
    const char alphabet[] = "\x1b[2J0;9?m \xFF\xC4";
    for (int t = 0; t < 40; ++t) {
        std::string text;
        for (int k = 0; k < 60; ++k)
            text += alphabet[random() % (sizeof alphabet - 1)];
        texts.push_back(text);
    }
    // The control codes among them: some stay controls, some are glyphs.
    const char controls[] = "\x1b[2Jab\r\n\x10\x11\x1e\x1f\x7f\x07\x08\t\x0e\xC4";
    for (int t = 0; t < 20; ++t) {
        std::string text;
        for (int k = 0; k < 60; ++k)
            text += controls[random() % (sizeof controls - 1)];
        texts.push_back(text);
    }
    for (int options = 0; options < 8; ++options) {
        bool telnet = options & 1, utf8 = options & 2, dos = options & 4;
        for (const std::string& text : texts) {
            SCOPED_TRACE(testing::Message() << "options " << options << " text " << text);
            auto data = reinterpret_cast<const uint8_t*>(text.data());
            host::LineCodecs single(telnet, utf8, dos);
            host::OutBuffer one;
            for (uint8_t b : text)
                single.Encode(b, one);
            std::string want(reinterpret_cast<const char*>(one.Data()), one.Size());
            for (size_t piece : {1, 3, 7, 8, 9, 64, 1000}) {
                for (size_t room : {16, 1024}) {
                    host::LineCodecs runs(telnet, utf8, dos);
                    host::OutBuffer out(room);
                    std::string got;
                    for (size_t at = 0; at < text.size();) {
                        size_t n = std::min(piece, text.size() - at);
                        size_t took = runs.Encode(data + at, n, out);
                        EXPECT_TRUE(took > 0 || out.Full());
                        ASSERT_LE(out.Size(), room + host::OutBuffer::MaxPerByte);
                        at += took;
                        got.append(reinterpret_cast<const char*>(out.Data()), out.Size());
                        out.Consume(out.Size());
                    }
                    EXPECT_EQ(got, want) << "pieces of " << piece << ", room " << room;
                }
            }
        }
    }
}

}  // namespace
