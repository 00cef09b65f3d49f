// The operating-system services the engine needs, on POSIX: files and folders, INI files, the
// version block, message boxes and the first-run window, the single-instance lock, special
// folders, drive types and time.
//
// Paths are engine text: Shift-JIS, with '\' or '/' between components. The host turns them
// into POSIX paths (a '\' that is not a Shift-JIS trail byte becomes '/', the text becomes
// UTF-8). A relative path is relative to the game folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Text and paths

// Shift-JIS to UTF-8; a byte that is not valid CP932 becomes the four characters \xNN.
std::string HostSjisToUtf8(const char* text, size_t length);
std::string HostSjisToUtf8(const std::string& text);
// UTF-8 to Shift-JIS; a character CP932 lacks becomes '?'. Returns false when that happened.
bool HostUtf8ToSjis(const std::string& text, std::string* out);
// Engine path to POSIX path (UTF-8), relative paths joined to the game folder.
std::string HostPathToPosix(const char* path);
// POSIX path (UTF-8) to engine text.
std::string HostPathFromPosix(const std::string& path);

// The game folder (engine text, no trailing separator). Set once by the executable.
void HostSetGameFolder(const std::string& posixFolder);
const char* HostGameFolder(void);

// ---------------------------------------------------------------------------------------------
// Files
//
// A HostFile is either a file on disk or a block of memory (an archive entry); both read alike.

struct HostFile;

HostFile* HostFileOpenRead(const char* path);  // existing files only; 0 when it cannot be opened
HostFile* HostFileFromMemory(std::vector<uint8_t> data);
// Reads up to `size` bytes; `*read` gets the count. 1 on success (also at the end), 0 on error.
int HostFileRead(HostFile* file, void* buffer, uint32_t size, uint32_t* read);
int64_t HostFileSeek(HostFile* file, int64_t offset, int origin);  // 0 set, 1 current, 2 end; -1
uint32_t HostFileSize(HostFile* file);
void HostFileClose(HostFile* file);

// Reads a whole file. False when it does not exist or cannot be read.
bool HostFileReadAll(const char* path, std::vector<uint8_t>* data);
// Writes a whole file through a temporary file renamed over the old one, so that a failed write
// leaves the old file as it was. False on failure.
bool HostFileWriteAll(const char* path, const void* data, size_t size);
// Removes the temporary files that whole-file writes of processes no longer running left in a
// folder (a process killed while it wrote); those of live processes stay.
void HostRemoveStaleTemporaries(const char* folder);
// Why the last HostFileWriteAll of this thread failed ("No space left on device", ...).
const char* HostLastWriteError(void);
// Whether the last failed HostFileWriteAll of this thread had made its file, so that the write
// itself fell short (a full disk); false when the file could not be made at all.
bool HostLastWriteCreated(void);
bool HostFileAppend(const char* path, const void* data, size_t size);

// 0 nothing there, 1 a file, 2 a folder.
int HostPathKind(const char* path);
bool HostCreateDirectory(const char* path);  // one level; false when it failed (also if it exists)
bool HostDeleteFile(const char* path);
bool HostRemoveDirectory(const char* path);
bool HostMoveFile(const char* from, const char* to);
bool HostCopyFile(const char* from, const char* to);

struct HostDirEntry {
    std::string name;  // engine text
    bool folder;
};
// Lists a folder's entries ("." and ".." left out), sorted by name. False when it cannot be read.
bool HostListDirectory(const char* path, std::vector<HostDirEntry>* entries);

// File times as Windows FILETIME values (100 ns since 1601-01-01 UTC); 0 when it fails.
uint64_t HostFileWriteTime(const char* path);
// Sets a file's last-write time (a FILETIME value). False when it fails.
bool HostFileSetWriteTime(const char* path, uint64_t filetime);

// ---------------------------------------------------------------------------------------------
// INI files (section and key names compare without ASCII case unless said)

uint32_t HostGetPrivateProfileInt(const char* section, const char* key, int32_t def,
                                  const char* path);
// Copies the value (or `def`) into `out`, cut to `size` - 1 bytes on a character boundary.
// Returns the number of bytes copied.
uint32_t HostGetPrivateProfileString(const char* section, const char* key, const char* def,
                                     char* out, uint32_t size, const char* path);
bool HostWritePrivateProfileString(const char* section, const char* key, const char* value,
                                   const char* path);
// The lookup behind HostGetPrivateProfileString over INI text in memory (Shift-JIS or UTF-8,
// lines ending in CR LF, LF or a lone CR): the value of `key` in the first section named
// `section`. False when the section or the key is missing.
enum : int {
    HOST_INI_CASE_SENSITIVE = 1,  // section and key names compare exactly
    HOST_INI_RAW_VALUE = 2,       // the text after the '=' as it stands, not trimmed or unquoted
};
bool HostIniFindValue(const void* data, size_t size, const char* section, const char* key,
                      std::string* value, int flags);
