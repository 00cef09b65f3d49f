// The host's services besides files: INI files, the version block, message boxes, the
// single-instance lock, special folders and drive types.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the process environment. A test sets the names it needs, and the fixture empties
// the map before each test, so a name that isn't set here reads as unset whatever the machine has.
std::map<std::string, std::string> g_env;

// Null means unset, which differs from a name set to an empty string. The pointer leads into the
// map's own string, so it holds only until that entry is changed or erased.
const char* FakeEnv(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

// The stream is closed on return, so the whole file is on disk before the host is asked to read
// it. An existing file is truncated first, which lets a test reuse one name.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Utf8(const std::string& sjis) { return HostSjisToUtf8(sjis); }

// A fresh folder per test and an injected, empty environment.
class HostServicesTest : public ::testing::Test {
protected:
    // The test's name and the process id keep parallel runs out of each other's folders. Removing
    // the folder first clears what a stopped run with the same id may have left. The environment
    // is emptied before the host is pointed at it.
    void SetUp() override {
        std::string name = std::string("host_services_test_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "_" + std::to_string(::getpid());
        root_ = fs::temp_directory_path() / name;
        fs::remove_all(root_);
        fs::create_directories(root_);
        g_env.clear();
        HostSetEnvSource(FakeEnv);
        HostSetAnswer(HOST_ANSWER_DEFAULT);
    }
    // The environment source and the message box answer outlive a test object, so both are put
    // back here; otherwise the next test in the process would inherit them.
    void TearDown() override {
        HostSetEnvSource(nullptr);
        HostSetAnswer(HOST_ANSWER_DEFAULT);
        fs::remove_all(root_);
    }

    // Engine text for a file in the test folder.
    std::string Engine(const std::string& name) const {
        return HostPathFromPosix((root_ / name).string());
    }

    fs::path root_;
};

// ---------------------------------------------------------------------------------------------
// INI files

// Engine text (the sources are compiled to Shift-JIS). ア is 0x83 'A'; the section name
// "x\x81\x5D" ends in a trail byte that is ']'.
const std::string kIni =
    "; settings\r\n"
    "[Main]\r\n"
    "  Name = 値です  \r\n"
    "Count=42abc\r\n"
    "Neg=-7\r\n"
    "Empty=\r\n"
    "Word=abc\r\n"
    "Quoted=\"  spaced \"\r\n"
    "\r\n"
    "[ア]\r\n"
    "key=katakana\r\n"
    "[x\x81\x5D]\r\n"
    "key=bracket\r\n";

// Reads one fixed set of keys through the host and compares bytes in Shift-JIS, whatever encoding
// the file at `path` has. Section and key names match without regard to case, quotes around a
// value are dropped while the spaces inside them stay, and a key present with no value gives ""
// instead of the default.
void ExpectReadsIni(const std::string& path) {
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } strings[] = {
        {"main", "NAME", "値です"},
        {"MAIN", "quoted", "  spaced "},
        {"Main", "Empty", ""},
        {"Main", "missing", "def"},
        {"Other", "Name", "def"},
        {"ア", "KEY", "katakana"},
        {"ヂ", "key", "def"},  // 0x83 'a': a trail byte is no letter
        {"x\x81\x5D", "key", "bracket"},
    };
    for (const Case& c : strings) {
        char out[64];
        uint32_t n = HostGetPrivateProfileString(c.section, c.key, "def", out, sizeof out,
                                                 path.c_str());
        EXPECT_STREQ(out, c.expected) << c.section << "/" << c.key;
        // The returned count leaves out the terminator: "値です" gives 6, three characters of two
        // bytes each.
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    // Digits are read up to the first other character, so "42abc" gives 42 and "abc" gives 0. An
    // empty value counts as absent and gives the default 99, unlike the string read above. A
    // negative number comes back wrapped into uint32_t.
    struct IntCase {
        const char* key;
        uint32_t expected;
    } ints[] = {{"count", 42}, {"Neg", uint32_t(-7)}, {"Empty", 99}, {"Word", 0}, {"none", 99}};
    for (const IntCase& c : ints)
        EXPECT_EQ(HostGetPrivateProfileInt("Main", c.key, 99, path.c_str()), c.expected) << c.key;
}

// The same text is stored as Shift-JIS, as UTF-8 and as UTF-8 with a byte order mark. One set of
// expectations serves the three files because the host hands back Shift-JIS in each case.
TEST_F(HostServicesTest, IniReadsShiftJisAndUtf8Alike) {
    WriteFile(root_ / "sjis.ini", kIni);
    WriteFile(root_ / "utf8.ini", Utf8(kIni));
    WriteFile(root_ / "bom.ini", "\xEF\xBB\xBF" + Utf8(kIni));
    for (const char* name : {"sjis.ini", "utf8.ini", "bom.ini"}) {
        SCOPED_TRACE(name);
        ExpectReadsIni(Engine(name));
    }
}

TEST_F(HostServicesTest, IniStringIsCutOnACharacterBoundary) {
    WriteFile(root_ / "a.ini", kIni);
    std::string path = Engine("a.ini");
    // The size counts the terminator. "値です" needs 6 bytes and a zero, so 7 holds it whole. With 6
    // there is room for 5 bytes, and the cut falls back to 4 so that no lone lead byte is left;
    // with 2 there is room for 1 byte, and nothing fits.
    struct Case {
        uint32_t size;
        const char* expected;
    } cases[] = {{7, "値です"}, {6, "値で"}, {4, "値"}, {3, "値"}, {2, ""}, {1, ""}};
    for (const Case& c : cases) {
        char out[16];
        // The fill shows any write past the size that was passed: the real buffer is 16 bytes, and
        // those from c.size on must still be 'Z' afterwards.
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(HostGetPrivateProfileString("Main", "Name", "", out, c.size, path.c_str()),
                  std::strlen(c.expected));
        EXPECT_STREQ(out, c.expected) << c.size;
        for (size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], 'Z');
    }
    // With size 0 not even a terminator may be written, so a single char is enough of a buffer
    // here.
    char untouched = 'Q';
    EXPECT_EQ(HostGetPrivateProfileString("Main", "Name", "", &untouched, 0, path.c_str()), 0u);
    EXPECT_EQ(untouched, 'Q');
    char out[8];
    // The default is cut like a value from the file: 8 bytes hold 7 characters and the zero.
    HostGetPrivateProfileString("Main", "none", "abcdefghij", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "abcdefg");
}

TEST_F(HostServicesTest, IniWriteChangesOnlyItsLine) {
    WriteFile(root_ / "a.ini", kIni);
    std::string path = Engine("a.ini");
    // Compares the whole file byte for byte, so a write that disturbs another line, a comment or a
    // line end fails. `text` gets the same edits by hand, and each step builds on the file the
    // step before it left.
    auto expectFile = [&](const std::string& expected) {
        EXPECT_EQ(ReadFile(root_ / "a.ini"), expected);
    };
    std::string text = kIni;

    ASSERT_TRUE(HostWritePrivateProfileString("MAIN", "count", "7", path.c_str()));
    text.replace(text.find("Count=42abc"), 11, "Count=7");  // its own spelling
    expectFile(text);

    // A new key goes after the section's last line, before the blank line.
    ASSERT_TRUE(HostWritePrivateProfileString("main", "New", "新しい", path.c_str()));
    // The search stops at the CR LF that ends the section's last line. Adding 2 steps over that
    // pair, so the new line lands in front of the blank line.
    text.insert(text.find("\r\n\r\n[") + 2, "New=新しい\r\n");
    expectFile(text);

    // A section that isn't there is added at the end of the file with its header. The text already
    // ends in CR LF, so no extra line end comes between.
    ASSERT_TRUE(HostWritePrivateProfileString("Added", "k", "v", path.c_str()));
    text += "[Added]\r\nk=v\r\n";
    expectFile(text);

    // A null value deletes the key's line together with its line end: "Neg=-7" is 6 bytes and CR
    // LF makes 8.
    ASSERT_TRUE(HostWritePrivateProfileString("Main", "Neg", nullptr, path.c_str()));
    text.erase(text.find("Neg=-7\r\n"), 8);
    expectFile(text);

    // A null key deletes the whole section, header included, and leaves the section after it as it
    // was.
    ASSERT_TRUE(HostWritePrivateProfileString("ア", nullptr, nullptr, path.c_str()));
    text.erase(text.find("[ア]"), std::strlen("[ア]\r\nkey=katakana\r\n"));
    expectFile(text);

    char out[32];
    HostGetPrivateProfileString("Main", "new", "", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "新しい");
    EXPECT_EQ(HostGetPrivateProfileInt("main", "COUNT", 0, path.c_str()), 7u);
}

// The lookup over text in memory: lone CR line ends, whole key names, exact names on request,
// the raw value on request.
TEST_F(HostServicesTest, IniLookupInMemory) {
    // Mixes lone CR, CR LF and lone LF in one text. "BgmVol" stands before "Vol" and ends in the
    // same letters, so a search for a bare substring would return 7 instead of 3. The line
    // ";Key=1" is a comment, so section A has no Key although B does.
    const std::string text = "[A]\rBgmVol=7\rVol = \"3\" \r;Key=1\r[B]\r\nKey=2\nNoEquals\r\nE=\r";
    struct Case {
        const char* section;
        const char* key;
        int flags;
        bool found;
        const char* value;
    } cases[] = {
        {"A", "Vol", 0, true, "3"},
        {"A", "Vol", HOST_INI_RAW_VALUE, true, " \"3\" "},
        {"a", "vol", 0, true, "3"},
        {"a", "vol", HOST_INI_CASE_SENSITIVE, false, ""},
        {"A", "BgmVol", HOST_INI_CASE_SENSITIVE, true, "7"},
        {"A", "Key", 0, false, ""},
        {"B", "Key", 0, true, "2"},
        {"B", "NoEquals", 0, false, ""},
        {"B", "E", HOST_INI_RAW_VALUE, true, ""},
        {"C", "Key", 0, false, ""},
    };
    for (const Case& c : cases) {
        // The preset text proves that a found key overwrites the string even when its value is
        // empty, as with E. After a failed lookup the string isn't checked.
        std::string value = "unchanged";
        EXPECT_EQ(HostIniFindValue(text.data(), text.size(), c.section, c.key, &value, c.flags),
                  c.found)
            << c.section << "/" << c.key;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.section << "/" << c.key;
        }
    }
    // UTF-8 text handed over in memory is also answered in Shift-JIS, as it is for files.
    const std::string utf8 = Utf8("[S]\r\nk=値\r\n");
    std::string value;
    ASSERT_TRUE(HostIniFindValue(utf8.data(), utf8.size(), "S", "k", &value, 0));
    EXPECT_EQ(value, "値");
}

