// Generates the demo BBS tree that `./dev demo` runs the door on: a local
// node 1 of a small board with a caller on line, a string table, a colour
// file and transfer logs of a few hundred transfers; with --nodes K also the
// remote nodes 2 to K, each with a caller on its line COM1 through FOSSIL at
// 38400 bit/s, so that DOS_COM1=tcp:HOST:PORT makes such a node wait for a
// telnet caller. The records come from
// the fixture builder, at the offsets the tests use; the logs come from a
// fixed seed, so every run gives the same board (only the caller's logon time
// is today's).
//
//   demo_tree OUTDIR [--nodes K]   writes OUTDIR/VELDAN/... (OUTDIR is drive C:)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/records/helpers.h"
#include "tools/fixture/fixture.h"

namespace fs = std::filesystem;

namespace {

using fixture::Record;
namespace config = fixture::config;
namespace door = fixture::door;

constexpr int RemoteRate = 38400;
constexpr int MostNodes = 225;

// A remote node's callers, by node from 2.
const char* RemoteCallers[][2] = {
    {"Nadia Oakes", "Copper Hill"},    {"Ivo Jessop", "Greywater"},
    {"Petra Lindqvist", "Saltmarsh"},  {"Oskar Garrow", "North Fenwick"},
    {"Fenna Marlow", "Old Mill Lane"}, {"Stig Hartigan", "Lowmoor"},
    {"Tamsin Crane", "Pinecrest"},     {"Bram Northcote", "Upper Ashby, Eastshore"},
};

// The node's configuration (CONFIG.1).
Record BoardConfig() {
    // The paths set below are DOS paths under C:\VELDAN, while main writes the same folders under
    // OUTDIR/VELDAN. SYSTEM, NODE1, CONF, DATA and TEXT must keep the same names in both places,
    // or the configuration points at folders that main does not fill.
    Record r(config::Size);
    r.SetText(config::BoardName, config::BoardNameCap, "Lantern Point BBS");
    r.SetText(config::SysopName, config::SysopNameCap, "Ada Whitlock");
    r.SetText(config::BoardLocation, config::BoardLocationCap, "Harrow Bay, Eastshore");
    r.SetText(config::SystemDir, config::SystemDirCap, "C:\\VELDAN\\SYSTEM");
    r.SetText(config::NodeFileDir, config::NodeFileDirCap, "C:\\VELDAN\\NODE1");
    r.SetText(config::ConfInfoDir, config::ConfInfoDirCap, "C:\\VELDAN\\CONF");
    r.SetText(config::DataDir, config::DataDirCap, "C:\\VELDAN\\DATA");
    r.SetByte(config::UartIrq, 0);    // standard port table
    r.SetByte(config::ComDriver, 1);  // FOSSIL, though a local node opens no line
    r.SetByte(config::ComPort, 1);
    r.SetLe32(config::ComSpeed, 0);  // a local node
    r.SetByte(config::Parity, 'N');
    r.SetByte(config::DataBits, 8);
    r.SetByte(config::StopBits, 1);
    r.SetText(config::HangupText, config::HangupTextCap,
              "Thanks for calling Lantern Point, come back soon!");
    r.SetText(config::OffHookCommand, config::OffHookCommandCap, "ATH1");
    r.SetByte(config::StatusFore, 15);  // status line: white on blue, yellow alerts
    r.SetByte(config::StatusBack, 1);
    r.SetByte(config::StatusAlert, 14);
    const char* macros[] = {"Hello, this is the sysop speaking.", "One moment please...",
                            "Please upload your new files to conference 1.",
                            "Thanks for your uploads!"};
    // The macro slots are numbered from 1 and the array from 0, hence k - 1. The bound follows the
    // array, so another text needs no other change here as long as the record has a slot for it.
    for (int k = 1; k <= int(std::size(macros)); ++k)
        r.SetText(config::SysopMacro(k), config::SysopMacroCap, macros[k - 1]);
    const char* protocols[] = {"Xmodem", "Xmodem-1K", "Ymodem", "Ymodem-G", "Zmodem"};
    // Numbered from 1 like the macros, so Xmodem is 1 and Zmodem is 5. CallerInfo stores protocol
    // 5, so reordering this list changes which name belongs to the caller's number.
    for (int k = 1; k <= int(std::size(protocols)); ++k)
        r.SetText(config::ProtocolName(k), config::ProtocolNameCap, protocols[k - 1]);
    // Language 1 is the number CallerInfo gives the caller, and TEXT is where main puts the
    // screens.
    r.SetText(config::LanguageTextDir(1), config::LanguageTextDirCap, "C:\\VELDAN\\TEXT");
    r.SetByte(config::Lines25, 1);
    return r;
}

// A remote node: its own folder and a line on COM1 through FOSSIL.
Record RemoteConfig(int node) {
    Record r = BoardConfig();
    r.SetText(config::NodeFileDir, config::NodeFileDirCap,
              "C:\\VELDAN\\NODE" + std::to_string(node));
    r.SetByte(config::ComDriver, 1);
    r.SetByte(config::ComPort, 1);
    r.SetLe32(config::ComSpeed, RemoteRate);
    return r;
}

// The caller on line (VELDOOR.1), logged on just now.
Record CallerInfo() {
    // Several fields must agree with other parts of the tree: the name and location with the fixed
    // second entry in Callers, the conference with the Conferences table, the language and
    // protocol with BoardConfig, and the node with the NODE1 folder.
    Record r(door::Size);
    r.SetText(door::UserName, door::UserNameCap, "Marten Holloway");
    r.SetText(door::UserLocation, door::UserLocationCap, "Kettle Ridge");
    r.SetText(door::RealName, door::RealNameCap, "Marten Holloway");
    r.SetText(door::NetName, door::NetNameCap, "Rigger");
    r.SetText(door::Phone, door::PhoneCap, "555-0187");
    r.SetText(door::Computer, door::ComputerCap, "486DX2-66, 8 MB");
    r.SetText(door::ConfAccess, door::ConfAccessCap, "ALL");
    // Number 1 is Art_and_Music in the Conferences table.
    r.SetLe32(door::ConfNumber, 1);
    r.SetByte(door::UserLines, 24);
    r.SetByte(door::Ratio, 10);
    r.SetByte(door::RatioType, 1);
    r.SetByte(door::Security, 40);
    r.SetLe32(door::Calls, 318);
    // The transfer totals here are fixed figures. They are not summed from the generated logs,
    // where this caller's transfers are drawn at random, so the two need not match.
    r.SetLe32(door::UploadFiles, 27);
    r.SetLe32(door::DownloadFiles, 142);
    r.SetF64(door::UploadBytes, 6843000.0);
    r.SetF64(door::DownloadBytes, 31755000.0);
    r.SetLe32(door::BytesAvailTop, 50000000);
    r.SetLe32(door::MessagesLeft, 12);
    r.SetLe32(door::MessagesRead, 906);
    r.SetLe32(door::CpsUp, 1612);
    r.SetLe32(door::CpsDown, 1688);
    r.SetText(door::LastDateOn, door::LastDateOnCap, "03-11-96");
    r.SetLe32(door::TimeLeft, 60 * 60);  // an hour left
    r.SetByte(door::Language, 1);
    r.SetByte(door::Protocol, 5);
    r.SetText(door::SentBy, door::SentByCap, "Lantern Point BBS");
    std::time_t now = std::time(nullptr);
    // The result is copied because localtime returns a pointer to storage owned by the library,
    // which a later call may overwrite.
    std::tm local = *std::localtime(&now);
    r.SetText(door::LogonTime, door::LogonTimeCap,
              TwoDigits(local.tm_hour).str() + ":" + TwoDigits(local.tm_min).str() + ":" +
                  TwoDigits(local.tm_sec).str());
    r.SetText(door::OnlineBaud, door::OnlineBaudCap, "LOCAL");
    r.SetText(door::BaudText, door::BaudTextCap, "Local");
    r.SetByte(door::StatusLineOn, 1);
    r.SetText(door::Emulation, door::EmulationCap, "ANS");
    r.SetByte(door::Node, 1);
    return r;
}

// The caller of a remote node, on line at the node's rate.
Record RemoteCallerInfo(int node) {
    Record r = CallerInfo();
    const char* const* who = RemoteCallers[(node - 2) % int(std::size(RemoteCallers))];
    r.SetText(door::UserName, door::UserNameCap, who[0]);
    r.SetText(door::RealName, door::RealNameCap, who[0]);
    r.SetText(door::UserLocation, door::UserLocationCap, who[1]);
    r.SetText(door::NetName, door::NetNameCap, "");
    r.SetText(door::OnlineBaud, door::OnlineBaudCap, std::to_string(RemoteRate));
    r.SetText(door::BaudText, door::BaudTextCap, std::to_string(RemoteRate));
    r.SetByte(door::Node, uint8_t(node));
    return r;
}

// The string table STRS1.1: 200 texts.
std::string StringTable() {
    // The vector has its full size from the start, so a number that is not set below stays an
    // empty text and still holds its place in the table.
    std::vector<std::string> texts(200);
    // Texts are numbered from 1, so text 71 goes to index 70. The number must lie between 1 and
    // 200, as the index is not checked; setting a number twice keeps the later text.
    auto set = [&](int n, const std::string& text) { texts[n - 1] = text; };
    set(1, "@X0FWelcome to @X0E@BOARDNAME@@X0F!");
    set(2, "@X07Enter your first and last name: ");
    set(3, "@X07Password: ");
    set(4, "@X0CIncorrect password.");
    set(5, "@X0FMain Menu @X07(@X0E@TIMELEFT@ min left@X07): ");
    set(6, "@X07Conference joined: @X0F@CONFNAME@");
    set(7, "@X07Scanning for new messages...");
    set(8, "@X07Thanks for calling, @X0F@NAME@@X07!");
    set(9, "@X0CInvalid command.");
    set(10, "@X0E Sysop chat colour");
    set(11, "@X0B Caller chat colour");
    set(12, "@X0FEntering chat mode...");
    set(13, "@X0FChat ended, back to the board.");
    set(20, "@X07File name to download: ");
    set(21, "@X07File name to upload: ");
    set(22, "@X07Protocol: @X0F@PROTOCOL@");
    set(23, "@X0CNot enough bytes available for this download.");
    set(24, "@X0AThank you for the upload!");
    set(30, "@X07Message to: ");
    set(31, "@X07Subject: ");
    set(32, "@X07Message saved.");
    set(40, "@X07Really log off @X0F(Y/n)@X07? ");
    set(71,
        "@X0F(@X0EMore@X0F) @X07@NAME@, @X0E@TIMELEFT@@X07 min in @X0B@CONFNAME@@X0F. Press "
        "any key...");
    set(72, "@X0FMore [Y,n,ns]?");
    set(73, "@X0FThe sysop is looking up a file, one moment please...");
    set(74, "@X0FThe sysop shows you a file:");
    set(100, "@X07Bulletins available: @X0F1-5");
    set(101, "@X07Read which bulletin? ");
    set(150, "@X07Door closed, returning to the board.");
    set(151, "@X07Node @NODE@ is now available.");
    set(200, "@X0CWarning: @X0Fonly @TIMELEFT@ minutes left in this call, @NAME@!");
    std::string table;
    // Records are joined in number order, empty texts included. Skipping the empty ones would
    // shift every later text: text 20 would follow 13 directly and become the fourteenth record.
    for (const std::string& text : texts)
        table += fixture::StringRecordBytes(text).Data();
    return table;
}

// The split-screen chat's frame: a title row, the sysop's window, a rule
// with the sysop's name, the caller's window and a rule with the caller's.
std::vector<std::string> SplitFrame() {
    const std::string esc = "\x1b";
    // The rule is longer than any piece cut from it; the longest piece below is 51 characters.
    const std::string rule(78, '\xC4');
    // The title is 28 characters between two runs of 26 blanks, which makes 80 columns. Each rule
    // line is 79 wide: 51 + 8 + 20 for the sysop and 50 + 9 + 20 for the caller. The one character
    // of difference in the first piece makes up for the longer label, so after both labels the
    // next column is 60, where the names go. Changing a label means changing the piece before it.
    return {"@CLS@" + esc + "[1;1H@X1F" + std::string(26, ' ') + "Split-screen chat (ESC ends)" +
                std::string(26, ' ') + "@X07",
            esc + "[11;1H@X09" + rule.substr(0, 51) + "@X0F Sysop: @X09" + rule.substr(0, 20),
            esc + "[22;1H@X09" + rule.substr(0, 50) + "@X0F Caller: @X09" + rule.substr(0, 20) +
                "@X07"};
}

// The panel: a double frame, a single-ruled table, shades and blocks, and
// the arrows 10h, 11h, 1Eh, 1Fh, 18h and 19h (not 1Ah: it ends a text file).
std::vector<std::string> Panel(bool colour) {
    auto c = [&](const char* code) { return colour ? std::string(code) : std::string(); };
    // A cell's text filled out with blanks (CP437: a byte a column).
    auto pad = [](std::string text, size_t width) {
        text.resize(width, ' ');
        return text;
    };
    const std::string across(40, '\xCD'), rule(17, '\xC4');
    auto row = [&](const std::string& left, const std::string& right) {
        return "\xBA " + c("@X0E") + "\xB3" + pad(left, 17) + "\xB3" + pad(right, 17) + "\xB3" +
               c("@X0B") + "  \xBA";
    };
    auto ruled = [&](char l, char m, char r) {
        return "\xBA " + c("@X0E") + l + rule + m + rule + r + c("@X0B") + "  \xBA";
    };
    return {
        c("@X0B") + "\xC9" + across + "\xBB",
        "\xBA" + c("@X0F") + pad("  \x10 Lantern Point BBS: glyph check \x11", 40) + c("@X0B") +
            "\xBA",
        "\xCC" + across + "\xB9",
        ruled('\xDA', '\xC2', '\xBF'),
        row(" \x1E up   \x1F down", " \x11\x10 sides \x18\x19 both"),
        ruled('\xC3', '\xC5', '\xB4'),
        row(" \xB0\xB1\xB2\xDB shades", " \xDC\xDF\xDD\xDE halves"),
        ruled('\xC0', '\xC1', '\xD9'),
        "\xC8" + across + "\xBC" + c("@X07"),
    };
}

// Deterministic pseudo-random numbers (xorshift), so the board is the same
// on every machine.
struct Random {
    // Must not start at zero: shifts and exclusive-ors of zero give zero, so the generator would
    // return nothing else.
    uint32_t state;
    // Each call advances the state and returns it, so a result depends on how many draws came
    // before. Adding or removing one draw anywhere changes everything generated after it.
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Gives 0 to n - 1, and n must not be zero. The remainder favours low values very slightly,
    // which does not matter for demo data.
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// One person who can appear in the transfer logs. Callers keeps the names distinct, so a name
// identifies one caller.
struct Caller {
    std::string name, location;
    // Other values are an upper limit in characters per second; TransferLogs takes up to an eighth
    // off for each transfer.
    int fastestCps;  // 0: the sysop at the local console
};

// Builds the crowd of 36 that the logs draw from: two fixed people and 34 random ones. The sysop
// has speed 0, which TransferLogs treats as a local transfer, and the second entry is the caller
// from CallerInfo, so that the person on line can turn up in the logs.
std::vector<Caller> Callers(Random& rng) {
    const char* first[] = {"Ada",   "Bram",  "Cora",  "Dalia",  "Edwin", "Fenna",  "Gus",
                           "Hilde", "Ivo",   "Jorun", "Kasper", "Lotte", "Milo",   "Nadia",
                           "Oskar", "Petra", "Quin",  "Rosa",   "Stig",  "Tamsin", "Ulla"};
    const char* last[] = {"Ambler", "Birchwood", "Crane",   "Dunmore", "Ellery",   "Fairweather",
                          "Garrow", "Hartigan",  "Iverson", "Jessop",  "Kilbride", "Lindqvist",
                          "Marlow", "Northcote", "Oakes",   "Pellham", "Quarles",  "Ravensworth"};
    const char* places[] = {"Harrow Bay",
                            "Kettle Ridge",
                            "Old Mill Lane",
                            "Saltmarsh",
                            "North Fenwick",
                            "Copper Hill",
                            "Greywater",
                            "Upper Ashby, Eastshore",
                            "Brackenfield Amateur Radio Club",
                            "Lowmoor",
                            "Pinecrest",
                            "The Fenwick Gamers Guild"};
    std::vector<Caller> callers;
    callers.push_back({"Ada Whitlock", "Sysop", 0});
    callers.push_back({"Marten Holloway", "Kettle Ridge", 1700});
    const int speeds[] = {240, 960, 1650, 1700, 3300};
    // The loop ends only when enough distinct names are found. The 21 first and 18 last names give
    // 378 pairs, far more than the 34 needed; a count near that limit would make the retries long,
    // and one beyond it would never finish.
    while (callers.size() < 36) {
        std::string name = std::string(first[rng.Below(std::size(first))]) + " " +
                           last[rng.Below(std::size(last))];
        bool taken = false;
        for (const Caller& c : callers)
            taken = taken || c.name == name;
        // A repeated name is dropped before a place and a speed are drawn, so a retry uses up only
        // the draws for the name.
        if (taken) continue;
        callers.push_back(
            {name, places[rng.Below(std::size(places))], speeds[rng.Below(std::size(speeds))]});
    }
    return callers;
}

// A file known to the logs only by its path and conference; main does not create the file itself.
struct BoardFile {
    const char* name;
    int conference;
};

// The files of the board, by conference (0 main, 1 to 4, 12 the archive).
const BoardFile Files[] = {
    {"README.TXT", 0},     {"NEWFILES.TXT", 0}, {"BBSLIST.ZIP", 0},   {"RULES.TXT", 0},
    {"ANSIPACK.ZIP", 1},   {"LOGOART2.ZIP", 1}, {"FONTS96.LZH", 1},   {"MODSTUDY.ZIP", 1},
    {"STARFALL.ZIP", 2},   {"CHESS22.ZIP", 2},  {"MAZERUN.ARJ", 2},   {"SOLITR.ZIP", 2},
    {"GOLFDAY.ZIP", 2},    {"ORBITS3.ZIP", 2},  {"DISKTOOL.ZIP", 3},  {"TSRCLOCK.ZIP", 3},
    {"QEDIT21.ZIP", 3},    {"PATHFIND.ZIP", 3}, {"CRCCHK.ZIP", 3},    {"MEMVIEW.ARJ", 3},
    {"RECIPES.ZIP", 4},    {"TIDES96.ZIP", 4},  {"ASTRO96.ZIP", 4},   {"HAMLOG.ZIP", 4},
    {"OLDNEWS95.ZIP", 12}, {"NETLIST.ZIP", 12}, {"ARCHIVE1.ARJ", 12},
};

// One conference of the board, from which main writes its configuration line, its list entry and
// its CONFDATA.1.
struct BoardConference {
    int number;
    const char* name;  // "_" for a blank
    const char* dir;   // below C:\VELDAN\CONF
    // Becomes that many CONF_FILEPATH lines, numbered from 1.
    int fileAreas;
};

// The numbers have a gap between 4 and 12, so a conference number is not an index into this table.
// Each conference number used in Files has its entry here.
const BoardConference Conferences[] = {
    {0, "Main_Board", "MAIN", 2}, {1, "Art_and_Music", "ART", 3}, {2, "Games", "GAMES", 4},
    {3, "Utilities", "UTILS", 2}, {4, "Hobbies", "HOBBIES", 1},   {12, "Archive", "ARCHIVE", 6},
};

// Conference 0 has a folder name of its own and the others use their number: README.TXT becomes
// C:\VELDAN\FILES\MAIN\README.TXT and NETLIST.ZIP becomes C:\VELDAN\FILES\CONF12\NETLIST.ZIP. The
// dir names of the Conferences table play no part.
std::string StoredPath(const BoardFile& file) {
    if (file.conference == 0) return std::string("C:\\VELDAN\\FILES\\MAIN\\") + file.name;
    return "C:\\VELDAN\\FILES\\CONF" + std::to_string(file.conference) + "\\" + file.name;
}

// Turns one transfer into the bytes of a log record. The year is fixed at 96, so the caller must
// supply a month and day that exist in 1996.
Record Transfer(const std::string& path, int month, int day, int hour, int minute, int second,
                const Caller& caller, int conference, int cps) {
    // The speed is narrowed to 16 bits. The fastest caller has 3300, well below the limit of
    // 32767, and a much larger speed in Callers would no longer fit.
    return fixture::TransferRecordBytes(
        {path, TwoDigits(month).str() + "-" + TwoDigits(day).str() + "-96",
         TwoDigits(hour).str() + ":" + TwoDigits(minute).str() + ":" + TwoDigits(second).str(),
         caller.name, caller.location, conference, static_cast<int16_t>(cps)});
}

// The two logs, oldest first: each file is uploaded, perhaps again in a later
// version, and downloaded by a varying crowd; a few popular files are fetched
// often.
void TransferLogs(Random& rng, const std::vector<Caller>& callers, std::string& uploads,
                  std::string& downloads) {
    // The record is already encoded, so the time is kept beside it for sorting, along with the
    // flag that picks the log.
    struct Event {
        int when;  // minutes since the first of January
        Record record;
        bool upload;
    };
    // Uploads and downloads of all files share one list, so a single sort orders both logs.
    std::vector<Event> events;
    for (const BoardFile& file : Files) {
        const Caller& uploader = callers[rng.Below(static_cast<uint32_t>(callers.size()))];
        // The first upload falls within the first 60 days, at minute 0 to 86399.
        int start = static_cast<int>(rng.Below(60 * 24 * 60));
        // One to three uploads, so each file has at least one.
        int uploadCount = 1 + static_cast<int>(rng.Below(3));  // later versions, re-uploads
        // From 0 to 23 downloads; the two popular text files below get 30 to 53.
        int downloadCount = static_cast<int>(rng.Below(24));
        if (std::strcmp(file.name, "README.TXT") == 0 ||
            std::strcmp(file.name, "NEWFILES.TXT") == 0) {
            downloadCount += 30;
        }
        // The uploads take the first values of k. With two uploads and five downloads, k runs from
        // 0 to 6, and 0 and 1 are the uploads.
        for (int k = 0; k < uploadCount + downloadCount; ++k) {
            bool upload = k < uploadCount;
            // Only the first upload belongs to the chosen uploader. Later versions and downloads
            // each draw anyone from the crowd, the uploader included.
            const Caller& who = upload && k == 0
                                    ? uploader
                                    : callers[rng.Below(static_cast<uint32_t>(callers.size()))];
            // Everything after the first upload comes at least 30 minutes later, so no file is
            // downloaded before it exists. The latest possible minute is 86399 + 30 + 57599 =
            // 144028, which is day 100 and gives 04-11.
            int when = k == 0 ? start : start + 30 + static_cast<int>(rng.Below(60 * 24 * 40));
            // A caller at 1700 gets 1488 to 1700, since 1700 / 8 is 212 and the draw is 0 to 212.
            // The + 1 makes the full eighth reachable and keeps the argument of Below above zero.
            // The sysop's 0 is passed on without a draw.
            int cps = who.fastestCps == 0
                          ? 0
                          : who.fastestCps - static_cast<int>(rng.Below(who.fastestCps / 8 + 1));
            // Months are counted as 30 days each, which is close enough for a demo: day 0 is 01-01
            // and day 60 is 03-01.
            int dayOfYear = when / (60 * 24);
            int month = 1 + dayOfYear / 30;
            int day = 1 + dayOfYear % 30;
            // Day 59 comes out as the 30th of February and is moved to the 29th, which exists
            // because 1996 is a leap year.
            if (month == 2 && day > 29) day = 29;
            int minuteOfDay = when % (60 * 24);
            events.push_back(
                {when,
                 Transfer(StoredPath(file), month, day, minuteOfDay / 60, minuteOfDay % 60,
                          static_cast<int>(rng.Below(60)), who, file.conference, cps),
                 upload});
        }
    }
    // Events in the same minute keep the order in which they were generated. An unstable sort
    // could order them differently from one library to another, and the logs would then differ.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.when < b.when; });
    // Each log receives its records in time order, because both are filled from the one sorted
    // list. The strings are appended to, so the caller must pass them in empty.
    for (const Event& e : events) {
        (e.upload ? uploads : downloads) += e.record.Data();
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* Usage = "usage: demo_tree OUTDIR [--nodes K]";
    // An option is never taken for the folder to fill.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "%s    makes the demo BBS tree in OUTDIR/VELDAN: local node 1 and,\n"
            "    with K above 1, remote nodes 2 to K on COM1 (FOSSIL, 38400 bit/s)\n",
            Usage);
        return 0;
    }
    int nodes = 1;
    const char* outDir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--nodes") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long k = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == 0 || *end != 0 || k < 1 || k > MostNodes) {
                std::fprintf(stderr, "demo_tree: --nodes %s: expected 1 to %d\n", argv[i],
                             MostNodes);
                return 2;
            }
            nodes = int(k);
        } else if (argv[i][0] == '-' || outDir != nullptr) {
            std::fprintf(stderr, "%s\n", Usage);
            return 2;
        } else {
            outDir = argv[i];
        }
    }
    if (outDir == nullptr) {
        std::fprintf(stderr, "%s\n", Usage);
        return 2;
    }
    const fs::path veldan = fs::path(outDir) / "VELDAN";
    std::vector<std::string> dirs = {"SYSTEM", "NODE1", "CONF", "DATA", "TEXT", "DOORS/FILTRACE"};
    for (int node = 2; node <= nodes; ++node)
        dirs.push_back("NODE" + std::to_string(node));
    for (const std::string& dir : dirs) {
        std::error_code ec;
        fs::create_directories(veldan / dir, ec);
        if (ec) {
            std::fprintf(stderr, "demo_tree: cannot create %s: %s\n", (veldan / dir).c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    const auto write = [&](const fs::path& path, const std::string& data) {
        fixture::WriteHostFile((veldan / path).string(), data);
    };
    try {
        // Each node's own files: its CONFIG, its caller, and the string
        // table, events and conference files the door reads by node number.
        for (int node = 1; node <= nodes; ++node) {
            std::string n = std::to_string(node);
            write("CONFIG." + n, (node == 1 ? BoardConfig() : RemoteConfig(node)).Data());
            write("NODE" + n + "/VELDOOR." + n,
                  (node == 1 ? CallerInfo() : RemoteCallerInfo(node)).Data());
            write("SYSTEM/STRS1." + n, StringTable());
            write("NODE" + n + "/EVENTS." + n,
                  fixture::TextFileBytes(
                      {"; Lantern Point, node " + n + ": nightly maintenance", "04:00 RESET"}));
        }
        write("TEXT/NOTIME.ASC",
              fixture::TextFileBytes({"Your time for today is used up. Thanks for calling!"}));
        write("TEXT/LOGOFF.ASC",
              fixture::TextFileBytes({"@BOARDNAME@ goes down for maintenance at @TIME@. "
                                      "Please call again later."}));
        // The caller speaks ANSI: NOTIME goes out raw, so it carries real
        // sequences; LOGOFF goes through the pipeline and takes colour codes.
        write("TEXT/NOTIME.ANS",
              fixture::TextFileBytes(
                  {"\x1b[1;33mYour time for today is used up.\x1b[0m Thanks for calling!"}));
        write("TEXT/LOGOFF.ANS",
              fixture::TextFileBytes({"@X0E@BOARDNAME@ goes down for maintenance at @TIME@.@X07 "
                                      "Please call again later."}));
        // The sysop's chats: the abbreviations line chat expands, and the
        // screens that open and close the chats (the split frame leaves rows 2
        // to 10 and 12 to 21 free, with the names at column 60 of rows 11 and 22).
        // The conferences: the caller's list is ALL.NFO, their file areas
        // the CONF_FILEPATH lines of each CONFDATA.1.
        std::vector<std::string> confcfg = {"; Lantern Point conferences"};
        std::vector<std::string> list;
        for (const BoardConference& c : Conferences) {
            std::string dir = std::string("C:\\VELDAN\\CONF\\") + c.dir;
            confcfg.push_back(fixture::ConferenceLine(c.number, c.name, dir));
            list.push_back("CONFERENCE " + std::to_string(c.number));
            std::vector<std::string> data = {"CONF_NAME " + std::string(c.name)};
            for (int area = 1; area <= c.fileAreas; ++area)
                data.push_back("CONF_FILEPATH " + std::to_string(area));
            for (int node = 1; node <= nodes; ++node)
                write(std::string("CONF/") + c.dir + "/CONFDATA." + std::to_string(node),
                      fixture::TextFileBytes(data));
        }
        for (int node = 1; node <= nodes; ++node)
            write("SYSTEM/CONFCFG." + std::to_string(node), fixture::TextFileBytes(confcfg));
        write("CONF/ALL.NFO", fixture::TextFileBytes(list));
        write("SYSTEM/WORDWRAP.CFG",
              fixture::TextFileBytes({"_u_ _you_", "_r_ _are_", "_pls_ _please_", "_thx_ _thanks_",
                                      "_brb_ _be_right_back_"}));
        write("TEXT/CHATSTAR.ANS",
              fixture::TextFileBytes({"", "@X0A--- The sysop has entered chat mode ---@X07"}));
        write("TEXT/CHATSTA1.ANS",
              fixture::TextFileBytes({"", "@X0A--- The sysop answers your page ---@X07"}));
        write("TEXT/CHATEND.ANS",
              fixture::TextFileBytes({"", "@X0A--- The sysop has left chat mode ---@X07"}));
        write("TEXT/SPLIT.ANS", fixture::TextFileBytes(SplitFrame()));
        // A panel of box drawing and the arrows of the control codes' glyphs,
        // for the sysop to show a caller with Alt-V (C:\VELDAN\TEXT\PANEL):
        // a caller's terminal shows whether it gets CP437 right.
        write("TEXT/PANEL.ANS", fixture::TextFileBytes(Panel(true)));
        write("TEXT/PANEL.ASC", fixture::TextFileBytes(Panel(false)));
        write("DOORS/FILTRACE/QMX-TRAN.INI",

              fixture::TextFileBytes({"@X09", "@X0B", "@X07", "@X0E"}));

        Random rng{0x5EEDF11Eu};
        std::vector<Caller> callers = Callers(rng);
        std::string uploads, downloads;
        TransferLogs(rng, callers, uploads, downloads);
        write("DATA/UPLOAD.DAT", uploads);
        write("DATA/DOWNLOAD.DAT", downloads);
        std::printf("demo BBS tree in %s: %zu uploads, %zu downloads\n", veldan.c_str(),
                    uploads.size() / fixture::TransferSize,
                    downloads.size() / fixture::TransferSize);
        if (nodes > 1)
            std::printf("nodes 2 to %d take calls on COM1 (FOSSIL, %d bit/s): set DOS_COM1\n",
                        nodes, RemoteRate);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_tree: %s\n", e.what());
        return 1;
    }
    return 0;
}