// Copies at most size - 1 bytes of Shift-JIS text (size > 0), cut before a two-byte character
// that does not fit; returns the bytes copied.
uint32_t HostCopyCut(char* out, uint32_t size, const std::string& text);

// ---------------------------------------------------------------------------------------------
// The version block, read from "version.ini" in the game folder, section [Version].

enum HostVersionStatus {
    HOST_VERSION_OK = 0,
    HOST_VERSION_MISSING = 1,     // no version.ini
    HOST_VERSION_UNREADABLE = 2,  // it cannot be read
    HOST_VERSION_NO_SECTION = 3,  // no [Version] section
};
struct HostVersionBlock {
    std::vector<std::pair<std::string, std::string>> values;  // engine text
};
HostVersionStatus HostVersionLoad(HostVersionBlock* block);
// The value of a key ("CompanyName", ...), empty when absent.
std::string HostVersionGet(const HostVersionBlock& block, const char* key);

// ---------------------------------------------------------------------------------------------
// Message boxes and the first-run window
//
// A box is logged to the trace. While a window runs and no answer setting is given, the player
// answers it; otherwise it is answered from the answer setting when that names one of the box's
// buttons, else by its default button.

enum : int { HOST_IDOK = 1, HOST_IDCANCEL = 2, HOST_IDYES = 6, HOST_IDNO = 7 };
enum HostAnswer { HOST_ANSWER_DEFAULT, HOST_ANSWER_YES, HOST_ANSWER_NO, HOST_ANSWER_OK,
                  HOST_ANSWER_CANCEL };
void HostSetAnswer(HostAnswer answer);
int HostMessageBox(const char* text, const char* caption, uint32_t flags);
// Shows the first-run window (one check box: start in full screen). Returns 1 when checked.
int HostFirstRunWindow(const char* title, const char* text, const char* checkText);
// A one-line text entry over the game (the player's name), at a place on the screen in screen
// pixels (it scales with the screen). Its text is Shift-JIS; the player types at most `maxBytes`
// bytes into it. A window device shows it and the player edits it; headless it is logged
// ("entry" in the trace) and its text changes only through HostTextEntrySetText.
struct HostTextEntry;
HostTextEntry* HostTextEntryOpen(int32_t x, int32_t y, int32_t width, int32_t height,
                                 int32_t fontSize, int mincho, uint32_t maxBytes);
void HostTextEntrySetText(HostTextEntry* entry, const char* text);
// The text, cut to `size` - 1 bytes on a character boundary; returns its length.
uint32_t HostTextEntryGetText(HostTextEntry* entry, char* text, uint32_t size);
void HostTextEntryMove(HostTextEntry* entry, int32_t x, int32_t y, int32_t width, int32_t height,
                       int32_t fontSize);
void HostTextEntryClose(HostTextEntry* entry);
// The entry open now, or 0 (for a device that draws it, and for tests).
HostTextEntry* HostTextEntryCurrent(void);
void HostBeep(void);  // the refusal sound: logged headless

// The modal text-input dialog: a caption, a multi-line text with OK and Cancel, and a counter
// line that the caller keeps: `changed` gets the text at the start and after every change and
// sets the counter's text and whether OK may be pressed. The box is written to the trace
// (caption, the text and the counter on the next line, "ok" or "cancel"). While a window runs
// and no answer setting is given, the player types into it (Enter: OK, Esc: Cancel); otherwise
// it is answered from the answer setting, "no" and "cancel" cancel, anything else presses OK
// when OK may be pressed and cancels otherwise.
struct HostEditDialog {
    const char* caption;
    const char* text;  // the initial text, Shift-JIS with CR LF line ends
    void* context;
    void (*changed)(void* context, const char* text, std::string* counter, bool* okEnabled);
};
// HOST_IDOK with the accepted text in `result`, or HOST_IDCANCEL.
int HostEditDialogRun(const HostEditDialog& dialog, std::string* result);

// Text for an attached debugger (Shift-JIS); it reaches the trace with the target "dbg".
void HostOutputDebugString(const char* text);

// ---------------------------------------------------------------------------------------------
// Single instance: a lock file named after the product in the user's runtime folder.

struct HostSemaphore;
// Returns the lock, or 0 with *already = true when another process holds it.
HostSemaphore* HostSemaphoreCreate(const char* name, bool* already);
void HostSemaphoreClose(HostSemaphore* semaphore);

// ---------------------------------------------------------------------------------------------
// Folders and drives