TEST_F(HostServicesTest, IniWriteKeepsLoneCrLineEnds) {
    // The last line has no line end. Adding Z must first close "Y=2" with a CR, or the two would
    // run together as one line. New lines take the file's own CR instead of CR LF.
    WriteFile(root_ / "cr.ini", "[A]\rX=1\r[B]\rY=2");
    std::string path = Engine("cr.ini");
    ASSERT_TRUE(HostWritePrivateProfileString("A", "X", "5", path.c_str()));
    ASSERT_TRUE(HostWritePrivateProfileString("B", "Z", "6", path.c_str()));
    EXPECT_EQ(ReadFile(root_ / "cr.ini"), "[A]\rX=5\r[B]\rY=2\rZ=6\r");
    EXPECT_EQ(HostGetPrivateProfileInt("B", "Y", 0, path.c_str()), 2u);
}

TEST_F(HostServicesTest, IniWriteCreatesAFileAndKeepsUtf8Files) {
    std::string fresh = Engine("fresh.ini");
    // A file that doesn't exist yet is created in Shift-JIS with CR LF line ends, since there is
    // no earlier text whose style could be followed.
    ASSERT_TRUE(HostWritePrivateProfileString("S", "k", "値", fresh.c_str()));
    EXPECT_EQ(ReadFile(root_ / "fresh.ini"), "[S]\r\nk=値\r\n");  // engine text

    // A file with a byte order mark and LF line ends has to keep both. The Shift-JIS values passed
    // in are converted to UTF-8 on writing, and "Last=1" gets its missing LF before the new key is
    // added.
    std::string unix = "\xEF\xBB\xBF[Main]\nName=" + Utf8("値です") + "\nLast=1";
    WriteFile(root_ / "bom.ini", unix);
    std::string path = Engine("bom.ini");
    ASSERT_TRUE(HostWritePrivateProfileString("Main", "Name", "新しい", path.c_str()));
    ASSERT_TRUE(HostWritePrivateProfileString("Main", "Added", "値", path.c_str()));
    EXPECT_EQ(ReadFile(root_ / "bom.ini"), "\xEF\xBB\xBF[Main]\nName=" + Utf8("新しい") +
                                               "\nLast=1\nAdded=" + Utf8("値") + "\n");
    char out[32];
    HostGetPrivateProfileString("Main", "Name", "", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "新しい");

    // A folder under the file's name can't be opened as a file: the write reports false, and the
    // read falls back to its default.
    fs::create_directory(root_ / "folder.ini");
    EXPECT_FALSE(HostWritePrivateProfileString("S", "k", "v", Engine("folder.ini").c_str()));
    HostGetPrivateProfileString("S", "k", "def", out, sizeof out, Engine("folder.ini").c_str());
    EXPECT_STREQ(out, "def");
}

