#include <cstring>
#include <vector>

#include "tests/pc/dos_test.h"

namespace {

using DosFileTest = DosTest;

constexpr uint32_t Rec = 151;

// Record i is filled with the byte 'a' + i.
std::string Records(int count, size_t tail = 0) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(Rec, char('a' + i));
    bytes.append(tail, 'z');
    return bytes;
}

TEST_F(DosFileTest, ReadRecordsHandsOutWholeRecordsInBlocks) {
    Put("LOG.DAT", Records(5));
    dos::File f;
    ASSERT_EQ(dos::OpenRecord(f, "C:\\log.dat", Rec), 0);
    std::vector<char> buf(3 * Rec);
    size_t got = 99;
    ASSERT_EQ(dos::ReadRecords(f, buf.data(), 3, got), 0);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[2 * Rec + Rec - 1], 'c');
    ASSERT_EQ(dos::ReadRecords(f, buf.data(), 3, got), 0);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(buf[Rec], 'e');
    EXPECT_EQ(dos::ReadRecords(f, buf.data(), 3, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(dos::ReadRecord(f, buf.data()), dos::ErrShortRead);
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(dos::Close(f), dos::ErrFileNotOpen);
}

TEST_F(DosFileTest, PartialLastRecordIsShortReadAfterTheWholeOnes) {
    Put("LOG.DAT", Records(2, 50));
    dos::File f;
    ASSERT_EQ(dos::OpenRecord(f, "C:\\LOG.DAT", Rec), 0);
    std::vector<char> buf(10 * Rec);
    size_t got = 0;
    ASSERT_EQ(dos::ReadRecords(f, buf.data(), 10, got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(dos::ReadRecords(f, buf.data(), 10, got), dos::ErrShortRead);
    EXPECT_EQ(got, 0u);
    dos::Close(f);

    Put("SHORT.DAT", std::string(Rec - 1, 'x'));
    ASSERT_EQ(dos::OpenRecord(f, "C:\\SHORT.DAT", Rec), 0);
    EXPECT_EQ(dos::ReadRecord(f, buf.data()), dos::ErrShortRead);
    dos::Close(f);
}

TEST_F(DosFileTest, CreateWriteAndReadBack) {
    dos::File f;
    ASSERT_EQ(dos::CreateRecord(f, "C:\\NODE.7", 4), 0);
    EXPECT_EQ(dos::WriteRecord(f, "abcd"), 0);
    EXPECT_EQ(dos::WriteRecord(f, "efgh"), 0);
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(Slurp("NODE.7"), "abcdefgh");
    ASSERT_EQ(dos::CreateRecord(f, "C:\\node.7", 4), 0);  // the existing file, emptied
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(Slurp("NODE.7"), "");
}

TEST_F(DosFileTest, WriteFailureIsWriteFault) {
    dos::File f;
    ASSERT_EQ(dos::OpenRecord(f, "/dev/full", 4), 0);
    EXPECT_EQ(dos::WriteRecord(f, "abcd"), dos::ErrWriteFault);
    dos::Close(f);
    dos::TextFile t;
    ASSERT_EQ(dos::CreateText(t, "/dev/full"), 0);
    EXPECT_EQ(dos::WriteLine(t, "lost"), 0);  // still buffered
    EXPECT_EQ(dos::FlushText(t), dos::ErrWriteFault);
    EXPECT_EQ(dos::CloseText(t), dos::ErrWriteFault);
}

TEST_F(DosFileTest, OpenModeIsKeptForLaterOpens) {
    Put("CONFIG.1", "x");
    dos::File f;
    EXPECT_EQ(dos::FileMode(), 2);
    ASSERT_EQ(dos::OpenRecord(f, "C:\\CONFIG.1", 1), 0);
    EXPECT_EQ(f.openMode, 2);
    dos::Close(f);
    dos::SetFileMode(66);
    ASSERT_EQ(dos::OpenRecord(f, "C:\\CONFIG.1", 1), 0);
    EXPECT_EQ(f.openMode, 66);
    EXPECT_EQ(dos::WriteRecord(f, "y"), 0);  // still read/write
    dos::Close(f);
    dos::Reset();
    EXPECT_EQ(dos::FileMode(), 2);
}

std::vector<std::string> ReadAllLines(dos::TextFile& t) {
    std::vector<std::string> lines;
    std::string line;
    while (!dos::TextEof(t)) {
        EXPECT_EQ(dos::ReadLine(t, line), 0);
        lines.push_back(line);
    }
    return lines;
}

TEST_F(DosFileTest, TextLinesEndAtCrLfOrCrLfAndCtrlZEndsTheFile) {
    std::string longLine(16383, 'x');  // its CR LF straddles the read-ahead block
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB\nC", {"A", "B", "C"}},
        {"A\n\r\nB\r\r", {"A", "", "B", ""}},
        {"A\r\nB\x1A"
         "C\r\n",
         {"A", "B"}},
        {"\x1A"
         "A\r\n",
         {}},
        {"", {}},
        {longLine + "\r\ny", {longLine, "y"}},
    };
    for (const auto& [bytes, lines] : cases) {
        Put("T.TXT", bytes);
        dos::TextFile t;
        ASSERT_EQ(dos::OpenText(t, "C:\\T.TXT"), 0);
        EXPECT_EQ(ReadAllLines(t), lines) << testing::PrintToString(bytes);
        std::string line = "?";
        EXPECT_EQ(dos::ReadLine(t, line), 0);  // past the end: empty, no error
        EXPECT_EQ(line, "");
        EXPECT_EQ(dos::CloseText(t), 0);
    }
}

TEST_F(DosFileTest, ReadCharGivesStoredBytesAndCtrlZAtTheEnd) {
    Put("T.TXT",
        "A\r\nB\x1A"
        "C");
    dos::TextFile t;
    ASSERT_EQ(dos::OpenText(t, "C:\\T.TXT"), 0);
    std::string seen;
    char c = 0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dos::ReadChar(t, c), 0);
        seen += c;
    }
    EXPECT_EQ(seen, "A\r\nB\x1A\x1A");
    EXPECT_TRUE(dos::TextEof(t));
    dos::CloseText(t);
}

