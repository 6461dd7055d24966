// Generates the demo BBS tree that `./dev demo` runs the door on: a local
// node 1 of a small board with a caller on line, a string table, a colour
// file and transfer logs of a few hundred transfers. Every record is written
// byte by byte at its documented offset; the logs come from a fixed seed, so
// every run gives the same board (only the caller's logon time is today's).
//
//   demo_tree OUTDIR   writes OUTDIR/VELDAN/... (OUTDIR is drive C:)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void PutText(Bytes& r, size_t offset, size_t capacity, const std::string& text) {
    size_t n = std::min(text.size(), capacity);
    r[offset] = static_cast<uint8_t>(n);
    std::memcpy(&r[offset + 1], text.data(), n);
}

void PutLe(Bytes& r, size_t offset, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        r[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutDouble(Bytes& r, size_t offset, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    PutLe(r, offset, bits, 8);
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "demo_tree: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    WriteFile(path, Bytes(text.begin(), text.end()));
}

// The node's configuration (CONFIG.1, 10000 bytes).
Bytes BoardConfig() {
    Bytes r(10000, 0);
    PutText(r, 0, 30, "Lantern Point BBS");
    PutText(r, 31, 30, "Ada Whitlock");
    PutText(r, 62, 50, "Harrow Bay, Eastshore");
    PutText(r, 113, 60, "C:\\VELDAN\\SYSTEM");
    PutText(r, 174, 426, "C:\\VELDAN\\NODE1");
    PutText(r, 601, 121, "C:\\VELDAN\\CONF");
    PutText(r, 723, 121, "C:\\VELDAN\\DATA");
    r[845] = 0;  // standard port table
    r[856] = 1;  // FOSSIL, though a local node opens no line
    r[857] = 1;
    PutLe(r, 858, 0, 4);  // ComSpeed 0: a local node
    r[862] = 'N';
    r[863] = 8;
    r[864] = 1;
    PutText(r, 938, 143, "@X0FThanks for calling Lantern Point, come back soon!");
    PutText(r, 1082, 375, "ATH1");
    r[1546] = 15;  // status line: white on blue, yellow alerts
    r[1547] = 1;
    r[1548] = 14;
    const char* macros[] = {"Hello, this is the sysop speaking.", "One moment please...",
                            "Please upload your new files to conference 1.",
                            "Thanks for your uploads!"};
    for (size_t k = 0; k < std::size(macros); ++k)
        PutText(r, 2313 + 66 * k, 65, macros[k]);
    const char* protocols[] = {"Xmodem", "Xmodem-1K", "Ymodem", "Ymodem-G", "Zmodem"};
    for (size_t k = 0; k < std::size(protocols); ++k) {
        PutText(r, 4028 + 31 * (k + 1), 30, protocols[k]);
    }
    PutText(r, 4643 + 61 * 1, 60, "C:\\VELDAN\\TEXT");
    r[5317] = 1;  // 25 rows
    return r;
}

std::string TwoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The caller on line (VELDOOR.1, 1453 bytes), logged on just now.
Bytes CallerInfo() {
    Bytes r(1453, 0);
    PutText(r, 0, 30, "Marten Holloway");
    PutText(r, 31, 30, "Kettle Ridge");
    PutText(r, 62, 30, "Marten Holloway");
    PutText(r, 93, 30, "Rigger");
    PutText(r, 140, 30, "555-0187");
    PutText(r, 171, 30, "486DX2-66, 8 MB");
    PutText(r, 202, 3, "ALL");
    PutLe(r, 206, 1, 4);
    r[210] = 24;  // lines on the caller's screen
    r[212] = 10;
    r[213] = 1;
    r[214] = 40;
    PutLe(r, 215, 318, 4);
    PutLe(r, 227, 27, 4);
    PutLe(r, 231, 142, 4);
    PutDouble(r, 235, 6843000.0);
    PutDouble(r, 243, 31755000.0);
    PutLe(r, 255, 50000000, 4);
    PutLe(r, 259, 12, 4);
    PutLe(r, 263, 906, 4);
    PutLe(r, 267, 1612, 4);
    PutLe(r, 271, 1688, 4);
    PutText(r, 323, 44, "03-11-96");
    PutLe(r, 368, 60 * 60, 4);  // an hour left
    r[400] = 1;
    r[401] = 5;
    PutText(r, 405, 99, "Lantern Point BBS");
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    PutText(
        r, 675, 8,
        TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" + TwoDigits(local.tm_sec));
    PutText(r, 684, 6, "LOCAL");
    PutText(r, 691, 41, "Local");
    r[756] = 1;  // status line on
    PutText(r, 761, 3, "ANS");
    r[765] = 1;
    r[1118] = 1;
    return r;
}

// The string table STRS1.1: 200 texts of 256 bytes.
Bytes StringTable() {
    std::vector<std::string> texts(200);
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
    set(71, "@X0F(@X0EMore@X0F) Press any key...");
    set(72, "@X0FMore [Y,n,ns]?");
    set(73, "@X0FThe sysop is looking up a file, one moment please...");
    set(74, "@X0FThe sysop shows you a file:");
    set(100, "@X07Bulletins available: @X0F1-5");
    set(101, "@X07Read which bulletin? ");
    set(150, "@X07Door closed, returning to the board.");
    set(151, "@X07Node @NODE@ is now available.");
    set(200, "@X0CWarning: @X0Fless than three minutes left in this call!");
    Bytes r;
    for (const std::string& text : texts) {
        Bytes entry(256, 0);
        PutText(entry, 0, 255, text);
        r.insert(r.end(), entry.begin(), entry.end());
    }
    return r;
}

// Deterministic pseudo-random numbers (xorshift), so the board is the same
// on every machine.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

struct Caller {
    std::string name, location;
    int fastestCps;  // 0: the sysop at the local console
};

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
    while (callers.size() < 36) {
        std::string name = std::string(first[rng.Below(std::size(first))]) + " " +
                           last[rng.Below(std::size(last))];
        bool taken = false;
        for (const Caller& c : callers)
            taken = taken || c.name == name;
        if (taken) continue;
        callers.push_back(
            {name, places[rng.Below(std::size(places))], speeds[rng.Below(std::size(speeds))]});
    }
    return callers;
}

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

std::string StoredPath(const BoardFile& file) {
    if (file.conference == 0) return std::string("C:\\VELDAN\\FILES\\MAIN\\") + file.name;
    return "C:\\VELDAN\\FILES\\CONF" + std::to_string(file.conference) + "\\" + file.name;
}

Bytes Transfer(const std::string& path, int month, int day, int hour, int minute, int second,
               const Caller& caller, int conference, int cps) {
    Bytes r(151, 0);
    PutText(r, 0, 60, path);
    PutText(r, 61, 8, TwoDigits(month) + "-" + TwoDigits(day) + "-96");
    PutText(r, 70, 8, TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second));
    PutText(r, 79, 30, caller.name);
    PutText(r, 110, 30, caller.location);
    PutLe(r, 141, static_cast<uint32_t>(conference), 4);
    PutLe(r, 149, static_cast<uint16_t>(cps), 2);
    return r;
}

// The two logs, oldest first: each file is uploaded, perhaps again in a later
// version, and downloaded by a varying crowd; a few popular files are fetched
// often.
void TransferLogs(Random& rng, const std::vector<Caller>& callers, Bytes& uploads,
                  Bytes& downloads) {
    struct Event {
        int when;  // minutes since the first of January
        Bytes record;
        bool upload;
    };
    std::vector<Event> events;
    for (const BoardFile& file : Files) {
        const Caller& uploader = callers[rng.Below(static_cast<uint32_t>(callers.size()))];
        int start = static_cast<int>(rng.Below(60 * 24 * 60));
        int uploadCount = 1 + static_cast<int>(rng.Below(3));  // later versions, re-uploads
        int downloadCount = static_cast<int>(rng.Below(24));
        if (std::strcmp(file.name, "README.TXT") == 0 ||
            std::strcmp(file.name, "NEWFILES.TXT") == 0) {
            downloadCount += 30;
        }
        for (int k = 0; k < uploadCount + downloadCount; ++k) {
            bool upload = k < uploadCount;
            const Caller& who = upload && k == 0
                                    ? uploader
                                    : callers[rng.Below(static_cast<uint32_t>(callers.size()))];
            int when = k == 0 ? start : start + 30 + static_cast<int>(rng.Below(60 * 24 * 40));
            int cps = who.fastestCps == 0
                          ? 0
                          : who.fastestCps - static_cast<int>(rng.Below(who.fastestCps / 8 + 1));
            int dayOfYear = when / (60 * 24);
            int month = 1 + dayOfYear / 30;
            int day = 1 + dayOfYear % 30;
            if (month == 2 && day > 29) day = 29;
            int minuteOfDay = when % (60 * 24);
            events.push_back(
                {when,
                 Transfer(StoredPath(file), month, day, minuteOfDay / 60, minuteOfDay % 60,
                          static_cast<int>(rng.Below(60)), who, file.conference, cps),
                 upload});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.when < b.when; });
    for (const Event& e : events) {
        Bytes& log = e.upload ? uploads : downloads;
        log.insert(log.end(), e.record.begin(), e.record.end());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_tree OUTDIR\n");
        return 2;
    }
    const fs::path veldan = fs::path(argv[1]) / "VELDAN";
    for (const char* dir : {"SYSTEM", "NODE1", "CONF", "DATA", "TEXT", "DOORS/FILTRACE"}) {
        std::error_code ec;
        fs::create_directories(veldan / dir, ec);
        if (ec) {
            std::fprintf(stderr, "demo_tree: cannot create %s: %s\n", (veldan / dir).c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    WriteFile(veldan / "CONFIG.1", BoardConfig());
    WriteFile(veldan / "NODE1" / "VELDOOR.1", CallerInfo());
    WriteFile(veldan / "SYSTEM" / "STRS1.1", StringTable());
    WriteLines(veldan / "NODE1" / "EVENTS.1",
               {"; Lantern Point, node 1: nightly maintenance", "04:00 RESET"});
    WriteLines(veldan / "TEXT" / "NOTIME.ASC",
               {"Your time for today is used up. Thanks for calling!"});
    WriteLines(veldan / "TEXT" / "LOGOFF.ASC",
               {"The board is going down for maintenance. Please call again later."});
    WriteLines(veldan / "DOORS" / "FILTRACE" / "QMX-TRAN.INI", {"@X09", "@X0B", "@X07", "@X0E"});

    Random rng{0x5EEDF11Eu};
    std::vector<Caller> callers = Callers(rng);
    Bytes uploads, downloads;
    TransferLogs(rng, callers, uploads, downloads);
    WriteFile(veldan / "DATA" / "UPLOAD.DAT", uploads);
    WriteFile(veldan / "DATA" / "DOWNLOAD.DAT", downloads);
    std::printf("demo BBS tree in %s: %zu uploads, %zu downloads\n", veldan.c_str(),
                uploads.size() / 151, downloads.size() / 151);
    return 0;
}