// ---------------------------------------------------------------------------------------------
// The version block

class HostVersionTest : public HostServicesTest {
protected:
    // The base runs first because it sets root_. HostVersionLoad takes no path and looks in the
    // game folder, so that folder is moved to the test's own. The old one is saved as a POSIX
    // path, the form in which HostSetGameFolder is given root_ too.
    void SetUp() override {
        HostServicesTest::SetUp();
        saved_ = HostPathToPosix(HostGameFolder());
        HostSetGameFolder(root_.string());
    }
    // Puts the game folder back before the base deletes root_, so the host never points at a
    // removed folder.
    void TearDown() override {
        HostSetGameFolder(saved_);
        HostServicesTest::TearDown();
    }
    std::string saved_;
};

TEST_F(HostVersionTest, StatusTellsWhatIsWrong) {
    // The steps run in order on one name: no file, then a folder in its place, then a file without
    // the wanted section. The folder has to be removed before WriteFile can create a file there.
    HostVersionBlock block;
    EXPECT_EQ(HostVersionLoad(&block), HOST_VERSION_MISSING);
    fs::create_directory(root_ / "version.ini");
    EXPECT_EQ(HostVersionLoad(&block), HOST_VERSION_UNREADABLE);
    fs::remove(root_ / "version.ini");
    WriteFile(root_ / "version.ini", "[Other]\r\nCompanyName=x\r\n");
    EXPECT_EQ(HostVersionLoad(&block), HOST_VERSION_NO_SECTION);
}