enum HostFolder {
    HOST_FOLDER_APPDATA = 26,         // XDG data home
    HOST_FOLDER_COMMON_APPDATA = 35,  // first of XDG_DATA_DIRS
    HOST_FOLDER_DOCUMENTS = 5,        // XDG documents folder
};
// The folder as engine text, without a trailing separator. False when it cannot be found.
bool HostGetSpecialFolder(HostFolder folder, std::string* out);
// Folders a game may not write below (/usr, /opt, /bin, /lib, /etc, /var/lib and the shared
// data folders), as engine text.
std::vector<std::string> HostSystemFolders(void);
// 1 no such path, 3 a fixed disk, 4 a network file system, 5 an optical disc.
int HostGetDriveType(const char* path);
// The drive-type lookup, through one place so that tests can stand in for a disc.
typedef int (*HostGetDriveTypeProc)(const char* path);
void HostSetDriveTypeSource(HostGetDriveTypeProc source);  // 0 restores the file-system lookup

// The environment, through one place so that tests can replace it.
typedef const char* (*HostGetEnvProc)(const char* name);
void HostSetEnvSource(HostGetEnvProc source);  // 0 restores getenv
const char* HostGetEnv(const char* name);

// GetSystemMetrics 34 and 35: the smallest window that can be tracked.
int32_t HostMinTrackWidth(void);
int32_t HostMinTrackHeight(void);
// GetSystemMetrics: 0 and 1 the primary monitor's size, 34 and 35 the above, 43 the mouse's
// buttons (3), 75 a wheel (1), 80 the monitors (1); any other index 0.
int32_t HostGetSystemMetrics(int32_t index);

// GetAsyncKeyState: bit 0x8000 while the key of that virtual-key code is down now.
uint16_t HostGetAsyncKeyState(int virtualKey);

// MonitorFromPoint (the nearest monitor) with its GetMonitorInfoA rectangle: its number in the
// enumeration order and its whole rectangle (left, top, right, bottom) in desktop pixels.
struct HostMonitor {
    int32_t number;
    int32_t left, top, right, bottom;
};
void HostMonitorFromPoint(int32_t x, int32_t y, HostMonitor* monitor);

// ---------------------------------------------------------------------------------------------
// What the system tells about itself, and the shell's "open"

// IsNetworkAlive: true when an interface other than loopback is up and running; `flags` gets
// HOST_NETWORK_LAN for an ordinary interface and HOST_NETWORK_WAN for a point-to-point link.
enum : uint32_t { HOST_NETWORK_LAN = 1, HOST_NETWORK_WAN = 2 };
bool HostNetworkAlive(uint32_t* flags);
// GetSystemMetrics(94), the digitizer's state: 0, no touch digitizer is reported here.
int32_t HostDigitizerMetric(void);
// GlobalMemoryStatusEx from /proc/meminfo: physical memory, memory and swap as the page file,
// the process's address space as the virtual memory. False when it cannot be read.
struct HostMemoryStatus {
    uint32_t dwMemoryLoad;  // percent of physical memory in use
    uint64_t ullTotalPhys, ullAvailPhys, ullTotalPageFile, ullAvailPageFile, ullTotalVirtual,
        ullAvailVirtual, ullAvailExtendedVirtual;
};
bool HostGlobalMemoryStatus(HostMemoryStatus* status);
// GetDiskFreeSpaceExA of the file system that holds `path`, in bytes.
bool HostDiskFreeSpace(const char* path, uint64_t* freeForCaller, uint64_t* total,
                       uint64_t* totalFree);
// GetVersionExA: the kernel's release numbers as major, minor and build, in the NT family as a
// workstation, no service pack, no suite. GetProductInfo does not exist here.
enum : uint32_t { HOST_PLATFORM_NT = 2, HOST_PRODUCT_WORKSTATION = 1 };
struct HostOsVersion {
    uint32_t dwMajorVersion, dwMinorVersion, dwBuildNumber, dwPlatformId;
    uint16_t wServicePackMajor, wServicePackMinor, wSuiteMask;
    uint8_t wProductType;
};
bool HostGetOsVersion(HostOsVersion* version);
// GetTempPathA: TMPDIR or /tmp, as engine text ending in a separator.
std::string HostTempPath(void);
void HostSleep(uint32_t ms);  // blocks the calling thread
// ShellExecute "open": a web address (http:// or https://) or an existing file below the game
// folder goes to xdg-open as its one argument, without a shell; anything else is refused. Only a
// device the player sits at (the window) starts it; headless the request is only answered.
enum : int {
    HOST_OPEN_STARTED = 0,
    HOST_OPEN_NOT_SHOWN = 1,  // headless: nothing started
    HOST_OPEN_REFUSED = 2,    // not a web address or a file of the game
    HOST_OPEN_FAILED = 3,     // xdg-open could not be started
};
int HostShellOpen(const char* target);

// Local time, as the Windows SYSTEMTIME fields.
struct HostLocalTime {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
void HostGetLocalTime(HostLocalTime* time);
// A FILETIME value as local time (FileTimeToLocalFileTime, then FileTimeToSystemTime).
void HostFileTimeToLocalTime(uint64_t filetime, HostLocalTime* time);
