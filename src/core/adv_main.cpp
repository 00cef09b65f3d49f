// The program's entry: version block and build options, the save folder, the single-instance
// lock, KIV's parameters with "config.dat", the script-stamp check, then KIV's frame loop.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/adv_format.h"
#include "core/adv_bytes.h"
#include "core/adv_save_folder.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_system_data.h"
#include "core/adv_task.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"

char SaveDir[ADV_PATH_BYTES];
char g_szCompanyFolder[ADV_PATH_BYTES];
char g_szSecondFolder[ADV_PATH_BYTES];
char g_szProductName[ADV_PATH_BYTES];
char g_szExecutableName[ADV_PATH_BYTES];
uint32_t ScreenWidth;
uint32_t ScreenHeight;
uint32_t RubySpaceOption;
uint32_t GraphicPositionOption;
uint32_t MovieSkipSwitch;
uint32_t g_bNoWindowOption;
uint32_t g_bBootSkipOption;
void* g_lpGetProductInfo;

namespace {

HostSemaphore* g_hSemaphore;
KivSystemParameters g_params;
// Set by the build options -DL, -TRY and -TRIAL; AdvSaveFolderSelect then leaves the installer's
// INI unread.
uint32_t g_bSkipInstallerIni;

void StartupError(const char* text) { HostMessageBox(text, "起動エラー", 0x40020); }

void ClearStartupGlobals() {
    SaveDir[0] = g_szCompanyFolder[0] = g_szSecondFolder[0] = 0;
    g_szProductName[0] = g_szExecutableName[0] = 0;
    ScreenWidth = ScreenHeight = 0;
    RubySpaceOption = GraphicPositionOption = MovieSkipSwitch = 0;
    g_bNoWindowOption = g_bBootSkipOption = g_bSkipInstallerIni = 0;
    g_lpGetProductInfo = nullptr;
}

// Copies a version text into a start-up global, tabs removed.
void TakeVersionText(char* out, const std::string& text) {
    AdvStrCopy(out, ADV_PATH_BYTES, text.c_str());
    AdvStringStripChars(out, "\t", uint32_t(std::strlen(out)), 1);
}

// Reads the version block into the start-up globals. False after its message.
bool ReadVersionBlock(std::string* comments) {
    HostVersionBlock block;
    switch (HostVersionLoad(&block)) {
    case HOST_VERSION_OK:
        break;
    case HOST_VERSION_MISSING:
        StartupError("ファイル情報が見つかりませんでした。[0x0001]");
        return false;
    case HOST_VERSION_UNREADABLE:
        StartupError("ファイル情報が見つかりませんでした。[0x0002]");
        return false;
    case HOST_VERSION_NO_SECTION:
        StartupError("ファイル情報が見つかりませんでした。[0x0003]");
        return false;
    }
    std::string company = HostVersionGet(block, "CompanyName");
    if (company.empty()) {
        StartupError("ファイル情報に会社名が見つかりませんでした。[0x0004]");
        return false;
    }
    std::string product = HostVersionGet(block, "ProductName");
    if (product.empty()) {
        StartupError("ファイル情報に製品名が見つかりませんでした。[0x0006]");
        return false;
    }
    std::string executable = HostVersionGet(block, "OriginalFilename");
    if (executable.empty()) {
        StartupError("ファイル情報に実行ファイル名が見つかりませんでした。[0x0007]");
        return false;
    }
    char field[ADV_PATH_BYTES];
    // CompanyName may carry two folder names: "A/B" gives company folder A and second folder B. A
    // field that cannot be had becomes an empty text, and an empty second folder drops that level
    // from the documents path.
    if (!AdvStringGetField(field, sizeof field, company.c_str(), 0, '/')) field[0] = 0;
    TakeVersionText(g_szCompanyFolder, field);
    if (!AdvStringGetField(field, sizeof field, company.c_str(), 1, '/')) field[0] = 0;
    TakeVersionText(g_szSecondFolder, field);
    AdvStrCopy(g_szProductName, sizeof g_szProductName, product.c_str());
    AdvStrCopy(g_szExecutableName, sizeof g_szExecutableName, executable.c_str());
    *comments = HostVersionGet(block, "Comments");
    return true;
}

// Turns the Comments text into option globals. An empty text is valid and gives the defaults,
// among them a 1280 x 720 screen.
void TakeBuildOptions(const std::string& text) {
    // Options are words of the Comments, each found with its leading blank; the first word
    // has one too.
    std::string comments = " " + text;
    // This is a substring search, so a longer word that begins with an option also sets it: " -DL"
    // is found in " -DLX". A new option must not begin with an existing one.
    auto has = [&](const char* option) { return comments.find(option) != std::string::npos; };
    // These two work in reverse: naming the option gives 0, leaving it out gives 1.
    RubySpaceOption = has(" -RUBY") ? 0 : 1;
    GraphicPositionOption = has(" -GRPOS") ? 0 : 1;
    g_bNoWindowOption = has("-DISWND");
    g_bBootSkipOption = has("-BOOT2SKIP");
    g_bSkipInstallerIni = has(" -DL") || has(" -TRY") || has(" -TRIAL");
    // The first size found wins. The leading blank keeps " VGA" from matching inside " SVGA".
    if (has(" SVGA")) ScreenWidth = 800, ScreenHeight = 600;
    else if (has(" VGA")) ScreenWidth = 640, ScreenHeight = 480;
    else if (has(" W600P")) ScreenWidth = 960, ScreenHeight = 600;
    else if (has(" FHD")) ScreenWidth = 1920, ScreenHeight = 1080;
    else ScreenWidth = 1280, ScreenHeight = 720;
}

std::string SavePath(const char* name) {
    char path[ADV_PATH_BYTES + 32];
    // The 32 extra bytes hold the separator, a short file name and the terminator beyond a full
    // SaveDir.
    AdvFormat(path, sizeof path, "%s\\%s", SaveDir, name);
    return path;
}

// Writes nine 32-bit words, 36 bytes, in the order ReadConfig takes them; note that dwConfigC goes
// before dwConfigB. The flags and the last word are separate arguments because the callers store
// values that differ from those in p.
bool WriteConfig(const std::string& path, const KivSystemParameters& p, uint32_t displayFlags,
                 uint32_t lastWord) {
    std::vector<uint8_t> bytes;
    ByteWriter out(&bytes);
    out.I32(p.nWindowX);
    out.I32(p.nWindowY);
    out.I32(p.nWindowWidth);
    out.I32(p.nWindowHeight);
    out.U32(displayFlags);
    out.U32(p.dwConfigA);
    out.U32(p.dwConfigC);
    out.U32(p.dwConfigB);
    out.U32(lastWord);
    return HostFileWriteAll(path.c_str(), bytes.data(), bytes.size());
}

void ReadConfig() {
    std::string path = SavePath("config.dat");
    std::vector<uint8_t> bytes;
    // Nine words of four bytes make 36. A missing, unreadable or shorter file falls through to the
    // first-run branch, which writes a new one; bytes past the 36th are ignored.
    if (HostFileReadAll(path.c_str(), &bytes) && bytes.size() >= 36) {
        ByteReader in(bytes);
        g_params.nWindowX = in.I32();
        g_params.nWindowY = in.I32();
        g_params.nWindowWidth = in.I32();
        g_params.nWindowHeight = in.I32();
        g_params.dwDisplayFlags = in.U32();
        g_params.dwConfigA = in.U32();
        g_params.dwConfigC = in.U32();
        g_params.dwConfigB = in.U32();
        g_params.dwConfigD = in.U32();
        // Width and height are tested separately, so a usable width survives a bad height. The
        // position is taken as stored.
        if (g_params.nWindowWidth < HostMinTrackWidth()) g_params.nWindowWidth = int32_t(ScreenWidth);
        if (g_params.nWindowHeight < HostMinTrackHeight())
            g_params.nWindowHeight = int32_t(ScreenHeight);
        return;
    }
    // First run: the window is centred by the size WinMain has already put into g_params, and the
    // file is written at once with 1 as its last word. A failed write is just logged and the start
    // goes on.
    KivPoint point = {};
    KivWindowGetPosCenter(&point, g_params.nWindowWidth, g_params.nWindowHeight);
    g_params.nWindowX = point.x;
    g_params.nWindowY = point.y;
    if (!WriteConfig(path, g_params, g_params.dwDisplayFlags, 1))
        KivErrorLogPrintf("コンフィグ情報の保存に失敗しました。[%s : %s]", path.c_str(),
                          HostLastWriteError());
}

// What WinMain does with the check: kGoOn continues the start, kDeclined exits with code 0 and
// kFailed exits with code 1.
enum class StampCheck { kGoOn, kDeclined, kFailed };

// The script-stamp check. A "Script.src" or "system.dat" that is there but cannot be read says
// nothing about an update: the start fails and the player's data stay as they are.
StampCheck CheckScriptStamp() {
    uint32_t current = 0;
    bool currentOk = AdvDataFileReadWord("Script.src", 4, &current);
    // A script that is absent is no failure here. It leaves currentOk false, so a system.dat long
    // enough to hold a stamp then counts as a mismatch.
    if (!currentOk && KivFileExists("Script.src")) {
        StartupError("スクリプトファイルを読み込めません。\nScript.src");
        return StampCheck::kFailed;
    }
    std::string systemDat = SavePath("system.dat");
    if (HostPathKind(systemDat.c_str()) != 1) return StampCheck::kGoOn;
    std::vector<uint8_t> bytes;
    if (!HostFileReadAll(systemDat.c_str(), &bytes)) {
        char text[ADV_PATH_BYTES + 128];
        AdvFormat(text, sizeof text, "システムファイルを読み込めません。\n%s", systemDat.c_str());
        StartupError(text);
        return StampCheck::kFailed;
    }
    // Too short to hold a stamp: the file is damaged, and the start puts it aside.
    if (bytes.size() < 6) return StampCheck::kGoOn;
    // The stamp is the word at bytes 2 to 5, which is why the file needs at least 6 bytes.
    uint32_t saved = ByteReader(bytes.data() + 2, 4).U32();
    if (currentOk && saved == current) return StampCheck::kGoOn;
    // With the no-window option nobody is asked and the deletion goes ahead; otherwise any answer
    // but yes ends the start with the data untouched.
    if (!g_bNoWindowOption &&
        HostMessageBox("スクリプトファイルが更新されています。\nシステムデータ/セーブデータを削除しますか？",
                       "検証結果", 0x40024) != HOST_IDYES)
        return StampCheck::kDeclined;
    // A failed deletion has shown its own message, so it ends the start like a refusal, with exit
    // code 0.
    if (!AdvSaveDataDelete()) {
        HostMessageBox("データの削除に失敗しました。\n手動で削除してください。", "予期せぬエラー",
                       0x40020);
        return StampCheck::kDeclined;
    }
    return StampCheck::kGoOn;
}

void OpenDebugWindows() {
    static const struct {
        const char* key;
        int id;
        const char* title;
        int kind;
    } kWindows[] = {
        {"History", 10, "履歴", 1},           {"UserMemory", 11, "ユーザーメモリ", 3},
        {"SystemMemory", 12, "システムメモリ", 3}, {"TempMemory", 13, "テンポラリメモリ", 3},
        {"SE", 14, "ＳＥチャンネル", 3},         {"BGM", 15, "ＢＧＭチャンネル", 3},
        {"Output", 16, "output", 1},
    };
    char ini[ADV_PATH_BYTES * 2 + 8];
    // ".ini" is appended to the whole name: game.exe gives game.exe.ini. The installer's INI in
    // CSaveFolder::Resolve has its extension replaced instead.
    AdvFormat(ini, sizeof ini, "%s\\%s.ini", KivGetFilePath(g_szExecutableName),
                  g_szExecutableName);
    // The default is 1, so a window opens unless the [DebugWindow] section sets its key to 0.
    for (const auto& w : kWindows)
        if (HostGetPrivateProfileInt("DebugWindow", w.key, 1, ini) != 0)
            KivDebugWindowCreate(w.id, w.title, w.kind);
}

void ReleaseSemaphore() {
    // The handle is null when -BOOT2SKIP skipped the semaphore. Clearing it afterwards makes a
    // second call do nothing.
    if (g_hSemaphore) HostSemaphoreClose(g_hSemaphore);
    g_hSemaphore = nullptr;
}

}  // namespace