TEST_F(HostVersionTest, LoadsEveryKeyOfTheSection) {
    // Spaces around keys and values are trimmed, but the tab inside the first value stays.
    // "Comments" in [Other] must neither replace the one in [version] nor raise the count above 5.
    // An absent key reads as "", with no separate sign that it is missing.
    const std::string text =
        "[version]\r\n"
        "CompanyName=会社/\tゲーム\r\n"
        " ProductName =製品\r\n"
        "OriginalFilename=game.exe\n"
        "Comments= FHD -RUBY \r\n"  // trimmed like any INI value
        "FileVersion=\"1.0\"\r\n"
        "[Other]\r\n"
        "Comments=no\r\n";
    for (const std::string& bytes : {text, Utf8(text)}) {
        WriteFile(root_ / "version.ini", bytes);
        HostVersionBlock block;
        ASSERT_EQ(HostVersionLoad(&block), HOST_VERSION_OK);
        EXPECT_EQ(block.values.size(), 5u);
        EXPECT_EQ(HostVersionGet(block, "CompanyName"), "会社/\tゲーム");
        EXPECT_EQ(HostVersionGet(block, "productname"), "製品");
        EXPECT_EQ(HostVersionGet(block, "OriginalFilename"), "game.exe");
        EXPECT_EQ(HostVersionGet(block, "Comments"), "FHD -RUBY");
        EXPECT_EQ(HostVersionGet(block, "FileVersion"), "1.0");
        EXPECT_EQ(HostVersionGet(block, "LegalCopyright"), "");
    }
}

