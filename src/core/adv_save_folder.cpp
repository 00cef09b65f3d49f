/*
 * Chooses the save folder and copies it into SaveDir. AdvSaveFolderSelect gathers the start-up
 * names into a record, and the CSaveFolder built from it resolves the path in its constructor: an
 * installer's INI comes first, then the drive type, then a test for system folders. The start-up
 * globals must be filled beforehand. The folder itself is not created here.
 */
#include "core/adv_save_folder.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/adv_format.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "platform/host/host.h"

namespace {

// Replaces the extension of the path's last component (or adds one), as the shell does.
void RenameExtension(char* path, size_t size, const char* extension) {
    // A separator clears the dot, so "a.b\run" gains an extension instead of losing ".b\run".
    // Double-byte characters are skipped whole because their second byte can equal a backslash.
    char* dot = nullptr;
    for (char* p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (AdvIsLeadByte(c) && p[1]) {
            ++p;
            continue;
        }
        if (c == '\\' || c == '/') dot = nullptr;
        else if (c == '.') dot = p;
    }
    if (dot) *dot = 0;
    AdvStrCat(path, size, extension);
}

// Case-insensitive comparison of Shift-JIS text over the prefix's length; the prefix must end at
// a folder boundary of the path.
bool BeginsWithFolder(const char* path, const std::string& folder) {
    size_t n = folder.size();
    while (n > 1 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) --n;
    if (n == 0 || std::strlen(path) < n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(path[i]);
        unsigned char b = static_cast<unsigned char>(folder[i]);
        bool sepA = a == '/' || a == '\\', sepB = b == '/' || b == '\\';
        if (sepA && sepB) continue;
        if (a >= 'A' && a <= 'Z') a = a - 'A' + 'a';
        if (b >= 'A' && b <= 'Z') b = b - 'A' + 'a';
        if (a != b) return false;
        // The second byte of a double-byte character is compared unfolded: it can lie in the range
        // of A to Z, where folding would equate different characters.
        if (AdvIsLeadByte(a) && i + 1 < n) {
            ++i;
            if (path[i] != folder[i]) return false;
        }
    }
    // "C:\Win" matches "C:\Win\x" but not "C:\Windows".
    return path[n] == 0 || path[n] == '/' || path[n] == '\\';
}

}  // namespace

// Keeps its own copy of the record, freed by the destructor, so the caller may delete its own.
CSaveFolder::CSaveFolder(const SaveFolderPath* record, bool skipInstallerIni)
    : m_szPath(), m_nDriveType(-1), m_nMode(0), m_lpRecord(new SaveFolderPath(*record)) {
    Resolve(skipInstallerIni);
}

CSaveFolder::~CSaveFolder() { delete m_lpRecord; }

void CSaveFolder::SetPath(const char* path) { AdvStrCopy(m_szPath, sizeof m_szPath, path); }

void CSaveFolder::Resolve(bool skipInstallerIni) {
    m_nDriveType = -1;
    m_nMode = 0;
    AdvFormat(m_szPath, sizeof m_szPath, "%s\\save", m_lpRecord->szExeFolder);

    if (!skipInstallerIni) {
        std::string folder;
        // The common folder is tried when the user's cannot be had, not when the user's lacks the
        // INI.
        if (HostGetSpecialFolder(HOST_FOLDER_APPDATA, &folder) ||
            HostGetSpecialFolder(HOST_FOLDER_COMMON_APPDATA, &folder)) {
            char ini[520];
            AdvFormat(ini, sizeof ini, "%s\\%s\\%s", folder.c_str(),
                          m_lpRecord->szCompanyFolder, m_lpRecord->szExecutableName);
            RenameExtension(ini, sizeof ini, ".ini");
            if (HostPathKind(ini) == 1) {
                // The INI's folder replaces the default and ends the search. The drive type stays
                // -1 and the mode is 2, so AdvSaveFolderSelect shows no message.
                HostGetPrivateProfileString("INSTALL", "SaveFold", "", m_szPath, 260, ini);
                m_nMode = 2;
                return;
            }
        }
    }

    // A network path gets type 4 directly, without a drive query.
    if (m_szPath[0] == '\\' && m_szPath[1] == '\\') m_nDriveType = 4;
    else m_nDriveType = HostGetDriveType(m_szPath);

    // For these two types the folder beside the game stays, with mode 0.
    if (m_nDriveType == 0 || m_nDriveType == 1) return;
    if (m_nDriveType == 5) {
        TakeDocumentsPath();
        return;
    }
    if (IsSystemFolder()) TakeDocumentsPath();
    else m_nMode = 0;
}

void CSaveFolder::TakeDocumentsPath() {
    std::string documents;
    // Without a documents folder the path beside the game and mode 0 remain.
    if (!HostGetSpecialFolder(HOST_FOLDER_DOCUMENTS, &documents)) return;
    if (m_lpRecord->szSecondFolder[0])
        AdvFormat(m_szPath, sizeof m_szPath, "%s\\%s\\%s\\%s\\save", documents.c_str(),
                      m_lpRecord->szCompanyFolder, m_lpRecord->szSecondFolder,
                      m_lpRecord->szProductName);
    else
        AdvFormat(m_szPath, sizeof m_szPath, "%s\\%s\\%s\\save", documents.c_str(),
                      m_lpRecord->szCompanyFolder, m_lpRecord->szProductName);
    m_nMode = 1;
}

bool CSaveFolder::IsSystemFolder() const {
    // Tests the game's own folder, not the save path.
    for (const std::string& folder : HostSystemFolders())
        if (BeginsWithFolder(m_lpRecord->szExeFolder, folder)) return true;
    return false;
}

void AdvSaveFolderSelect(const char* exeFolder, uint32_t skipInstallerIni) {
    SaveFolderPath* record = new SaveFolderPath();
    AdvStrCopy(record->szExeFolder, sizeof record->szExeFolder, exeFolder);
    AdvStrCopy(record->szCompanyFolder, sizeof record->szCompanyFolder, g_szCompanyFolder);
    AdvStrCopy(record->szSecondFolder, sizeof record->szSecondFolder, g_szSecondFolder);
    AdvStrCopy(record->szExecutableName, sizeof record->szExecutableName, g_szExecutableName);
    AdvStrCopy(record->szProductName, sizeof record->szProductName, g_szProductName);

    CSaveFolder* folder = new CSaveFolder(record, skipInstallerIni != 0);
    AdvStrCopy(SaveDir, sizeof SaveDir, folder->GetPath());

    int32_t drive = folder->GetDriveType();
    // The notice depends on the folder not existing yet; once WinMain has created it, later starts
    // stay quiet.
    if (drive != 0 && drive != 1 && HostPathKind(SaveDir) != 2) {
        const char* caption = nullptr;
        if (drive == 5) caption = "ディスクメディアドライブからの起動";
        else if (folder->GetMode() == 1) caption = "システムフォルダからの起動";
        if (caption) {
            char text[600];
            AdvFormat(text, sizeof text, "セーブフォルダを %s に作成します。", SaveDir);
            HostMessageBox(text, caption, 0x40);
        }
    }
    delete folder;
    delete record;
}