// Applies the switches in command-line order, so the later of "/DIB" and "/DX" decides flag 8.
// Matching is case-sensitive and by prefix, right after the slash. A null command line changes
// nothing.
void AdvApplySwitches(KivSystemParameters* params, const char* commandLine) {
    static const char* const kSwitches[] = {"MOVIESKIP", "DIB", "VS", "NA", "DX"};
    const char* p = commandLine ? std::strchr(commandLine, '/') : nullptr;
    while (p) {
        // After an unknown word the search resumes just behind its slash, so "//VS" still finds VS
        // at the second one.
        const char* next = p + 1;
        for (int i = 0; i < 5; ++i) {
            size_t n = std::strlen(kSwitches[i]);
            if (std::strncmp(p + 1, kSwitches[i], n) != 0) continue;
            switch (i) {
            case 0: MovieSkipSwitch = 1; break;
            case 1: params->dwDisplayFlags &= ~8u; break;
            case 2: params->dwConfigB = 0; break;
            case 3: params->dwDisplayFlags &= ~1u; break;
            case 4: params->dwDisplayFlags |= 8u; break;
            }
            // A recognised switch is stepped over whole: in "/DIB/NA" the search resumes at "/NA",
            // and flags 8 and 1 both end up cleared.
            next = p + 1 + n;
            break;
        }
        p = std::strchr(next, '/');
    }
}