// ---------------------------------------------------------------------------------------------
// Message boxes

TEST_F(HostServicesTest, MessageBoxAnswersFromTheSettingOrTheDefaultButton) {
    // The low digit picks the buttons: 0 has OK, 1 adds Cancel, 4 has Yes and No, 3 adds Cancel to
    // those. The next digit but one picks the default button, so 0x4 with 0x100 defaults to No and
    // 0x3 with 0x200 to Cancel. A set answer wins over the default only if the box has that
    // button.
    struct Case {
        uint32_t flags;
        HostAnswer answer;
        int expected;
    } cases[] = {
        {0x40020, HOST_ANSWER_DEFAULT, HOST_IDOK},
        {0x40020, HOST_ANSWER_NO, HOST_IDOK},  // an answer the box lacks: its default
        {0x40024, HOST_ANSWER_DEFAULT, HOST_IDYES},
        {0x40024, HOST_ANSWER_NO, HOST_IDNO},
        {0x40024, HOST_ANSWER_YES, HOST_IDYES},
        {0x40024, HOST_ANSWER_CANCEL, HOST_IDYES},
        {0x40024 | 0x100, HOST_ANSWER_DEFAULT, HOST_IDNO},
        {0x40024 | 0x100, HOST_ANSWER_OK, HOST_IDNO},
        {0x40024 | 0x300, HOST_ANSWER_DEFAULT, HOST_IDYES},  // no fourth button: the first
        {0x3 | 0x200, HOST_ANSWER_DEFAULT, HOST_IDCANCEL},
        {0x3 | 0x200, HOST_ANSWER_NO, HOST_IDNO},
        {0x1, HOST_ANSWER_CANCEL, HOST_IDCANCEL},
        {0x1, HOST_ANSWER_YES, HOST_IDOK},
        {0x1 | 0x100, HOST_ANSWER_DEFAULT, HOST_IDCANCEL},
    };
    for (const Case& c : cases) {
        HostSetAnswer(c.answer);
        EXPECT_EQ(HostMessageBox("text", "caption", c.flags), c.expected)
            << std::hex << c.flags << " answer " << c.answer;
    }
}

TEST_F(HostServicesTest, FirstRunWindowIsCheckedByYesOrOk) {
    // The window's checkbox starts unchecked. Yes and OK both tick it and return 1; the other
    // answers, the default among them, return 0.
    struct Case {
        HostAnswer answer;
        int checked;
    } cases[] = {{HOST_ANSWER_DEFAULT, 0}, {HOST_ANSWER_YES, 1}, {HOST_ANSWER_OK, 1},
                 {HOST_ANSWER_NO, 0},      {HOST_ANSWER_CANCEL, 0}};
    for (const Case& c : cases) {
        HostSetAnswer(c.answer);
        EXPECT_EQ(HostFirstRunWindow("製品", "初起動時のウインドウモードを設定します。",
                                     "フルスクリーンでゲームを開始する。"),
                  c.checked)
            << c.answer;
    }
}

