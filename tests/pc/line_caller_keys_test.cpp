// The codecs that make today's clients look like a DOS caller's terminal:
// keys in (DEL, line ends, escape sequences), clear screen out. Tables of
// bytes in and bytes out.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "pc/host/line/caller_keys.h"
#include "pc/host/line/clear_home.h"
#include "pc/host/line/codecs.h"

namespace {

// Shared by the key table and the clear-screen table. The byte fields are std::string because some
// inputs hold a NUL: such an entry needs an explicit length, as in std::string("\0A", 2), or the
// literal would end at the NUL.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// Feeds one byte per call and gathers what the codec appends. The codec is taken by reference, so
// a second call goes on from the state the first one left; the tests below rely on that.
template <class Codec>
std::string FeedAll(Codec& codec, const std::string& in) {
    std::string out;
    // The cast matters for high bytes: where char is signed, 0xC3 would otherwise be a negative
    // number.
    for (char c : in)
        codec.Feed(static_cast<uint8_t>(c), out);
    return out;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "CR LF is one
// CR" becomes CR_LF_is_one_CR. Names within one table must still differ after this, since
// GoogleTest rejects duplicates.
std::string TestName(const char* name) {
    std::string n;
    for (const char* p = name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// A folded sequence leaves as ESC [ and one letter: ESC [ 3 ~ gives ESC [ Z, while ESC [ 1 ; 5 C
// drops its parameters and keeps the C. A sequence cut short is closed with Z before the byte that
// cut it is handled as usual, so a DEL there still becomes a backspace. In the overlong case 16 of
// the 20 digits are swallowed, then Z ends the sequence and the last 4 digits and the ~ pass as
// text.
const Case keyCases[] = {
    {"plain text and DOS keys pass", "README.TXT\b\r\x1b[A\x1b[D", "README.TXT\b\r\x1b[A\x1b[D"},
    {"DEL is backspace", "RULESX\x7f.TXT", "RULESX\b.TXT"},
    {"CR LF is one CR", "A\r\nB\r\n", "A\rB\r"},
    {"CR NUL is one CR", std::string("A\r\0B", 4), "A\rB"},
    {"lone LF is CR", "A\nB\n", "A\rB\r"},
    {"two CRs stay two", "\r\r", "\r\r"},
    {"CR LF LF is two", "\r\n\n", "\r\r"},
    {"every LF alone is an Enter", "\n\n\n", "\r\r\r"},
    {"a LF that became CR arms nothing", std::string("\n\n\0", 3), std::string("\r\r\0", 3)},
    {"NUL elsewhere stays", std::string("\0A", 2), std::string("\0A", 2)},
    {"Delete", "A\x1b[3~B", "A\x1b[ZB"},
    {"Insert, PgUp, PgDn", "\x1b[2~\x1b[5~\x1b[6~", "\x1b[Z\x1b[Z\x1b[Z"},
    {"F1 to F4 in SS3 form", "\x1bOP\x1bOQ\x1bOR\x1bOS", "\x1b[P\x1b[Q\x1b[R\x1b[S"},
    {"F5 and F12", "\x1b[15~\x1b[24~", "\x1b[Z\x1b[Z"},
    {"Linux console F1", "\x1b[[A", "\x1b[A"},
    {"cursor keys in SS3 form", "\x1bOA\x1bOD", "\x1b[A\x1b[D"},
    {"Ctrl-Right with modifiers", "\x1b[1;5C", "\x1b[C"},
    {"SS3 with a modifier", "\x1bO2P", "\x1b[P"},
    {"Home and End", "\x1b[H\x1b[F\x1b[1~\x1b[4~", "\x1b[H\x1b[F\x1b[Z\x1b[Z"},
    {"cursor report", "\x1b[24;80R", "\x1b[R"},
    {"keypad Enter", "\x1bOM", "\x1b[M"},
    {"ESC before a letter passes", "\x1bx", "\x1bx"},
    {"ESC alone passes", "\x1b", "\x1b"},
    {"two ESCs pass", "\x1b\x1b", "\x1b\x1b"},
    {"sequence cut by Enter", "\x1b[1\r", "\x1b[Z\r"},
    {"sequence cut by a new one", "\x1b[\x1b[A", "\x1b[Z\x1b[A"},
    {"sequence cut by DEL", "\x1b[\x7f", "\x1b[Z\b"},
    {"sequence cut by a high byte", "\x1b[\xC3", "\x1b[Z\xC3"},
    {"sequence cut by a line end", "\x1bO\r\n", "\x1b[Z\r"},
    {"overlong parameters end the sequence", "\x1b[" + std::string(20, '1') + "~",
     "\x1b[Z" + std::string(4, '1') + "~"},
    {"a whole typed line", "rules\x7f\x7f\x7f\x7f\x7fREADME\x1b[3~.TXT\x1bOP\r\n",
     "rules\b\b\b\b\bREADME\x1b[Z.TXT\x1b[P\r"},
};

class CallerKeysTable : public testing::TestWithParam<Case> {};

// Each input runs twice through one codec, so it must give the same output right after itself. An
// input that ends in CR and begins with LF would not fit this table: on the second pass that LF
// would count as the end of the CR LF pair and vanish.
TEST_P(CallerKeysTable, FoldsToDosKeys) {
    const Case& c = GetParam();
    host::CallerKeys codec;
    EXPECT_EQ(FeedAll(codec, c.in), c.out);
    // The state carries over from one piece of input to the next.
    EXPECT_EQ(FeedAll(codec, c.in), c.out) << "second time through the same codec";
}

INSTANTIATE_TEST_SUITE_P(Keys, CallerKeysTable, testing::ValuesIn(keyCases),
                         [](const auto& info) { return TestName(info.param.name); });

// Enter as the clients send it, each piece one read of the door: every
// Enter is one CR, with and without telnet on the line, whether the pieces
// come as sent, all in one read, or a byte a read.
struct ClientCase {
    const char* name;
    // Each element becomes one Decode call when the reads are fed as sent.
    std::vector<std::string> reads;
    std::string keys;
};

// Only a LF directly after a CR belongs to it. CR LF LF CR LF is therefore three Enters: the pair,
// the lone LF, the second pair. In CR x LF the x comes between, so the LF is an Enter of its own.
const ClientCase clientCases[] = {
    // socat with standard input in line mode, nc, plink -raw from a pipe.
    {"LF ended lines", {"rules.txt\n", "\n", "\n"}, "rules.txt\r\r\r"},
    {"LF ended lines in one read", {"rules.txt\n\n\n"}, "rules.txt\r\r\r"},
    // A terminal in raw mode (socat raw, plink on a terminal, minicom).
    {"CR alone", {"rules.txt\r", "\r", "\r"}, "rules.txt\r\r\r"},
    // Telnet clients: CR LF or CR NUL, sometimes split across reads.
    {"CR LF", {"rules.txt\r\n", "\r\n", "\r\n"}, "rules.txt\r\r\r"},
    {"CR NUL", {std::string("a\r\0", 3), std::string("\r\0", 2)}, "a\r\r"},
    {"CR and its LF in two reads", {"a\r", "\n", "\r", "\n"}, "a\r\r"},
    {"bare LF after CR LF", {"a\r\n", "\n"}, "a\r\r"},
    {"CR LF LF CR LF", {"\r\n\n\r\n"}, "\r\r\r"},
    {"LF CR LF", {"\n\r\n"}, "\r\r"},
    {"CR CR LF", {"\r\r\n"}, "\r\r"},
    {"LF after a key after CR", {"\rx\n"}, "\rx\r"},
    {"keypad Enter between", {"\r\x1bOM\n"}, "\r\x1b[M\r"},
};

class ClientLineEnds : public testing::TestWithParam<ClientCase> {};

TEST_P(ClientLineEnds, EveryEnterCountsOnce) {
    const ClientCase& c = GetParam();
    std::string whole;
    for (const std::string& read : c.reads)
        whole += read;
    for (bool telnet : {false, true}) {
        for (int split = 0; split < 3; ++split) {
            SCOPED_TRACE(testing::Message() << (telnet ? "telnet, " : "plain, ")
                                            << (split == 0   ? "reads as sent"
                                                : split == 1 ? "one read"
                                                             : "a byte a read"));
            // New codecs for every pass, so a CR that ends one pass cannot swallow a LF in the
            // next. UTF-8 is off and the folding of DOS keys is on.
            host::LineCodecs codecs(telnet, false, true);
            std::string data, reply;
            // One call stands for one read. Output gathers in data over all the calls, so only the
            // total is compared, not what each read gave.
            auto feed = [&](const std::string& bytes) {
                codecs.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data,
                              reply);
            };
            if (split == 0)
                for (const std::string& read : c.reads)
                    feed(read);
            else if (split == 1)
                feed(whole);
            else
                for (char b : whole)
                    feed(std::string(1, b));
            EXPECT_EQ(data, c.keys);
            // No input holds a telnet command, so there is nothing to answer even with telnet on.
            EXPECT_EQ(reply, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientLineEnds, testing::ValuesIn(clientCases),
                         [](const auto& info) { return TestName(info.param.name); });

// Every input also holds bytes that belong to the other codecs, to show that each leaves those
// alone: the DEL codec keeps CR LF, the line-end codec keeps DEL, and the sequence folder keeps
// both.
TEST(CallerKeys, EachCodecAlone) {
    host::DeleteAsBackspace del;
    EXPECT_EQ(FeedAll(del, "a\x7f\b\r\n"), "a\b\b\r\n");
    host::LineEndAsCr ends;
    EXPECT_EQ(FeedAll(ends, "a\r\nb\n\x7f"), "a\rb\r\x7f");
    EXPECT_EQ(FeedAll(ends, "\n\n"), "\r\r");
    host::KeySequenceFolder keys;
    EXPECT_EQ(FeedAll(keys, "\x1b[3~\r\n\x7f"), "\x1b[Z\r\n\x7f");
}

// A sequence whose bytes come in separate reads still folds: every byte is
// fed alone, and the ESC of a sequence has already gone out on its own.
TEST(CallerKeys, SequenceSplitAcrossReads) {
    host::CallerKeys codec;
    std::string out;
    codec.Feed(27, out);
    EXPECT_EQ(out, "\x1b");
    // The 3 adds nothing to the output: parameters are held back until the final byte decides the
    // letter.
    for (char c : std::string("[3"))
        codec.Feed(static_cast<uint8_t>(c), out);
    EXPECT_EQ(out, "\x1b[");
    codec.Feed('~', out);
    codec.Feed('\r', out);
    EXPECT_EQ(out, "\x1b[Z\r");
    // This LF completes the CR fed just before it, so the output must stay as it was.
    codec.Feed('\n', out);
    EXPECT_EQ(out, "\x1b[Z\r");
}

// Home follows only ESC [, a single parameter equal to 2, and J; 02 counts as 2, but 2;2 and ?2 do
// not match. No byte of the input is changed or dropped, so wherever in and out differ it is by an
// added ESC [ H.
const Case clearCases[] = {
    {"erase display is followed by home", "a\x1b[2Jb", "a\x1b[2J\x1b[Hb"},
    {"each one", "\x1b[2J\x1b[2J", "\x1b[2J\x1b[H\x1b[2J\x1b[H"},
    {"leading zero", "\x1b[02J", "\x1b[02J\x1b[H"},
    {"after an ESC that started nothing", "\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
    {"colours and text pass", "\x1b[1;33;44mHello\x1b[0m\r\n", "\x1b[1;33;44mHello\x1b[0m\r\n"},
    {"other erases are not homed", "\x1b[J\x1b[0J\x1b[1J\x1b[3J", "\x1b[J\x1b[0J\x1b[1J\x1b[3J"},
    {"erase line is not", "\x1b[2K", "\x1b[2K"},
    {"two parameters are not", "\x1b[2;2J", "\x1b[2;2J"},
    {"a private one is not", "\x1b[?2J", "\x1b[?2J"},
    {"without ESC it is text", "[2J", "[2J"},
    {"high bytes pass", "\xC4\xCD\x1b[2J\xFE", "\xC4\xCD\x1b[2J\x1b[H\xFE"},
};

// EndsClear only reports that a byte completed a clear; adding Home is left to its caller. It has
// to see every byte, text included, because it follows the sequence from one call to the next.
std::string Homed(host::ClearHomeCodec& codec, const std::string& in) {
    std::string out;
    for (char c : in) {
        // The byte goes out before the check, so that Home lands after the J and not inside the
        // sequence.
        out += c;
        if (codec.EndsClear(static_cast<uint8_t>(c))) out += host::ClearHomeCodec::Home;
    }
    return out;
}

// A fixture apart from CallerKeysTable although both take a Case: a table runs against every test
// of the fixture it is bound to, so sharing one would put the key cases through the clear-screen
// test.
class ClearHomeTable : public testing::TestWithParam<Case> {};

TEST_P(ClearHomeTable, HomesAfterClear) {
    const Case& c = GetParam();
    host::ClearHomeCodec codec;
    EXPECT_EQ(Homed(codec, c.in), c.out);
    // A match left standing after the first pass would show here as a Home too many or one
    // missing.
    EXPECT_EQ(Homed(codec, c.in), c.out) << "second time through the same codec";
}

INSTANTIATE_TEST_SUITE_P(Clear, ClearHomeTable, testing::ValuesIn(clearCases),
                         [](const auto& info) { return TestName(info.param.name); });

}  // namespace