// Runs the start in a fixed order, since each step uses globals the earlier ones filled. Returns 1
// when the start fails or another instance holds the semaphore, and 0 after a normal run, a
// declined stamp check or a failed KivInit.
int WinMain(void* hInstance, void* /*hPrevInstance*/, const char* lpCmdLine, int /*nShowCmd*/) {
    // 1. The device takes the place of loading the platform library.
    if (!KivDeviceStart()) return 1;

    // 2. Version block, build options, save folder.
    ClearStartupGlobals();
    char exeFolder[ADV_PATH_BYTES] = {};
    // The length is checked first because a cut path would name another folder. A path that is too
    // long leaves exeFolder empty, which is tested below.
    if (std::strlen(HostGameFolder()) < ADV_PATH_BYTES)
        AdvStrCopy(exeFolder, sizeof exeFolder, HostGameFolder());
    // This is a provisional value; AdvSaveFolderSelect replaces it with the folder it chooses.
    AdvFormat(SaveDir, sizeof SaveDir, "%s\\save", exeFolder);
    // A game folder too long for the fixed fields would put the save folder at the root of the
    // file system: refuse to start instead.
    if (!exeFolder[0]) {
        char text[ADV_PATH_BYTES * 2];
        AdvFormat(text, sizeof text, "ゲームフォルダのパスが長すぎます。\n%s", HostGameFolder());
        StartupError(text);
        return 1;
    }

    std::string comments;
    if (!ReadVersionBlock(&comments)) return 1;
    TakeBuildOptions(comments);

    // Needs the names from ReadVersionBlock and the skip flag from TakeBuildOptions, so it must
    // follow both. From here on SavePath gives final paths.
    AdvSaveFolderSelect(exeFolder, g_bSkipInstallerIni);
    // Kind 2 is an existing folder. Creation has to succeed before the start goes on, as
    // config.dat is written here even on a first run.
    if (HostPathKind(SaveDir) != 2 && !AdvCreateDirectoryTree(SaveDir)) {
        char text[ADV_PATH_BYTES + 128];
        AdvFormat(text, sizeof text,
                      "セーブフォルダの作成に失敗しました。\nフォルダの指定先を確認してください。\n%s",
                      SaveDir);
        HostMessageBox(text, "起動エラー", 0x40030);
        return 1;
    }
    // What a killed run left half-written goes; the files it was replacing are whole.
    HostRemoveStaleTemporaries(SaveDir);

    // 3. One instance per product.
    if (!g_bBootSkipOption) {
        bool already = false;
        // The product name names the semaphore, so different products can run side by side. A
        // second start of the same one leaves without a message.
        g_hSemaphore = HostSemaphoreCreate(g_szProductName, &already);
        if (already) return 1;
    }

    // 4 to 7. KIV's parameters.
    KivDefaultCreate(&g_params);
    g_params.hInstance = hInstance;
    g_params.lpStartFunc = AdvStartFunc;
    // The no-window option forces full screen without a question. An existing system.dat marks a
    // later run and gives 0; otherwise the player is asked.
    if (g_bNoWindowOption) g_params.bFullScreen = 1;
    else if (HostPathKind(SavePath("system.dat").c_str()) == 1) g_params.bFullScreen = 0;
    else
        g_params.bFullScreen = uint32_t(HostFirstRunWindow(
            g_szProductName, "初起動時のウインドウモードを設定します。",
            "フルスクリーンでゲームを開始する。"));
    g_params.lpWindowTitle = g_szProductName;
    g_params.lpWindowClass = g_szProductName;
    g_params.dwIcon = 101;
    g_params.dwFrameRate = 60;
    g_params.dwReserved0 = 0;
    g_params.dwReserved1 = 0x5FF;
    g_params.dwReserved2 = 0x5FF;
    // Set before ReadConfig, which centres a first-run window by this size.
    g_params.nWindowWidth = int32_t(ScreenWidth);
    g_params.nWindowHeight = int32_t(ScreenHeight);
    g_params.dwScreenWidth = ScreenWidth;
    g_params.dwScreenHeight = ScreenHeight;

    // 8, 9. "config.dat" and the switches.
    ReadConfig();
    // Comes after ReadConfig so that a switch overrides the stored setting.
    AdvApplySwitches(&g_params, lpCmdLine);

    // 10 to 12.
    if (!KivInit(&g_params)) {
        ReleaseSemaphore();
        return 0;
    }
    AdvArchiveSet(0);
    // KIV is already running at this point, so leaving takes KivUninit as well as the semaphore's
    // release.
    if (StampCheck check = CheckScriptStamp(); check != StampCheck::kGoOn) {
        KivUninit();
        ReleaseSemaphore();
        return check == StampCheck::kFailed ? 1 : 0;
    }

    // 13. There is no system product query to look up here.
    g_lpGetProductInfo = nullptr;

    // 14, 15.
    if (KivDebugIs()) OpenDebugWindows();
    KivRun();

    // 16. Exit.
    std::string config = SavePath("config.dat");
    KivSystemParameters now;
    // The settings are fetched while KIV is still up, before KivUninit.
    KivGetSystemParameters(&now);
    // Flag 8 is stored as set whatever this run used, so the effect of "/DIB" on it lasts for one
    // run.
    if (!WriteConfig(config, now, now.dwDisplayFlags | 8u, now.dwConfigD)) {
        KivErrorLogPrintf("コンフィグ情報の保存に失敗しました。[%s : %s]", config.c_str(),
                          HostLastWriteError());
        char text[ADV_PATH_BYTES + 64];
        AdvFormat(text, sizeof text, "コンフィグ情報の保存に失敗しました。\n%s", config.c_str());
        HostMessageBox(text, "エラー報告", 0x40030);
    }
    KivUninit();
    g_lpGetProductInfo = nullptr;
    // The semaphore is held until config.dat is written and KIV is down; a second start before
    // this still finds it.
    ReleaseSemaphore();
    return 0;
}