// ---------------------------------------------------------------------------------------------
// The single-instance lock

// Runs `body` in a child process and returns its exit code.
template <typename Body>
int InChild(Body body) {
    pid_t pid = fork();
    // _exit ends the child without exit handlers or destructors, so the copied fixture's TearDown
    // can't delete the folder the parent is still using.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no exit code can equal, so a crash isn't taken for
    // a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HostServicesTest, LockIsHeldOncePerProduct) {
    g_env["XDG_RUNTIME_DIR"] = root_.string();
    // Starts as true so that the check below proves the call wrote false. The flag is set again on
    // each create.
    bool already = true;
    HostSemaphore* first = HostSemaphoreCreate("ゲーム/1", &already);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(already);
    // The slash in the product name becomes "_", so the name can't reach into another folder, and
    // the Shift-JIS name is turned into UTF-8 for the file system.
    EXPECT_TRUE(fs::exists(root_ / (Utf8("ゲーム") + "_1.lock")));

    // A second start, in this process or another one, finds it held.
    HostSemaphore* second = HostSemaphoreCreate("ゲーム/1", &already);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(already);
    EXPECT_EQ(InChild([] {
                  bool held = false;
                  return HostSemaphoreCreate("ゲーム/1", &held) == nullptr && held ? 0 : 1;
              }),
              0);

    // Another product's lock is free while the first is still held, so the lock goes by name.
    HostSemaphore* other = HostSemaphoreCreate("ゲーム2", &already);
    EXPECT_NE(other, nullptr);
    EXPECT_FALSE(already);
    HostSemaphoreClose(other);

    // Closing frees the name at once within the same process, which the create after it shows.
    HostSemaphoreClose(first);
    HostSemaphore* again = HostSemaphoreCreate("ゲーム/1", &already);
    EXPECT_NE(again, nullptr);
    EXPECT_FALSE(already);
    HostSemaphoreClose(again);
}

TEST_F(HostServicesTest, LockDiesWithItsProcess) {
    g_env["XDG_RUNTIME_DIR"] = root_.string();
    // The child sends one byte through the pipe after it has tried for the lock. The parent's read
    // blocks until then, so the parent doesn't try before the child holds it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        bool held = false;
        char ok = HostSemaphoreCreate("product", &held) ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        pause();  // holds the lock until it is killed
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    bool already = false;
    EXPECT_EQ(HostSemaphoreCreate("product", &already), nullptr);
    EXPECT_TRUE(already);
    // SIGKILL gives the child no chance to clean up, so the lock has to end with the process
    // itself. Waiting for the child makes sure it is gone before the next try.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    HostSemaphore* lock = HostSemaphoreCreate("product", &already);
    EXPECT_NE(lock, nullptr);
    EXPECT_FALSE(already);
    HostSemaphoreClose(lock);
}

TEST_F(HostServicesTest, LockFallsBackToTmp) {
    // The environment is empty here, so the lock goes to a folder in /tmp named after the user id.
    // That lies outside root_ and is shared between runs, which is why the name carries the
    // process id and the test removes the file itself.
    std::string name = "host_services_test_" + std::to_string(::getpid());
    bool already = true;
    HostSemaphore* lock = HostSemaphoreCreate(name.c_str(), &already);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(already);
    fs::path file = fs::path("/tmp/advrun-" + std::to_string(getuid())) / (name + ".lock");
    EXPECT_TRUE(fs::exists(file));
    HostSemaphoreClose(lock);
    fs::remove(file);
}

// ---------------------------------------------------------------------------------------------
// Folders and drives

std::string Folder(HostFolder folder) {
    // A marker that can't be a folder path stands for a false return, so a missing folder and a
    // found one can be compared in the same way.
    std::string out;
    return HostGetSpecialFolder(folder, &out) ? out : "<none>";
}

