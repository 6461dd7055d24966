/*
 * Checks how DOS paths become host paths: drive letters, either slash, dots, and names matched
 * without regard to case. The fixture lays out a small tree below root_, and table-driven tests
 * compare the mapped path or the error number against it. One test runs the quick mapping and the
 * walk name by name side by side, so that a change to one cannot drift from the other. The rest
 * follow the mapping into opening and finding files, where host errors must come out as DOS
 * numbers. Tests on relative paths change the process's current directory and put it back before
 * they end.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "pc/dos/internal.h"
#include "tests/pc/dos_test.h"

namespace {

class DosPathTest : public DosTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, because the files below are put under its root_.
        DosTest::SetUp();
        Put("DATA/UPLOAD.DAT", "u");
        Put("Mixed/readme.txt", "r");
        // Two names that differ only in case show which one a path gets when it matches both.
        Put("Twins/CASE", "1");
        Put("Twins/Case", "2");
        Put("Twins/lower", "3");
        // The literal is split because the B and C would otherwise be read as further hex digits
        // of \x8E.
        Put("Names/\x8E"
            "BC.TXT",
            "cp437");  // 8E: A with diaeresis in CP437
        MakeDir("Empty");
    }
};

// One path and what it must map to. A null host goes with an error, and then the host path is not
// compared.
struct PathCase {
    const char* dos;  // "@" stands for the root, as a host path
    int error;
    const char* host;  // below the root
};

TEST_F(DosPathTest, MapsDosPathsToHostPaths) {
    // The last name may be missing and is then kept as written, as with NEW.DAT, while each
    // directory before it must exist. A name that exists as written wins over a case-blind match:
    // Case stays Case, but case, which is not there, gives CASE. Going up from the root stays at
    // the root, and a closing backslash is dropped.
    const PathCase cases[] = {
        {"C:\\DATA\\UPLOAD.DAT", 0, "/DATA/UPLOAD.DAT"},
        {"c:\\data\\upload.dat", 0, "/DATA/UPLOAD.DAT"},
        {"C:\\MIXED\\README.TXT", 0, "/Mixed/readme.txt"},
        {"C:/Mixed/readme.txt", 0, "/Mixed/readme.txt"},
        {"\\DATA\\UPLOAD.DAT", 0, "/DATA/UPLOAD.DAT"},
        {"C:\\DATA\\NEW.DAT", 0, "/DATA/NEW.DAT"},
        {"C:\\DATA\\\\UPLOAD.DAT", 0, "/DATA/UPLOAD.DAT"},
        {"C:\\DATA\\..\\MIXED\\.\\README.TXT", 0, "/Mixed/readme.txt"},
        {"C:\\..\\..\\DATA\\UPLOAD.DAT", 0, "/DATA/UPLOAD.DAT"},
        {"C:\\DATA\\", 0, "/DATA"},
        {"C:\\TWINS\\CASE", 0, "/Twins/CASE"},
        {"C:\\TWINS\\Case", 0, "/Twins/Case"},
        {"C:\\TWINS\\case", 0, "/Twins/CASE"},
        {"C:\\TWINS\\LOWER", 0, "/Twins/lower"},
        {"C:\\NAMES\\\x8E"
         "bc.txt",
         0,
         "/Names/\x8E"
         "BC.TXT"},
        {"C:\\NAMES\\\x84"
         "BC.TXT",
         0,
         "/Names/\x84"
         "BC.TXT"},  // no case folding above 127
        {"@/DATA\\upload.dat", 0, "/DATA/UPLOAD.DAT"},
        {"@\\mixed\\README.TXT", 0, "/Mixed/readme.txt"},
        {"C:\\NOPE\\UPLOAD.DAT", dos::ErrPathNotFound, nullptr},
        {"C:\\DATA\\UPLOAD.DAT\\X", dos::ErrPathNotFound, nullptr},
        {"C:\\EMPTY\\SUB\\X", dos::ErrPathNotFound, nullptr},
        {"D:\\DATA\\UPLOAD.DAT", dos::ErrPathNotFound, nullptr},
        {"@/nope/UPLOAD.DAT", dos::ErrPathNotFound, nullptr},
    };
    for (const auto& c : cases) {
        std::string dos = c.dos;
        // "@/DATA" becomes root_ followed by "/DATA", a path without a drive letter that already
        // starts at the host's root.
        if (dos[0] == '@') dos = root_ + dos.substr(1);
        // No case expects this text, so a success that left the host path unset fails the
        // comparison.
        std::string host = "unchanged";
        EXPECT_EQ(dos::MapPath(dos, host), c.error) << dos;
        if (c.host != nullptr) {
            EXPECT_EQ(host, root_ + c.host) << dos;
        }
    }
}

// MapPath takes one status of the whole path when every name exists as
// written; whatever it gives must be what the walk name by name gives.
TEST_F(DosPathTest, ShortWayAgreesWithTheWalk) {
    Put("DATA/SUB/DEEP.TXT", "d");
    Put("Mixed/Inner/note.txt", "n");
    // The links and the FIFO are names where one status of the whole path and a walk could easily
    // differ: a link to a directory, a link to nothing, a link to itself, and a file that is not
    // regular.
    std::filesystem::create_directory_symlink(root_ + "/DATA", root_ + "/LINKED");
    std::filesystem::create_symlink(root_ + "/nowhere", root_ + "/DATA/DANGLING");
    std::filesystem::create_symlink(root_ + "/DATA/LOOP", root_ + "/DATA/LOOP");
    ASSERT_EQ(mkfifo((root_ + "/DATA/FIFO").c_str(), 0600), 0);
    const char* paths[] = {
        "C:\\DATA\\UPLOAD.DAT",  // every name as written
        "C:\\data\\upload.dat",  // every name case-blind
        "C:\\DATA\\upload.dat",  // the last case-blind
        "C:\\data\\UPLOAD.DAT",  // a directory case-blind
        "C:\\DATA\\SUB\\DEEP.TXT",
        "C:\\DATA\\sub\\DEEP.TXT",
        "C:\\MIXED\\INNER\\NOTE.TXT",
        "C:\\Mixed\\Inner\\note.txt",
        "C:\\Mixed\\Inner\\NEW.TXT",  // missing below names as written
        "C:\\MIXED\\INNER\\NEW.TXT",  // missing below case-blind names
        "C:\\DATA\\NEW.DAT",
        "C:\\NEW.DAT",  // missing, one name
        "C:\\UPLOAD.DAT",
        "C:\\DATA",  // a directory as the last name
        "C:\\DATA\\",
        "C:\\",
        "C:",
        "C:\\TWINS\\CASE",
        "C:\\TWINS\\case",
        "C:\\TWINS\\LOWER",
        "C:\\TWINS\\lower",
        "C:\\NOPE\\UPLOAD.DAT",  // missing directory
        "C:\\NOPE\\DEEPER\\X",
        "C:\\DATA\\UPLOAD.DAT\\X",  // a file taken for a directory
        "C:\\DATA\\UPLOAD.DAT\\X\\Y",
        "C:\\EMPTY\\SUB\\X",
        "C:\\LINKED\\UPLOAD.DAT",  // through a link to a directory
        "C:\\linked\\upload.dat",
        "C:\\DATA\\DANGLING",  // a link to nothing
        "C:\\DATA\\dangling",
        "C:\\DATA\\DANGLING\\X",
        "C:\\DATA\\LOOP",  // a link to itself
        "C:\\DATA\\LOOP\\X",
        "C:\\DATA\\FIFO",
        "C:\\DATA\\..\\MIXED\\.\\README.TXT",
        "C:\\..\\DATA\\UPLOAD.DAT",
        "C:\\DATA\\.",
        "C:\\DATA\\SUB\\..\\UPLOAD.DAT",
        "C:\\DATA\\.\\UPLOAD.DAT",
        "C:\\LINKED\\..\\DATA\\UPLOAD.DAT",
        "D:\\DATA\\UPLOAD.DAT",  // no such drive
        "upload.dat",            // relative, from DATA
        "UPLOAD.DAT",
        "SUB\\DEEP.TXT",
        "sub\\deep.txt",
        "QMX-TRAN.INI",
        "SUB\\NEW.TXT",
        "NOPE\\X",
        "..\\Mixed\\readme.txt",
    };
    // getcwd allocates the buffer here, so it must be freed after the way back. The relative paths
    // in the table start at DATA.
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir((root_ + "/DATA").c_str()), 0);
    std::vector<std::string> all(std::begin(paths), std::end(paths));
    all.push_back(root_ + "/DATA/UPLOAD.DAT");  // host paths
    all.push_back(root_ + "/data/upload.dat");
    all.push_back(root_ + "/DATA/NEW.DAT");
    for (const std::string& dos : all) {
        // Both start from the same text, so the paths can be compared after an error too: the two
        // ways must agree on what they leave in host.
        std::string shortHost = "unchanged", walkHost = "unchanged";
        dos::internal::FinalName shortFinal, walkFinal;
        struct stat shortSt {
        }, walkSt{};
        int shortErr = dos::internal::MapPath(dos, shortHost, shortFinal, shortSt);
        int walkErr = dos::internal::WalkPath(dos, walkHost, walkFinal, walkSt);
        EXPECT_EQ(shortErr, walkErr) << dos;
        EXPECT_EQ(shortHost, walkHost) << dos;
        // After an error only the number and the host path are compared; the final name's state
        // and its status are left out.
        if (shortErr != 0 || walkErr != 0) continue;
        EXPECT_EQ(int(shortFinal), int(walkFinal)) << dos;
        // A status belongs to a name that exists. Equal inode numbers show that both ways reached
        // the same file, not just an equal spelling.
        if (walkFinal == dos::internal::FinalName::Found) {
            EXPECT_EQ(shortSt.st_ino, walkSt.st_ino) << dos;
            EXPECT_EQ(shortSt.st_mode, walkSt.st_mode) << dos;
        }
    }
    ASSERT_EQ(chdir(saved), 0);
    free(saved);
}

TEST_F(DosPathTest, RelativePathsStartAtTheCurrentDirectory) {
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir((root_ + "/DATA").c_str()), 0);
    // QMX-TRAN.INI does not exist and still maps, since it is the last name; SUB is missing as a
    // directory, so the path below it is an error.
    const PathCase cases[] = {
        {"upload.dat", 0, "/DATA/UPLOAD.DAT"},
        {".\\UPLOAD.DAT", 0, "/DATA/UPLOAD.DAT"},
        {"..\\mixed\\readme.txt", 0, "/Mixed/readme.txt"},
        {"QMX-TRAN.INI", 0, "/DATA/QMX-TRAN.INI"},
        {"SUB\\X", dos::ErrPathNotFound, nullptr},
    };
    for (const auto& c : cases) {
        std::string host;
        EXPECT_EQ(dos::MapPath(c.dos, host), c.error) << c.dos;
        if (c.host != nullptr) {
            EXPECT_EQ(host, root_ + c.host) << c.dos;
        }
    }
    ASSERT_EQ(chdir(saved), 0);
    free(saved);
}

TEST_F(DosPathTest, DriveLettersComeFromTheEnvironment) {
    // The closing slash must not be doubled in the mapped path.
    setenv("DOS_DRIVE_D", (root_ + "/DATA/").c_str(), 1);
    std::string host;
    EXPECT_EQ(dos::MapPath("d:\\UPLOAD.DAT", host), 0);
    EXPECT_EQ(host, root_ + "/DATA/UPLOAD.DAT");
    // An empty value counts as no drive, just like an unset one.
    setenv("DOS_DRIVE_D", "", 1);
    EXPECT_EQ(dos::MapPath("D:\\UPLOAD.DAT", host), dos::ErrPathNotFound);
    // A path without a drive letter belongs to drive C, so it fails once C has no directory.
    unsetenv("DOS_DRIVE_C");
    EXPECT_EQ(dos::MapPath("\\DATA\\UPLOAD.DAT", host), dos::ErrPathNotFound);
}

TEST_F(DosPathTest, FindFileFindsOnlyRegularFiles) {
    const std::pair<const char*, bool> cases[] = {
        {"C:\\DATA\\UPLOAD.DAT", true},
        {"C:\\data\\Upload.Dat", true},
        {"C:\\DATA", false},
        {"C:\\DATA\\DOWNLOAD.DAT", false},
        {"C:\\NOPE\\UPLOAD.DAT", false},
        {"D:\\UPLOAD.DAT", false},
    };
    for (const auto& [path, found] : cases)
        EXPECT_EQ(dos::FindFile(path), found) << path;
}

TEST_F(DosPathTest, OpenErrorsAreDosErrorNumbers) {
    dos::File f;
    dos::TextFile t;
    EXPECT_EQ(dos::OpenRecord(f, "C:\\DATA\\MISSING.DAT", 151), dos::ErrFileNotFound);
    EXPECT_EQ(dos::OpenRecord(f, "C:\\NODIR\\UPLOAD.DAT", 151), dos::ErrPathNotFound);
    // A directory exists, so opening it is access denied and not file not found.
    EXPECT_EQ(dos::OpenRecord(f, "C:\\DATA", 151), dos::ErrAccessDenied);
    EXPECT_EQ(dos::OpenText(t, "C:\\DATA\\MISSING.TXT"), dos::ErrFileNotFound);
    EXPECT_EQ(dos::OpenText(t, "C:\\EMPTY"), dos::ErrAccessDenied);
    // Appending does not create a missing file.
    EXPECT_EQ(dos::AppendText(t, "C:\\DATA\\MISSING.TXT"), dos::ErrFileNotFound);
    EXPECT_EQ(dos::CreateText(t, "C:\\NODIR\\NEW.TXT"), dos::ErrPathNotFound);
    EXPECT_EQ(dos::CreateRecord(f, "C:\\NODIR\\NEW.DAT", 10), dos::ErrPathNotFound);
    EXPECT_EQ(dos::CreateRecord(f, "C:\\EMPTY", 10), dos::ErrAccessDenied);
    EXPECT_EQ(f.handle, -1);
    EXPECT_EQ(t.handle, -1);
}

// A file the door may read but not write. Root may write any file whatever
// its mode, so as root the directory is made read-only by a read-only bind
// mount of it instead.
TEST_F(DosPathTest, ReadOnlyRecordFileIsAccessDenied) {
    // Takes the mount away on each way out of the test, the skips included, and before the
    // fixture's TearDown. An empty dir means nothing was mounted.
    struct Unmount {
        std::string dir;
        ~Unmount() {
            if (!dir.empty()) umount2(dir.c_str(), MNT_DETACH);
        }
    } unmount;
    std::string data = root_ + "/DATA";
    if (geteuid() == 0) {
        if (mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "root, and no bind mount allowed here";
        // Set between the two mount calls, so a refused remount still undoes the bind.
        unmount.dir = data;
        // Linux ignores the read-only flag while making a bind mount, so it takes this second call
        // on the same directory.
        if (mount(nullptr, data.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "root, and no read-only remount allowed here";
    } else {
        chmod((data + "/UPLOAD.DAT").c_str(), 0444);
    }
    dos::File f;
    // The default mode 2 asks for writing as well, which the file refuses; the text open below
    // needs reading alone and succeeds.
    EXPECT_EQ(dos::OpenRecord(f, "C:\\DATA\\UPLOAD.DAT", 1), dos::ErrAccessDenied);
    dos::TextFile t;
    EXPECT_EQ(dos::OpenText(t, "C:\\DATA\\UPLOAD.DAT"), 0);
    dos::CloseText(t);
}

// Root may open any file, so the host errors that a test cannot provoke are
// checked at their mapping.
TEST(DosOpenError, HostErrorsMapToDosNumbers) {
    const std::pair<int, int> cases[] = {
        {ENOENT, dos::ErrFileNotFound}, {ENOTDIR, dos::ErrPathNotFound},
        {EMFILE, dos::ErrTooManyFiles}, {ENFILE, dos::ErrTooManyFiles},
        {EACCES, dos::ErrAccessDenied}, {EPERM, dos::ErrAccessDenied},
        {EISDIR, dos::ErrAccessDenied}, {EROFS, dos::ErrAccessDenied},
    };
    for (const auto& [host, dosError] : cases)
        EXPECT_EQ(dos::internal::OpenError(host), dosError) << host;
}

}  // namespace