TEST_F(DosFileTest, TextOutputIsBufferedWithCrLfLineEnds) {
    dos::TextFile t;
    ASSERT_EQ(dos::CreateText(t, "C:\\LOG7.TXT"), 0);
    EXPECT_EQ(dos::WriteText(t, "ab"), 0);
    EXPECT_EQ(dos::WriteLine(t, "c"), 0);
    EXPECT_EQ(Slurp("LOG7.TXT"), "");
    EXPECT_EQ(dos::FlushText(t), 0);
    EXPECT_EQ(Slurp("LOG7.TXT"), "abc\r\n");
    EXPECT_EQ(dos::WriteLine(t, ""), 0);
    char c;
    EXPECT_EQ(dos::ReadChar(t, c), dos::ErrNotOpenForInput);
    EXPECT_EQ(dos::CloseText(t), 0);
    EXPECT_EQ(Slurp("LOG7.TXT"), "abc\r\n\r\n");
}

TEST_F(DosFileTest, AppendWritesOverTheEndMark) {
    Put("VELCAP.1", "old\r\n\x1A");
    dos::TextFile t;
    ASSERT_EQ(dos::AppendText(t, "C:\\VELCAP.1"), 0);
    EXPECT_EQ(dos::WriteLine(t, "new"), 0);
    EXPECT_EQ(dos::CloseText(t), 0);
    EXPECT_EQ(Slurp("VELCAP.1"), "old\r\nnew\r\n");
    dos::TextFile in;
    ASSERT_EQ(dos::OpenText(in, "C:\\VELCAP.1"), 0);
    EXPECT_EQ(dos::WriteText(in, "x"), dos::ErrNotOpenForOutput);
    dos::CloseText(in);
}

}  // namespace