TEST_F(HostServicesTest, SpecialFoldersFollowTheEnvironment) {
    EXPECT_EQ(Folder(HOST_FOLDER_APPDATA), "<none>");  // no HOME
    EXPECT_EQ(Folder(HOST_FOLDER_DOCUMENTS), "<none>");
    EXPECT_EQ(Folder(HOST_FOLDER_COMMON_APPDATA), "/usr/local/share");

    // Each step adds to the environment of the one before. A slash at the end of HOME or of an XDG
    // folder is dropped from the result, so paths never get a double slash.
    g_env["HOME"] = "/home/player/";
    EXPECT_EQ(Folder(HOST_FOLDER_APPDATA), "/home/player/.local/share");
    EXPECT_EQ(Folder(HOST_FOLDER_DOCUMENTS), "/home/player/Documents");
    g_env["XDG_DATA_HOME"] = "relative/data";  // ignored, as XDG asks
    EXPECT_EQ(Folder(HOST_FOLDER_APPDATA), "/home/player/.local/share");
    g_env["XDG_DATA_HOME"] = "/data/home/";
    EXPECT_EQ(Folder(HOST_FOLDER_APPDATA), "/data/home");
    // The variable is a list parted by colons, and its first entry is the one used.
    g_env["XDG_DATA_DIRS"] = "/opt/share/:/usr/share";
    EXPECT_EQ(Folder(HOST_FOLDER_COMMON_APPDATA), "/opt/share");
}

TEST_F(HostServicesTest, DocumentsComeFromUserDirs) {
    g_env["HOME"] = "/home/player";
    // The documents folder is read from user-dirs.dirs in the config folder, which is root_ here.
    // $HOME is replaced by its value and UTF-8 names come back in Shift-JIS. A missing entry or a
    // relative path falls back to Documents under HOME.
    g_env["XDG_CONFIG_HOME"] = root_.string();
    struct Case {
        std::string file;
        std::string expected;  // engine text
    } cases[] = {
        {"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/player/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/" + Utf8("文書") + "\"\n", "/home/player/文書"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/player/Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", "/home/player/Documents"},
    };
    for (const Case& c : cases) {
        WriteFile(root_ / "user-dirs.dirs", c.file);
        EXPECT_EQ(Folder(HOST_FOLDER_DOCUMENTS), c.expected) << c.file;
    }
}

TEST_F(HostServicesTest, SystemFoldersIncludeTheSharedDataFolders) {
    g_env["XDG_DATA_DIRS"] = "/a/share:/b/";
    // The fixed folders come first, then those of XDG_DATA_DIRS in their own order and without
    // their closing slash. The vectors are compared in order, so a reordered list fails too.
    std::vector<std::string> expected = {"/usr", "/opt",     "/bin",     "/lib",
                                         "/etc", "/var/lib", "/a/share", "/b"};
    EXPECT_EQ(HostSystemFolders(), expected);
}

TEST_F(HostServicesTest, DriveTypeOfLocalPaths) {
    fs::create_directory(root_ / "dir");
    EXPECT_EQ(HostGetDriveType(Engine("dir").c_str()), 3);
    EXPECT_EQ(HostGetDriveType(Engine("dir/not/yet").c_str()), 3);  // its nearest parent
    EXPECT_EQ(HostGetDriveType(""), 1);
    EXPECT_EQ(HostGetDriveType(nullptr), 1);
}

TEST_F(HostServicesTest, LocalTimeIsTodayInLocalTime) {
    std::time_t now = std::time(nullptr);
    std::tm expected;
    localtime_r(&now, &expected);
    HostLocalTime t;
    HostGetLocalTime(&t);
    // std::tm counts years from 1900 and months from 0, while the host gives the full year and
    // months from 1. Weekdays need no shift.
    EXPECT_EQ(t.wYear, expected.tm_year + 1900);
    EXPECT_EQ(t.wMonth, expected.tm_mon + 1);
    EXPECT_EQ(t.wDay, expected.tm_mday);
    EXPECT_EQ(t.wDayOfWeek, expected.tm_wday);
    EXPECT_LT(t.wMilliseconds, 1000);
}

}  // namespace
